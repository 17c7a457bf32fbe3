#include "search_index.h"

#include "wd/engine/limits.h"

#include <algorithm>
#include <cstring>

namespace wd::engine {
namespace {

constexpr size_t kKeys = 0x10000;
constexpr unsigned kFilterBits = 21; // 256 KiB of bits: stays in the second-level cache

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint32_t Mix(uint32_t prefix) {
    return prefix * 0x9E3779B1u;
}

// The byte compare of one candidate: equal where care is set, 24 bytes at a time when
// they all lie inside the data area, byte by byte (up to the length) otherwise.
inline bool Compare(const SearchIndex::Candidate& c, const uint8_t* at, bool wide) {
    if (wide) {
        uint64_t diff = 0;
        for (int w = 0; w < 3; ++w) {
            uint64_t a, p, m;
            std::memcpy(&a, at + 8 * w, 8);
            std::memcpy(&p, c.pattern + 8 * w, 8);
            std::memcpy(&m, c.care + 8 * w, 8);
            diff |= (a ^ p) & m;
        }
        return diff == 0;
    }
    for (size_t k = 2; k < c.length; ++k) {
        if ((at[k] ^ c.pattern[k]) & c.care[k])
            return false;
    }
    return true;
}

} // namespace

void SearchIndex::Clear() {
    ready_ = false;
    keyState_.clear();
    keyState_.shrink_to_fit();
    wild_.clear();
    wild_.shrink_to_fit();
    filter_.clear();
    filter_.shrink_to_fit();
    slots_.clear();
    slots_.shrink_to_fit();
    candidates_.clear();
    candidates_.shrink_to_fit();
}

bool SearchIndex::Build(const SignatureNode* nodes, size_t count, int32_t root) {
    Clear();
    // Which node does the walk reach for every key? The keys that arrive at a node form
    // an interval (each node on the way cuts it at its own key), so one pass over the
    // tree with intervals answers all 65,536 keys at once.
    std::vector<int32_t> reached(kKeys, -1);
    struct Visit {
        int32_t node;
        uint32_t lo, hi; // inclusive
    };
    std::vector<Visit> stack;
    if (root >= 0 && static_cast<size_t>(root) < count)
        stack.push_back({root, 0, kKeys - 1});
    // A tree whose nodes share children can be walked along many paths; past this bound
    // the search keeps walking the tree itself.
    size_t budget = 4 * (count + kKeys);
    while (!stack.empty()) {
        if (budget-- == 0)
            return false;
        Visit v = stack.back();
        stack.pop_back();
        const SignatureNode& n = nodes[v.node];
        uint32_t key = NodeKey(n);
        if (key >= v.lo && key <= v.hi)
            reached[key] = v.node;
        if (n.Left && key > v.lo)
            stack.push_back({static_cast<int32_t>(n.Left - 1), v.lo, std::min(v.hi, key - 1)});
        if (n.Right && key < v.hi)
            stack.push_back({static_cast<int32_t>(n.Right - 1), std::max(v.lo, key + 1), v.hi});
    }

    // For each reached key, its run of equal keys, sorted into the nodes that must be
    // tried at every position with that key (the "wild" ones: a wildcard in byte 2 or 3,
    // or only three bytes) and the ones filed under the four-byte prefix.
    struct Entry {
        uint32_t prefix;
        uint32_t node;
        bool wild;
    };
    std::vector<Entry> entries;
    for (uint32_t key = 0; key < kKeys; ++key) {
        if (reached[key] < 0)
            continue;
        size_t first = static_cast<size_t>(reached[key]);
        while (first > 0 && NodeKey(nodes[first - 1]) == key)
            --first;
        for (size_t c = first; c < count && NodeKey(nodes[c]) == key; ++c) {
            const SignatureNode& n = nodes[c];
            if (n.Length < kMinPatternLength || n.Length > kMaxPatternLength)
                continue; // can never match
            bool wild = n.Length < 4 || (n.WildcardMask & 0x6) != 0;
            uint32_t prefix = key | (static_cast<uint32_t>(n.Pattern[2]) << 16) |
                              (static_cast<uint32_t>(n.Pattern[3]) << 24);
            entries.push_back({prefix, static_cast<uint32_t>(c), wild});
        }
    }
    // Grouped by list, node order inside each list.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.wild != b.wild)
            return a.wild;
        uint32_t ka = a.wild ? (a.prefix & 0xFFFF) : a.prefix;
        uint32_t kb = b.wild ? (b.prefix & 0xFFFF) : b.prefix;
        if (ka != kb)
            return ka < kb;
        return a.node < b.node;
    });

    keyState_.assign(kKeys, 0);
    wild_.assign(kKeys, Range{});
    filter_.assign((size_t{1} << kFilterBits) / 64, 0);
    candidates_.resize(entries.size());
    size_t prefixes = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const SignatureNode& n = nodes[e.node];
        Candidate& c = candidates_[i];
        std::memcpy(c.pattern, n.Pattern, sizeof c.pattern);
        std::memset(c.care, 0, sizeof c.care);
        for (size_t k = 2; k < n.Length; ++k) {
            bool anyByte = k <= kLastWildcardByte && ((n.WildcardMask >> (k - 1)) & 1);
            c.care[k] = anyByte ? 0 : 0xFF;
        }
        c.flags = n.Flags;
        c.node = e.node;
        c.length = n.Length;
        uint16_t key = static_cast<uint16_t>(e.prefix & 0xFFFF);
        if (e.wild) {
            if (!(keyState_[key] & kHasWild))
                wild_[key].begin = static_cast<uint32_t>(i);
            wild_[key].end = static_cast<uint32_t>(i + 1);
            keyState_[key] |= kHasWild;
        } else {
            keyState_[key] |= kHasPrefix;
            if (i == 0 || entries[i - 1].wild || entries[i - 1].prefix != e.prefix)
                ++prefixes;
            uint32_t bit = Mix(e.prefix) >> (32 - kFilterBits);
            filter_[bit / 64] |= uint64_t{1} << (bit % 64);
        }
    }

    // Open addressing over the distinct prefixes, at most half full.
    size_t capacity = 16;
    slotShift_ = 28;
    while (capacity < 2 * prefixes) {
        capacity *= 2;
        --slotShift_;
    }
    slots_.assign(capacity, Slot{0, Range{}});
    for (size_t i = 0; i < entries.size();) {
        if (entries[i].wild) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < entries.size() && !entries[j].wild && entries[j].prefix == entries[i].prefix)
            ++j;
        size_t s = Mix(entries[i].prefix) >> slotShift_;
        while (slots_[s].range.end != 0)
            s = (s + 1) & (capacity - 1);
        slots_[s] = {entries[i].prefix, {static_cast<uint32_t>(i), static_cast<uint32_t>(j)}};
        i = j;
    }
    ready_ = true;
    return true;
}

