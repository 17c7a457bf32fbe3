#include "search_index.h"

#include "wd/engine/limits.h"

#include <algorithm>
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
// The search reads positions in blocks of this many, a bit each.
constexpr size_t kBlock = 64;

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

// The lowest n bits (n up to 64).
inline uint64_t LowBits(size_t n) {
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// Both add a constant first: a run of zeros, common in any file, must not hash to 0,
// where every filter with its first bit set would know it.
inline uint64_t HeadHash(uint64_t head) {
    return (head ^ 0x2545F4914F6CDD1Dull) * 0x9E3779B97F4A7C15ull;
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

// 0xFF in each of the first eight bytes that the care bits name.
uint64_t HeadMask(uint32_t care) {
    uint64_t m = 0;
    for (size_t k = 0; k < 8; ++k) {
        if ((care >> k) & 1)
            m |= uint64_t{0xFF} << (8 * k);
    }
    return m;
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

// Where the node's anchor of `run` bytes begins: among the offsets where it compares that
// many bytes in a row, the one whose bytes have the most different values (runs of one
// value are common in any data), the first on a tie; -1 when there is none. distinct:
// how many different values it has.
int AnchorOffset(const SignatureNode& n, uint32_t care, size_t run, size_t& bestDistinct) {
    const uint32_t all = (1u << run) - 1;
    int best = -1;
    bestDistinct = 0;
    for (size_t o = 0; o + run <= n.Length; ++o) {
        if (((care >> o) & all) != all)
            continue;
        uint64_t seen[4] = {};
        size_t distinct = 0;
        for (size_t k = o; k < o + run; ++k) {
            uint8_t v = n.Pattern[k];
            if (!((seen[v >> 6] >> (v & 63)) & 1)) {
                seen[v >> 6] |= uint64_t{1} << (v & 63);
                ++distinct;
            }
        }
        if (best < 0 || distinct > bestDistinct) {
            best = static_cast<int>(o);
            bestDistinct = distinct;
        }
        if (distinct == run)
            break;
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
    anchorKeys_ = {};
    fours_ = {};
    slots_ = {};
    slotShift_ = 64;
    twelve_ = eight_ = false;
    keyBits_ = {};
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
    std::vector<uint32_t> keyedNodes;
    std::vector<uint64_t> fourHashes;
    std::vector<uint16_t> anchorKeys, fourKeys; // the first two bytes of each anchor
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
            // The longest anchor with a few different values; a long one of a single
            // value or two (zeros in a padded file) would send the search to its list at
            // every byte of such a run. Failing that, the longest.
            uint32_t care = CareBits(n);
            size_t run = 0;
            int o = -1;
            for (size_t length : {kLongAnchor, kShortAnchor, kFourAnchor}) {
                size_t distinct = 0;
                int at = AnchorOffset(n, care, length, distinct);
                if (at < 0)
                    continue;
                if (o < 0 || distinct >= kVariedAnchor) {
                    run = length;
                    o = at;
                }
                if (distinct >= kVariedAnchor)
                    break;
            }
            if (o < 0) {
                keyedNodes.push_back(static_cast<uint32_t>(c));
                continue;
            }
            const uint8_t* at = n.Pattern + o;
            if (run == kFourAnchor) {
                entries.push_back(
                    {Load32(at), kFourOnly, static_cast<uint32_t>(c), static_cast<uint8_t>(o)});
                fourHashes.push_back(FourHash(Load32(at)));
                fourKeys.push_back(static_cast<uint16_t>(at[0] | (at[1] << 8)));
            } else {
                uint64_t tail = run == kLongAnchor ? Load32(at + 8) : kEightOnly;
                entries.push_back(
                    {Load64(at), tail, static_cast<uint32_t>(c), static_cast<uint8_t>(o)});
                (run == kLongAnchor ? twelve_ : eight_) = true;
                anchorKeys.push_back(static_cast<uint16_t>(at[0] | (at[1] << 8)));
            }
            maxOffset_ = std::max(maxOffset_, static_cast<size_t>(o));
        }
    }
    anchorKeys_.assign(2 * kKeys / 64, 0);
    for (uint16_t key : anchorKeys)
        anchorKeys_[2 * (key / 64)] |= uint64_t{1} << (key % 64);
    for (uint16_t key : fourKeys)
        anchorKeys_[2 * (key / 64) + 1] |= uint64_t{1} << (key % 64);
    if (!fourHashes.empty()) {
        fours_.Size(fourHashes.size());
        for (uint64_t h : fourHashes)
            fours_.Add(h);
    }
    // Nodes without such a run go under their first eight bytes, as far as every node of
    // their key compares them.
    if (!keyedNodes.empty()) {
        keyMasks_.assign(kKeys, 0);
        keyBits_.assign(kKeys / 64, 0);
        for (uint32_t c : keyedNodes) {
            uint16_t key = NodeKey(nodes[c]);
            uint64_t head = HeadMask(CareBits(nodes[c]));
            bool fresh = !((keyBits_[key / 64] >> (key % 64)) & 1);
            keyMasks_[key] = fresh ? head : keyMasks_[key] & head;
            keyBits_[key / 64] |= uint64_t{1} << (key % 64);
        }
        for (uint32_t c : keyedNodes) {
            uint8_t padded[16] = {};
            std::memcpy(padded, nodes[c].Pattern, 8);
            entries.push_back({Load64(padded) & keyMasks_[NodeKey(nodes[c])], kKeyed, c, 0});
        }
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
        if (list.tail != kKeyed && list.tail != kFourOnly)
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
    for (size_t block = start; block < end; block += kBlock) {
        if (best.position != SIZE_MAX && block > best.position + maxOffset_)
            break;
        const size_t blockEnd = std::min(block + kBlock, end);
        // A bit per position whose head the filter knows, and one per position whose key
        // has a list; most blocks have few.
        uint64_t known = 0, fours = 0, keys = 0;
        // Positions whose first two bytes begin an anchor of eight or twelve bytes, or one
        // of four; only they are hashed.
        uint64_t begins = 0, fourBegins = 0;
        if (end >= block + kFourAnchor) {
            const size_t last = std::min(blockEnd, end - kFourAnchor + 1);
            for (size_t q = block; q < last; ++q) {
                uint32_t key = data[q] | (data[q + 1] << 8);
                const uint64_t* words = &anchorKeys_[2 * (key / 64)];
                begins |= ((words[0] >> (key % 64)) & 1) << (q - block);
                fourBegins |= ((words[1] >> (key % 64)) & 1) << (q - block);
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
            for (uint64_t b = fourBegins; b; b &= b - 1) {
                const size_t i = static_cast<size_t>(std::countr_zero(b));
                fours |= uint64_t{fours_.Knows(FourHash(Load32(data + block + i)))} << i;
            }
        }
        if (keyed && end >= block + kMinPatternLength) {
            const size_t last = std::min(blockEnd, end - kMinPatternLength + 1);
            for (size_t q = block; q < last; ++q) {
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
                uint64_t head = 0;
                std::memcpy(&head, data + q, std::min<size_t>(8, dataEnd - q));
                head &= keyMasks_[data[q] | (data[q + 1] << 8)];
                uint64_t h = AnchorHash(head, kKeyed);
                if (anchors_.Knows(h)) {
                    if (const Slot* slot = FindSlot(head, kKeyed, h))
                        TryList(slot->range, data, dataEnd, start, end, q, mask, best);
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
