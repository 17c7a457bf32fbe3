#include "search_index.h"

#include "wd/engine/limits.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace wd::engine {
namespace {

constexpr size_t kKeys = 0x10000;
constexpr unsigned kFilterBits = 20; // 128 KiB of bits: stays in the second-level cache
// An eight-byte prefix shared by more nodes than this files them under sixteen bytes.
constexpr size_t kSplitAbove = 4;
constexpr uint64_t kAllEight = ~uint64_t{0};

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The filter's word and two bits in it for a masked value, each mask with its own spread:
// two bits in one word turn away four times as many positions as one bit, at the cost of
// the same single load.
struct FilterBits {
    size_t word;
    uint64_t bits;
};
inline FilterBits FilterOf(uint64_t value, size_t maskNumber) {
    uint64_t h = (value + maskNumber) * 0x9E3779B97F4A7C15ull;
    return {static_cast<size_t>(h >> (64 - (kFilterBits - 6))),
            (uint64_t{1} << (h & 63)) | (uint64_t{1} << ((h >> 6) & 63))};
}

inline uint64_t Hash(uint64_t low, uint64_t high) {
    return (low ^ (high * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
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

bool Compared(const SignatureNode& n, size_t k) {
    return k < 2 ||
           (k < n.Length && !(k <= kLastWildcardByte && ((n.WildcardMask >> (k - 1)) & 1)));
}

// 0xFF in each of the first eight bytes that the node compares (the key always).
uint64_t HeadMask(const SignatureNode& n) {
    uint64_t m = 0;
    for (size_t k = 0; k < 8; ++k) {
        if (Compared(n, k))
            m |= uint64_t{0xFF} << (8 * k);
    }
    return m;
}

bool SecondEightCompared(const SignatureNode& n) {
    for (size_t k = 8; k < 16; ++k) {
        if (!Compared(n, k))
            return false;
    }
    return true;
}

// The eight bytes at a position; those past the data area read as 0 (no node that
// compares them can match there).
inline uint64_t Head(const uint8_t* at, size_t available) {
    if (available >= 8)
        return Load64(at);
    uint8_t bytes[8] = {};
    std::memcpy(bytes, at, available);
    return Load64(bytes);
}

// Which node does the walk reach for every key? The keys that arrive at a node form an
// interval (each node on the way cuts it at its own key), so one pass over the tree with
// intervals answers all 65,536 keys at once. Empty when the tree is too odd for that.
std::vector<int32_t> ReachedNodes(const SignatureNode* nodes, size_t count, int32_t root) {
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
            return {};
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
    return reached;
}

} // namespace

void SearchIndex::Table::Fill(const std::vector<Slot>& lists) {
    size_t capacity = 16;
    shift = 60;
    while (capacity < 2 * lists.size()) {
        capacity *= 2;
        --shift;
    }
    slots.assign(capacity, Slot{0, 0, Range{}, false});
    for (const Slot& list : lists) {
        size_t s = Hash(list.low, list.high) >> shift;
        while (slots[s].range.end != 0 || slots[s].split)
            s = (s + 1) & (capacity - 1);
        slots[s] = list;
    }
}

const SearchIndex::Slot* SearchIndex::Table::Find(uint64_t low, uint64_t high) const {
    size_t mask = slots.size() - 1;
    for (size_t s = Hash(low, high) >> shift;; s = (s + 1) & mask) {
        const Slot& slot = slots[s];
        if (slot.range.end == 0 && !slot.split)
            return nullptr;
        if (slot.low == low && slot.high == high)
            return &slot;
    }
}

void SearchIndex::Clear() {
    ready_ = false;
    masks_ = {};
    keyState_ = {};
    filter_ = {};
    masked_ = {};
    sixteen_ = {};
    keyLists_ = {};
    candidates_ = {};
    headPattern_ = {};
    headCare_ = {};
}

bool SearchIndex::Filtered(uint64_t value, size_t maskNumber) const {
    FilterBits f = FilterOf(value, maskNumber);
    return (filter_[f.word] & f.bits) == f.bits;
}

bool SearchIndex::Build(const SignatureNode* nodes, size_t count, int32_t root) {
    Clear();
    std::vector<int32_t> reached = ReachedNodes(nodes, count, root);
    if (reached.empty())
        return false;

    // Every node of a reached run that can match.
    std::vector<uint32_t> live;
    for (uint32_t key = 0; key < kKeys; ++key) {
        if (reached[key] < 0)
            continue;
        size_t first = static_cast<size_t>(reached[key]);
        while (first > 0 && NodeKey(nodes[first - 1]) == key)
            --first;
        for (size_t c = first; c < count && NodeKey(nodes[c]) == key; ++c) {
            if (nodes[c].Length >= kMinPatternLength && nodes[c].Length <= kMaxPatternLength)
                live.push_back(static_cast<uint32_t>(c));
        }
    }
    // The most common masks of the first eight bytes become filing masks.
    std::vector<std::pair<size_t, uint64_t>> byUse;
    {
        std::vector<uint64_t> all;
        for (uint32_t c : live)
            all.push_back(HeadMask(nodes[c]));
        std::sort(all.begin(), all.end());
        for (size_t i = 0; i < all.size();) {
            size_t j = i;
            while (j < all.size() && all[j] == all[i])
                ++j;
            byUse.push_back({j - i, all[i]});
            i = j;
        }
        std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        });
        for (size_t m = 0; m < byUse.size() && m < kMaxMasks; ++m)
            masks_.push_back(byUse[m].second);
    }

    // Each node with the list it goes on: by its key (kind 0), by its masked first eight
    // bytes (1), or by all sixteen first bytes (2).
    struct Entry {
        uint8_t kind;
        uint64_t low, high;
        uint32_t node;
        auto Order() const { return std::tie(kind, low, high, node); }
        bool SameList(const Entry& o) const {
            return kind == o.kind && low == o.low && high == o.high;
        }
    };
    std::vector<Entry> entries;
    for (uint32_t c : live) {
        const SignatureNode& n = nodes[c];
        uint64_t m = HeadMask(n);
        auto it = std::find(masks_.begin(), masks_.end(), m);
        if (it == masks_.end())
            entries.push_back({0, NodeKey(n), 0, c});
        else
            entries.push_back(
                {1, Load64(n.Pattern) & m, static_cast<uint64_t>(it - masks_.begin()), c});
    }
    auto byList = [](const Entry& a, const Entry& b) { return a.Order() < b.Order(); };
    std::sort(entries.begin(), entries.end(), byList);
    // Crowded lists of eight fixed bytes move their nodes with bytes 8-15 fixed as well.
    std::vector<Entry> moved;
    for (size_t i = 0; i < entries.size();) {
        size_t j = i;
        while (j < entries.size() && entries[j].SameList(entries[i]))
            ++j;
        if (entries[i].kind == 1 && masks_[entries[i].high] == kAllEight && j - i > kSplitAbove) {
            for (size_t k = i; k < j; ++k) {
                const SignatureNode& n = nodes[entries[k].node];
                if (SecondEightCompared(n))
                    moved.push_back({2, entries[k].low, Load64(n.Pattern + 8), entries[k].node});
            }
        }
        i = j;
    }
    // The lists by sixteen bytes come after all others; what stays keeps its order.
    if (!moved.empty()) {
        std::vector<bool> gone(count, false);
        for (const Entry& e : moved)
            gone[e.node] = true;
        std::erase_if(entries, [&](const Entry& e) { return gone[e.node]; });
        std::sort(moved.begin(), moved.end(), byList);
        entries.insert(entries.end(), moved.begin(), moved.end());
    }

    filter_.assign((size_t{1} << kFilterBits) / 64, 0);
    keyState_.assign(kKeys, 0);
    keyLists_.assign(kKeys, Range{});
    candidates_.resize(entries.size());
    headPattern_.resize(entries.size());
    headCare_.resize(entries.size());
    std::vector<Slot> maskedLists, sixteenLists;
    size_t allEight = std::find(masks_.begin(), masks_.end(), kAllEight) - masks_.begin();
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const SignatureNode& n = nodes[e.node];
        Candidate& c = candidates_[i];
        std::memcpy(c.pattern, n.Pattern, sizeof c.pattern);
        std::memset(c.care, 0, sizeof c.care);
        for (size_t k = 2; k < n.Length; ++k)
            c.care[k] = Compared(n, k) ? 0xFF : 0;
        c.flags = n.Flags;
        c.node = e.node;
        c.length = n.Length;
        headPattern_[i] = Load64(c.pattern);
        headCare_[i] = Load64(c.care);

        bool opens = i == 0 || !entries[i - 1].SameList(e);
        if (e.kind == 0) {
            uint16_t key = static_cast<uint16_t>(e.low);
            if (opens)
                keyLists_[key].begin = static_cast<uint32_t>(i);
            keyLists_[key].end = static_cast<uint32_t>(i + 1);
            keyState_[key] |= kKeyListBit;
            continue;
        }
        std::vector<Slot>& lists = e.kind == 1 ? maskedLists : sixteenLists;
        if (opens)
            lists.push_back({e.low, e.high, Range{static_cast<uint32_t>(i), 0}, false});
        lists.back().range.end = static_cast<uint32_t>(i + 1);
        size_t maskNumber = e.kind == 1 ? e.high : allEight;
        uint16_t key = static_cast<uint16_t>(e.low);
        keyState_[key] |= static_cast<uint8_t>(1u << maskNumber);
        FilterBits f = FilterOf(e.low, maskNumber);
        filter_[f.word] |= f.bits;
    }
    // Every prefix with sixteen-byte lists has an eight-byte list marked split (perhaps
    // with no nodes of its own). Both vectors are sorted by value, then mask or bytes 8-15.
    auto before = [](const Slot& a, const Slot& b) {
        return std::tie(a.low, a.high) < std::tie(b.low, b.high);
    };
    std::vector<Slot> parents;
    for (const Slot& s : sixteenLists) {
        Slot parent{s.low, allEight, Range{}, true};
        auto it = std::lower_bound(maskedLists.begin(), maskedLists.end(), parent, before);
        if (it != maskedLists.end() && it->low == s.low && it->high == allEight)
            it->split = true;
        else if (parents.empty() || parents.back().low != s.low)
            parents.push_back(parent);
    }
    maskedLists.insert(maskedLists.end(), parents.begin(), parents.end());
    masked_.Fill(maskedLists);
    sixteen_.Fill(sixteenLists);
    ready_ = true;
    return true;
}