SearchIndex::Range SearchIndex::Lookup(uint32_t prefix) const {
    uint32_t bit = Mix(prefix) >> (32 - kFilterBits);
    if (!((filter_[bit / 64] >> (bit % 64)) & 1))
        return {};
    size_t mask = slots_.size() - 1;
    for (size_t s = Mix(prefix) >> slotShift_;; s = (s + 1) & mask) {
        const Slot& slot = slots_[s];
        if (slot.range.end == 0)
            return {};
        if (slot.prefix == prefix)
            return slot.range;
    }
}

bool SearchIndex::MatchAt(const uint8_t* data, size_t dataEnd, size_t p, size_t rem, uint8_t state,
                          uint32_t mask, uint32_t& node) const {
    const uint8_t* at = data + p;
    Range a = (state & kHasPrefix) && rem >= 4 ? Lookup(Load32(at)) : Range{};
    Range b = (state & kHasWild) ? wild_[static_cast<uint16_t>(at[0] | (at[1] << 8))] : Range{};
    bool wide = p + kMaxPatternLength <= dataEnd;
    // The two lists merged in node order: the first candidate that matches is the hit.
    while (a.begin < a.end || b.begin < b.end) {
        uint32_t i;
        if (b.begin >= b.end ||
            (a.begin < a.end && candidates_[a.begin].node < candidates_[b.begin].node))
            i = a.begin++;
        else
            i = b.begin++;
        const Candidate& c = candidates_[i];
        if (c.length <= rem && (c.flags & mask) == 0 && Compare(c, at, wide)) {
            node = c.node;
            return true;
        }
    }
    return false;
}

bool SearchIndex::Find(const uint8_t* data, size_t dataEnd, size_t start, size_t end, uint32_t mask,
                       size_t& position, uint32_t& node) const {
    if (!ready_)
        return false;
    const uint8_t* state = keyState_.data();
    for (size_t p = start; p + kMinPatternLength <= end; ++p) {
        uint8_t s = state[data[p] | (data[p + 1] << 8)];
        if (s && MatchAt(data, dataEnd, p, end - p, s, mask, node)) {
            position = p;
            return true;
        }
    }
    return false;
}

} // namespace wd::engine
