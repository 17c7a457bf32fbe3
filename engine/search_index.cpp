#include "search_index.h"

#include "wd/engine/limits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <tuple>

namespace wd::engine {
namespace {

constexpr size_t kKeys = 0x10000;
// Anchors: twelve bytes in a row a node compares, else eight, else four.
constexpr size_t kLongAnchor = 12;
constexpr size_t kShortAnchor = 8;
constexpr size_t kFourAnchor = 4;
// An anchor with at least this many different byte values is varied enough.
constexpr size_t kVariedAnchor = 4;
// The tails that file an eight-byte anchor, a four-byte one and a node under its key: no
// four bytes give any of them.
constexpr uint64_t kEightOnly = uint64_t{1} << 63;
constexpr uint64_t kKeyed = uint64_t{1} << 62;
constexpr uint64_t kFourOnly = uint64_t{1} << 61;
// A filter of at most 2^14 words (128 KiB) stays in the second-level cache.
constexpr unsigned kMaxWordBits = 14;
constexpr unsigned kMinWordBits = 3;
// The filter of anchors' first four bytes: at least 64 bits per anchor, 8 KiB to 128 KiB.
constexpr unsigned kMinPrefixBits = 16;
constexpr unsigned kMaxPrefixBits = 20;
// Keyed windows that leave bytes 2 and 3 open reach to byte 4.
constexpr size_t kGapReach = 5;
// The search reads positions in blocks of this many, a bit each.
constexpr size_t kBlock = 64;
// What one position's lists may look at: the longest anchor.
constexpr size_t kUniformReach = kLongAnchor;


inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint64_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whether the block's positions and the bytes their anchors reach are one value repeated.
inline bool IsUniform(const uint8_t* p) {
    const uint64_t first = Load64(p);
    if (first != (first & 0xFF) * 0x0101010101010101ull)
        return false;
    for (size_t at = 8; at + 8 <= kBlock + kUniformReach; at += 8)
        if (Load64(p + at) != first)
            return false;
    return Load32(p + kBlock + kUniformReach - 4) == static_cast<uint32_t>(first);
}

// The lowest n bits (n up to 64).
inline uint64_t LowBits(size_t n) {
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// Both add a constant first: a run of zeros, common in any file, must not hash to 0,
// where every filter with its first bit set would know it.
inline uint64_t HeadHash(uint64_t head) {
    return (head ^ 0x2545F4914F6CDD1Dull) * 0x9E3779B97F4A7C15ull;
}

// The first filter over every position: a bit per hash of four bytes.
inline uint32_t PrefixHash(uint32_t four) {
    return (four ^ 0x5BD1E995u) * 0x9E3779B1u;
}

// Bytes 0, 1 and 4 of a keyed window that leaves bytes 2 and 3 open, in sixteen bits.
inline uint32_t GapKey(uint32_t b0, uint32_t b1, uint32_t b4) {
    return b0 | (b1 ^ b4) << 8;
}

inline uint64_t FourHash(uint64_t four) {
    return (four ^ 0x6A09E667F3BCC909ull) * 0xD1B54A32D192ED03ull;
}

inline uint64_t AnchorHash(uint64_t head, uint64_t tail) {
    return (head ^ (tail * 0xC2B2AE3D27D4EB4Full + 0x165667B19E3779F9ull)) * 0xD6E8FEB86659FD93ull;
}

// Bit k set: pattern byte k is compared (the key always, nothing past the length).
uint32_t CareBits(const SignatureNode& n) {
    uint32_t bits = 0;
    for (size_t k = 0; k < n.Length; ++k) {
        bool wild = k >= 2 && k <= kLastWildcardByte && ((n.WildcardMask >> (k - 1)) & 1);
        if (!wild)
            bits |= 1u << k;
    }
    return bits;
}

// 0xFF in each of the eight bytes whose bit is set.
constexpr std::array<uint64_t, 256> kByteMasks = [] {
    std::array<uint64_t, 256> masks{};
    for (size_t m = 0; m < 256; ++m)
        for (size_t k = 0; k < 8; ++k)
            if ((m >> k) & 1)
                masks[m] |= uint64_t{0xFF} << (8 * k);
    return masks;
}();

inline uint64_t ByteMask(uint8_t m) {
    return kByteMasks[m];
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
    auto inside = [count](uint32_t link) { return link != 0 && link <= count; };
    while (!stack.empty()) {
        if (budget-- == 0)
            return {};
        Visit v = stack.back();
        stack.pop_back();
        const SignatureNode& n = nodes[v.node];
        uint32_t key = NodeKey(n);
        if (key >= v.lo && key <= v.hi)
            reached[key] = v.node;
        if (inside(n.Left) && key > v.lo)
            stack.push_back({static_cast<int32_t>(n.Left - 1), v.lo, std::min(v.hi, key - 1)});
        if (inside(n.Right) && key < v.hi)
            stack.push_back({static_cast<int32_t>(n.Right - 1), std::max(v.lo, key + 1), v.hi});
    }
    return reached;
}

size_t DistinctValues(const uint8_t* bytes, size_t n) {
    uint64_t seen[4] = {};
    size_t distinct = 0;
    for (size_t k = 0; k < n; ++k) {
        uint8_t v = bytes[k];
        if (!((seen[v >> 6] >> (v & 63)) & 1)) {
            seen[v >> 6] |= uint64_t{1} << (v & 63);
            ++distinct;
        }
    }
    return distinct;
}

// How common each byte value is in x86 program code, as twice the base-2 logarithm of
// its share over an even share (0 for bytes at or below it), measured on the .text of
// the programs of a Debian system. Among otherwise equal anchors the search files a
// node under the rarer bytes: a common pair of first bytes sends it to the filters at
// most positions of a program.
constexpr std::array<uint8_t, 256> kCodeByteWeight = [] {
    std::array<uint8_t, 256> w{};
    const std::pair<uint8_t, uint8_t> common[] = {
        {0x00, 10}, {0x48, 9}, {0xFF, 8}, {0x89, 7}, {0x8B, 6}, {0x24, 6}, {0x0F, 6},
        {0xE8, 5},  {0x8D, 5}, {0x4C, 4}, {0x01, 4}, {0x85, 4}, {0x84, 3}, {0x44, 3},
        {0x41, 3},  {0x49, 3}, {0x74, 3}, {0x08, 3}, {0x83, 3}, {0x10, 3}, {0xC0, 2},
        {0xC7, 2},  {0x66, 2}, {0xE9, 2}, {0x39, 2}, {0x45, 1}, {0xFE, 1}, {0xC3, 1},
        {0x1F, 1},  {0x40, 1}, {0x04, 1}, {0x05, 1}, {0x20, 1}, {0x28, 1}, {0xF8, 1}};
    for (auto [value, weight] : common)
        w[value] = weight;
    return w;
}();

// One place a node's anchor may begin, and what makes it a good one.
struct AnchorChoice {
    int offset = -1;
    size_t run = 0;
    int distinct = 0;     // different byte values in it
    bool mixedStart = 0;  // its first four bytes are not one value repeated
    int start = 0;        // how common its first two bytes are
    int whole = 0;        // how common all its bytes are

    bool Varied() const { return distinct >= static_cast<int>(kVariedAnchor); }
    // Greater is better. A varied anchor beats one that is not: a run of one or two
    // values (the zeros of a padded file) would send the search to its list at every
    // byte of such a run, and so would four equal first bytes, which the first filter
    // sees. Among varied ones the longest, then the rarest; among the others the most
    // varied, then the rarest.
    std::tuple<int, int, int, int, int, int> Rank() const {
        if (Varied())
            return {1, mixedStart, static_cast<int>(run), -start, distinct, -whole};
        return {0, distinct, mixedStart, -start, -whole, static_cast<int>(run)};
    }
};

// Where the node is filed: among every run of 12, 8 or 4 bytes in a row that it
// compares, the best as AnchorChoice orders them; offset -1 when there is none.
AnchorChoice ChooseAnchor(const SignatureNode& n, uint32_t care) {
    AnchorChoice best;
    for (size_t run : {kLongAnchor, kShortAnchor, kFourAnchor}) {
        const uint32_t all = (1u << run) - 1;
        for (size_t o = 0; o + run <= n.Length; ++o) {
            if (((care >> o) & all) != all)
                continue;
            AnchorChoice c{static_cast<int>(o), run};
            c.distinct = static_cast<int>(DistinctValues(n.Pattern + o, run));
            c.mixedStart = DistinctValues(n.Pattern + o, kFourAnchor) > 1;
            c.start = kCodeByteWeight[n.Pattern[o]] + kCodeByteWeight[n.Pattern[o + 1]];
            for (size_t k = o; k < o + run; ++k)
                c.whole += kCodeByteWeight[n.Pattern[k]];
            if (best.offset < 0 || c.Rank() > best.Rank())
                best = c;
        }
    }
    return best;
}

// A node without a good anchor is found by eight bytes that begin with two compared ones,
// masked to the bytes it compares: one that compares byte 2, 3 or 4 (the search can then
// pass over most positions without looking at its first two), then the most different
// values (up to four), then two different first bytes (a run of one value would match a padded file
// at every byte), then the rarest first two, then the most compared bytes.
struct KeyedWindow {
    size_t offset = 0;
    uint8_t mask = 0; // a bit per compared byte of the eight; 0: there is no window
    int distinct = 0; // different values among them, up to four
    bool mixedStart = false;
    int start = 0; // how common its first two bytes are

    std::tuple<bool, int, int, int, int> Rank() const {
        return {((mask >> 2) & 7) != 0, distinct, mixedStart, -start, std::popcount(mask)};
    }
    // Better than a run anchor that is not varied.
    bool BetterThan(const AnchorChoice& a) const {
        return mask != 0 && std::tuple(distinct, int{mixedStart}, -start) >
                                std::tuple(a.distinct, int{a.mixedStart}, -a.start);
    }
};

KeyedWindow ChooseKeyedWindow(const SignatureNode& n, uint32_t care) {
    KeyedWindow best;
    for (size_t o = 0; o + 2 <= n.Length; ++o) {
        if (((care >> o) & 3) != 3)
            continue;
        KeyedWindow w;
        w.offset = o;
        w.mask = static_cast<uint8_t>((care >> o) & 0xFF);
        uint8_t compared[8];
        size_t count = 0;
        for (size_t k = 0; k < 8; ++k)
            if ((w.mask >> k) & 1)
                compared[count++] = n.Pattern[o + k];
        w.distinct = static_cast<int>(std::min(DistinctValues(compared, count), kVariedAnchor));
        w.mixedStart = n.Pattern[o] != n.Pattern[o + 1];
        w.start = kCodeByteWeight[n.Pattern[o]] + kCodeByteWeight[n.Pattern[o + 1]];
        if (best.mask == 0 || w.Rank() > best.Rank())
            best = w;
    }
    return best;
}

// The byte compare of one candidate at its position: equal where care is set, 24 bytes
// at a time when they all lie inside the data area, byte by byte (up to the length)
// otherwise.
inline bool Compare(const SearchIndex::Candidate& c, const uint8_t* at, bool wide) {
    if (wide) {
        uint64_t diff = 0;
        for (int w = 0; w < 3; ++w)
            diff |= (Load64(at + 8 * w) ^ Load64(c.pattern + 8 * w)) & Load64(c.care + 8 * w);
        return diff == 0;
    }
    for (size_t k = 0; k < c.length; ++k) {
        if ((at[k] ^ c.pattern[k]) & c.care[k])
            return false;
    }
    return true;
}

} // namespace

struct SearchIndex::Best {
    size_t position = SIZE_MAX;
    uint32_t node = UINT32_MAX;
};

void SearchIndex::Filter::Size(size_t values) {
    wordBits = kMinWordBits;
    while (wordBits < kMaxWordBits && (size_t{64} << wordBits) < 16 * values)
        ++wordBits;
    words.assign(size_t{1} << wordBits, 0);
}

void SearchIndex::Filter::Add(uint64_t h) {
    words[h >> (64 - wordBits)] |= (uint64_t{1} << ((h >> (58 - wordBits)) & 63)) |
                                   (uint64_t{1} << ((h >> (52 - wordBits)) & 63));
}

// Two bits in one word turn away four times as many positions as one bit, at the cost of
// the same single load.
inline bool SearchIndex::Filter::Knows(uint64_t h) const {
    uint64_t w = words[h >> (64 - wordBits)];
    return (w >> ((h >> (58 - wordBits)) & 63)) & (w >> ((h >> (52 - wordBits)) & 63)) & 1;
}

const SearchIndex::Slot* SearchIndex::FindSlot(uint64_t head, uint64_t tail, uint64_t h) const {
    size_t mask = slots_.size() - 1;
    for (size_t s = static_cast<size_t>(h >> slotShift_);; s = (s + 1) & mask) {
        const Slot& slot = slots_[s];
        if (slot.range.end == 0)
            return nullptr;
        if (slot.head == head && slot.tail == tail)
            return &slot;
    }
}

void SearchIndex::Clear() {
    ready_ = false;
    heads_ = {};
    anchors_ = {};
    prefixes_ = {};
    prefixShift_ = 32;
    fours_ = {};
    slots_ = {};
    slotShift_ = 64;
    twelve_ = eight_ = false;
    keyBits_ = {};
    gapKeyBits_ = {};
    denseKeyBits_ = {};
    keyMaskRanges_ = {};
    keyMasks_ = {};
    maxOffset_ = 0;
    candidates_ = {};
}

bool SearchIndex::Build(const SignatureNode* nodes, size_t count, int32_t root) {
    Clear();
    std::vector<int32_t> reached = ReachedNodes(nodes, count, root);
    if (reached.empty())
        return false;

    // Every node of a reached run that can match, with the list it goes on: by its
    // anchor, a head of eight bytes and a tail.
    struct Entry {
        uint64_t head, tail;
        uint32_t node;
        uint8_t offset;
        auto Order() const { return std::tie(head, tail, node); }
        bool SameList(const Entry& o) const { return head == o.head && tail == o.tail; }
    };
    std::vector<Entry> entries;
    std::vector<std::pair<uint32_t, KeyedWindow>> keyedNodes;
    std::vector<uint64_t> fourHashes;
    std::vector<uint32_t> prefixes; // the first four bytes of each anchor
    for (uint32_t key = 0; key < kKeys; ++key) {
        if (reached[key] < 0)
            continue;
        size_t first = static_cast<size_t>(reached[key]);
        while (first > 0 && NodeKey(nodes[first - 1]) == key)
            --first;
        for (size_t c = first; c < count && NodeKey(nodes[c]) == key; ++c) {
            const SignatureNode& n = nodes[c];
            if (n.Length < kMinPatternLength || n.Length > kMaxPatternLength)
                continue;
            const uint32_t care = CareBits(n);
            AnchorChoice anchor = ChooseAnchor(n, care);
            const int o = anchor.offset;
            const size_t run = anchor.run;
            // A run of few values (four zeros) is no anchor where a window with gaps has
            // more, or as many and rarer ones.
            if (o < 0 || !anchor.Varied()) {
                KeyedWindow w = ChooseKeyedWindow(n, care);
                if (o < 0 || w.BetterThan(anchor)) {
                    keyedNodes.push_back({static_cast<uint32_t>(c), w});
                    continue;
                }
            }
            const uint8_t* at = n.Pattern + o;
            if (run == kFourAnchor) {
                entries.push_back(
                    {Load32(at), kFourOnly, static_cast<uint32_t>(c), static_cast<uint8_t>(o)});
                fourHashes.push_back(FourHash(Load32(at)));
            } else {
                uint64_t tail = run == kLongAnchor ? Load32(at + 8) : kEightOnly;
                entries.push_back(
                    {Load64(at), tail, static_cast<uint32_t>(c), static_cast<uint8_t>(o)});
                (run == kLongAnchor ? twelve_ : eight_) = true;
            }
            prefixes.push_back(static_cast<uint32_t>(Load32(at)));
            maxOffset_ = std::max(maxOffset_, static_cast<size_t>(o));
        }
    }
    if (!fourHashes.empty()) {
        fours_.Size(fourHashes.size());
        for (uint64_t h : fourHashes)
            fours_.Add(h);
    }
    // Nodes without such a run go under eight bytes of their own, as far as they compare
    // them, with a mask of their own: a window that begins with two compared bytes, chosen
    // as anchors are. A mask shared by every node of a key would shrink to the key itself
    // when their wildcards differ, and the search would then try the whole list wherever
    // the key occurs (two zero bytes, in a padded file: at every byte).
    if (!keyedNodes.empty()) {
        keyBits_.assign(kKeys / 64, 0);
        keyMaskRanges_.assign(kKeys, 0);
        std::vector<std::pair<uint16_t, uint8_t>> masks; // (first two bytes, byte mask)
        for (const auto& [c, w] : keyedNodes) {
            const SignatureNode& n = nodes[c];
            const uint8_t* at = n.Pattern + w.offset;
            auto key = static_cast<uint16_t>(at[0] | (at[1] << 8));
            masks.emplace_back(key, w.mask);
            keyBits_[key / 64] |= uint64_t{1} << (key % 64);
            uint8_t padded[kMaxPatternLength + 8] = {};
            std::memcpy(padded, n.Pattern, n.Length);
            entries.push_back({Load64(padded + w.offset) & ByteMask(w.mask), kKeyed | w.mask, c,
                               static_cast<uint8_t>(w.offset)});
            maxOffset_ = std::max(maxOffset_, w.offset);
            // Its first four bytes go into the filter of prefixes, every value of one
            // wildcard among them; with two, every position must look at its key.
            const uint32_t fixed = Load32(padded + w.offset);
            const bool third = (w.mask >> 2) & 1, fourth = (w.mask >> 3) & 1;
            if (!third && !fourth) {
                if ((w.mask >> 4) & 1) {
                    if (gapKeyBits_.empty())
                        gapKeyBits_.assign(kKeys / 64, 0);
                    const uint32_t h = GapKey(at[0], at[1], at[4]);
                    gapKeyBits_[h / 64] |= uint64_t{1} << (h % 64);
                } else {
                    if (denseKeyBits_.empty())
                        denseKeyBits_.assign(kKeys / 64, 0);
                    denseKeyBits_[key / 64] |= uint64_t{1} << (key % 64);
                }
            } else if (third && fourth) {
                prefixes.push_back(fixed);
            } else {
                const unsigned shift = third ? 24 : 16;
                for (uint32_t v = 0; v < 256; ++v)
                    prefixes.push_back((fixed & ~(0xFFu << shift)) | (v << shift));
            }
        }
        std::sort(masks.begin(), masks.end());
        masks.erase(std::unique(masks.begin(), masks.end()), masks.end());
        for (size_t i = 0; i < masks.size(); ++i) {
            uint32_t& range = keyMaskRanges_[masks[i].first];
            if (range == 0)
                range = static_cast<uint32_t>(i) << 8;
            ++range;
            keyMasks_.push_back(masks[i].second);
        }
    }
    unsigned prefixBits = kMinPrefixBits;
    while (prefixBits < kMaxPrefixBits && (size_t{1} << prefixBits) < 64 * prefixes.size())
        ++prefixBits;
    prefixShift_ = 32 - prefixBits;
    prefixes_.assign((size_t{1} << prefixBits) / 64, 0);
    for (uint32_t prefix : prefixes) {
        uint32_t h = PrefixHash(prefix) >> prefixShift_;
        prefixes_[h / 64] |= uint64_t{1} << (h % 64);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.Order() < b.Order(); });