uint32_t SearchIndex::FirstMatch(Range list, const uint8_t* at, size_t rem, bool wide,
                                 uint32_t mask) const {
    uint64_t head = wide ? Load64(at) : 0;
    for (uint32_t i = list.begin; i < list.end; ++i) {
        if (wide && ((head ^ headPattern_[i]) & headCare_[i]) != 0)
            continue;
        const Candidate& c = candidates_[i];
        if (c.length <= rem && (c.flags & mask) == 0 && Compare(c, at, wide))
            return c.node;
    }
    return UINT32_MAX;
}

bool SearchIndex::MatchAt(const uint8_t* at, uint64_t head, size_t rem, bool wide, uint32_t mask,
                          uint32_t& node) const {
    // Each list is in node order, so its first match is its best; the hit is the lowest
    // node among the lists' first matches.
    uint32_t best = UINT32_MAX;
    uint32_t key = at[0] | (at[1] << 8);
    uint8_t state = keyState_[key];
    for (size_t m = 0; m < masks_.size(); ++m) {
        uint64_t value = head & masks_[m];
        if (!((state >> m) & 1) || !Filtered(value, m))
            continue;
        const Slot* s = masked_.Find(value, m);
        if (!s)
            continue;
        best = std::min(best, FirstMatch(s->range, at, rem, wide, mask));
        if (s->split && rem >= 16 && (s = sixteen_.Find(value, Load64(at + 8))))
            best = std::min(best, FirstMatch(s->range, at, rem, wide, mask));
    }
    if (state & kKeyListBit)
        best = std::min(best, FirstMatch(keyLists_[key], at, rem, wide, mask));
    if (best == UINT32_MAX)
        return false;
    node = best;
    return true;
}

bool SearchIndex::Find(const uint8_t* data, size_t dataEnd, size_t start, size_t end, uint32_t mask,
                       size_t& position, uint32_t& node) const {
    if (!ready_)
        return false;
    const uint8_t* keyState = keyState_.data();
    for (size_t p = start; p + kMinPatternLength <= end; ++p) {
        const uint8_t* at = data + p;
        uint8_t state = keyState[at[0] | (at[1] << 8)];
        if (!state)
            continue;
        // Most positions end here, at a filter bit for each mask their key has lists under.
        uint64_t head = Head(at, dataEnd - p);
        bool maybe = state & kKeyListBit;
        if (state == 1) // only the most common mask: the usual case
            maybe = Filtered(head & masks_[0], 0);
        else
            for (unsigned bits = state & ~kKeyListBit & 0xFFu; bits && !maybe; bits &= bits - 1) {
                size_t m = static_cast<size_t>(__builtin_ctz(bits));
                maybe = Filtered(head & masks_[m], m);
            }
        if (maybe && MatchAt(at, head, end - p, p + kMaxPatternLength <= dataEnd, mask, node)) {
            position = p;
            return true;
        }
    }
    return false;
}

} // namespace wd::engine