    candidates_.resize(entries.size());
    std::vector<Slot> lists;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const SignatureNode& n = nodes[e.node];
        Candidate& c = candidates_[i];
        std::memcpy(c.pattern, n.Pattern, sizeof c.pattern);
        std::memset(c.care, 0, sizeof c.care);
        uint32_t care = CareBits(n);
        for (size_t k = 0; k < n.Length; ++k)
            c.care[k] = ((care >> k) & 1) ? 0xFF : 0;
        c.flags = n.Flags;
        c.node = e.node;
        c.length = n.Length;
        c.offset = e.offset;

        if (i == 0 || !entries[i - 1].SameList(e))
            lists.push_back({e.head, e.tail, Range{static_cast<uint32_t>(i), 0}});
        lists.back().range.end = static_cast<uint32_t>(i + 1);
    }

    heads_.Size(lists.size());
    anchors_.Size(lists.size());
    size_t capacity = 16;
    slotShift_ = 60;
    while (capacity < 2 * lists.size()) {
        capacity *= 2;
        --slotShift_;
    }
    slots_.assign(capacity, Slot{0, 0, Range{}});
    for (const Slot& list : lists) {
        if ((list.tail & kKeyed) == 0 && list.tail != kFourOnly)
            heads_.Add(HeadHash(list.head));
        uint64_t h = AnchorHash(list.head, list.tail);
        anchors_.Add(h);
        size_t s = static_cast<size_t>(h >> slotShift_);
        while (slots_[s].range.end != 0)
            s = (s + 1) & (capacity - 1);
        slots_[s] = list;
    }
    ready_ = true;
    return true;
}

bool SearchIndex::HasListAt(const uint8_t* data, size_t q) const {
    const uint64_t head = Load64(data + q);
    if (twelve_) {
        uint64_t tail = Load32(data + q + 8);
        if (FindSlot(head, tail, AnchorHash(head, tail)))
            return true;
    }
    if (eight_ && FindSlot(head, kEightOnly, AnchorHash(head, kEightOnly)))
        return true;
    const uint64_t four = Load32(data + q);
    if (!fours_.words.empty() && FindSlot(four, kFourOnly, AnchorHash(four, kFourOnly)))
        return true;
    if (keyBits_.empty())
        return false;
    const uint32_t range = keyMaskRanges_[data[q] | (data[q + 1] << 8)];
    for (uint32_t k = range >> 8; k < (range >> 8) + (range & 0xFF); ++k) {
        const uint64_t tail = kKeyed | keyMasks_[k];
        const uint64_t masked = head & ByteMask(keyMasks_[k]);
        if (FindSlot(masked, tail, AnchorHash(masked, tail)))
            return true;
    }
    return false;
}

void SearchIndex::TryList(Range list, const uint8_t* data, size_t dataEnd, size_t start, size_t end,
                          size_t q, uint32_t mask, Best& best) const {
    for (uint32_t i = list.begin; i < list.end; ++i) {
        const Candidate& c = candidates_[i];
        if (q < start + c.offset)
            continue;
        size_t p = q - c.offset;
        if (p > best.position || (p == best.position && c.node >= best.node))
            continue;
        if (c.length > end - p || (c.flags & mask) != 0)
            continue;
        if (Compare(c, data + p, p + kMaxPatternLength <= dataEnd))
            best = {p, c.node};
    }
}

bool SearchIndex::Find(const uint8_t* data, size_t dataEnd, size_t start, size_t end, uint32_t mask,
                       size_t& position, uint32_t& node) const {
    if (!ready_)
        return false;
    Best best;
    const bool anchored = twelve_ || eight_;
    const bool keyed = !keyBits_.empty();
    const bool four = !fours_.words.empty();
    const uint64_t* heads = heads_.words.data();
    const unsigned wordShift = 64 - heads_.wordBits;
    const unsigned bitShift1 = 58 - heads_.wordBits, bitShift2 = 52 - heads_.wordBits;
    const uint64_t* prefixes = prefixes_.data();
    const unsigned prefixShift = prefixShift_;
    for (size_t block = start; block < end; block += kBlock) {
        if (best.position != SIZE_MAX && block > best.position + maxOffset_)
            break;
        const size_t blockEnd = std::min(block + kBlock, end);
        // In a run of one byte value (a padded file) every position of the block sees the
        // same bytes: when the first has no list, none has.
        if (block + kBlock + kUniformReach <= dataEnd && IsUniform(data + block) &&
            !HasListAt(data, block))
            continue;
        // A bit per position whose head the filter knows, and one per position whose key
        // has a list; most blocks have few.
        uint64_t known = 0, fours = 0, keys = 0;
        // Positions whose first four bytes may begin an anchor: one load and one bit of a
        // small filter each, so that most positions of any data cost nothing more.
        uint64_t begins = 0;
        if (end >= block + kFourAnchor) {
            const size_t last = std::min(blockEnd, end - kFourAnchor + 1);
            for (size_t q = block; q < last; ++q) {
                uint32_t h = PrefixHash(static_cast<uint32_t>(Load32(data + q))) >> prefixShift;
                begins |= ((prefixes[h / 64] >> (h % 64)) & 1) << (q - block);
            }
        }
        if (anchored && end >= block + kShortAnchor) {
            const uint64_t fits = LowBits(std::min(blockEnd, end - kShortAnchor + 1) - block);
            for (uint64_t b = begins & fits; b; b &= b - 1) {
                const size_t i = static_cast<size_t>(std::countr_zero(b));
                uint64_t h = HeadHash(Load64(data + block + i));
                uint64_t w = heads[h >> wordShift];
                known |= ((w >> ((h >> bitShift1) & 63)) & (w >> ((h >> bitShift2) & 63)) & 1) << i;
            }
        }
        if (four) {
            for (uint64_t b = begins; b; b &= b - 1) {
                const size_t i = static_cast<size_t>(std::countr_zero(b));
                fours |= uint64_t{fours_.Knows(FourHash(Load32(data + block + i)))} << i;
            }
        }
        if (keyed && end >= block + 2) {
            // Where the filter of prefixes looked, a keyed window passed it; the last
            // three positions of the window it could not look at. Windows that leave
            // bytes 2 and 3 open are looked for at every position: by bytes 0, 1 and 4
            // when they compare byte 4, else by their first two.
            for (uint64_t b = begins; b; b &= b - 1) {
                const size_t i = static_cast<size_t>(std::countr_zero(b));
                uint32_t key = data[block + i] | (data[block + i + 1] << 8);
                keys |= ((keyBits_[key / 64] >> (key % 64)) & 1) << i;
            }
            const size_t last = std::min(blockEnd, end - 2 + 1);
            const size_t tail =
                end >= kFourAnchor ? std::clamp(end - kFourAnchor + 1, block, last) : block;
            if (!gapKeyBits_.empty() && end >= kGapReach) {
                // A window that compares byte 4 fits only where byte 4 is in the window.
                const size_t gapLast = std::min(blockEnd, end - kGapReach + 1);
                for (size_t q = block; q < gapLast; ++q) {
                    const uint32_t h = GapKey(data[q], data[q + 1], data[q + 4]);
                    keys |= ((gapKeyBits_[h / 64] >> (h % 64)) & 1) << (q - block);
                }
            }
            if (!denseKeyBits_.empty()) {
                for (size_t q = block; q < tail; ++q) {
                    uint32_t key = data[q] | (data[q + 1] << 8);
                    keys |= ((denseKeyBits_[key / 64] >> (key % 64)) & 1) << (q - block);
                }
            }
            for (size_t q = tail; q < last; ++q) {
                uint32_t key = data[q] | (data[q + 1] << 8);
                keys |= ((keyBits_[key / 64] >> (key % 64)) & 1) << (q - block);
            }
        }
        for (uint64_t any = known | fours | keys; any; any &= any - 1) {
            const size_t i = static_cast<size_t>(std::countr_zero(any));
            const size_t q = block + i;
            if (best.position != SIZE_MAX && q > best.position + maxOffset_)
                break;
            if ((known >> i) & 1) {
                uint64_t head = Load64(data + q);
                // Both lengths of anchor may sit here; each must fit the window.
                if (twelve_ && q + kLongAnchor <= end) {
                    uint64_t tail = Load32(data + q + 8);
                    uint64_t h = AnchorHash(head, tail);
                    if (anchors_.Knows(h)) {
                        if (const Slot* slot = FindSlot(head, tail, h))
                            TryList(slot->range, data, dataEnd, start, end, q, mask, best);
                    }
                }
                if (eight_) {
                    uint64_t h = AnchorHash(head, kEightOnly);
                    if (anchors_.Knows(h)) {
                        if (const Slot* slot = FindSlot(head, kEightOnly, h))
                            TryList(slot->range, data, dataEnd, start, end, q, mask, best);
                    }
                }
            }
            if ((fours >> i) & 1) {
                uint64_t head = Load32(data + q);
                uint64_t h = AnchorHash(head, kFourOnly);
                if (anchors_.Knows(h)) {
                    if (const Slot* slot = FindSlot(head, kFourOnly, h))
                        TryList(slot->range, data, dataEnd, start, end, q, mask, best);
                }
            }
            if ((keys >> i) & 1) {
                uint64_t bytes = 0;
                std::memcpy(&bytes, data + q, std::min<size_t>(8, dataEnd - q));
                const uint32_t range = keyMaskRanges_[data[q] | (data[q + 1] << 8)];
                for (uint32_t k = range >> 8; k < (range >> 8) + (range & 0xFF); ++k) {
                    const uint64_t tail = kKeyed | keyMasks_[k];
                    const uint64_t head = bytes & ByteMask(keyMasks_[k]);
                    uint64_t h = AnchorHash(head, tail);
                    if (anchors_.Knows(h)) {
                        if (const Slot* slot = FindSlot(head, tail, h))
                            TryList(slot->range, data, dataEnd, start, end, q, mask, best);
                    }
                }
            }
        }
    }
    if (best.position == SIZE_MAX)
        return false;
    position = best.position;
    node = best.node;
    return true;
}

} // namespace wd::engine
