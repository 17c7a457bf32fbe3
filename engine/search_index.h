#pragma once
// A faster way to the same hit as the tree walk. Built once per table set from the loaded
// nodes: for every 16-bit key, the run of nodes that the walk would reach, filed by the
// bytes they compare among their first eight (the key, and bytes 2-7 unless a wildcard or
// the pattern's end leaves them out). The few most common of these byte masks each get a
// filter and a table; a crowded list with all eight bytes fixed is split again by bytes
// 8-15; nodes with a rarer mask stay on a list of their key. At a position only the lists
// its bytes select are tried, each in node order, and the lowest node that matches is the
// hit: the node the walk would report, whatever shape the publisher's tree has.
#include "signature_node.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wd::engine {

class SearchIndex {
public:
    struct alignas(64) Candidate {
        uint8_t pattern[24];
        uint8_t care[24]; // 0xFF where the byte is compared
        uint32_t flags;
        uint32_t node; // index in the node array
        uint8_t length;
    };
    struct Range {
        uint32_t begin = 0;
        uint32_t end = 0;
    };

    // Builds from the node array; false (and an empty index) when the tree is too odd to
    // map in bounded time, in which case the caller keeps walking the tree.
    bool Build(const SignatureNode* nodes, size_t count, int32_t root);
    void Clear();
    bool ready() const { return ready_; }

    // Lowest position in [start, end) of data with a candidate that matches; the node
    // index goes to node. dataEnd bounds every read (the end of the data area).
    bool Find(const uint8_t* data, size_t dataEnd, size_t start, size_t end, uint32_t mask,
              size_t& position, uint32_t& node) const;

private:
    static constexpr size_t kMaxMasks = 4;
    static constexpr uint8_t kKeyListBit = 0x80;

    // One list in an open-addressing table (at most half full; unused: range.end 0 and
    // not split). split: more nodes of this prefix are filed under sixteen bytes.
    struct Slot {
        uint64_t low;  // the masked first eight bytes
        uint64_t high; // the mask's number, or bytes 8-15 for sixteen
        Range range;
        bool split;
    };
    struct Table {
        std::vector<Slot> slots;
        unsigned shift = 64;
        void Fill(const std::vector<Slot>& lists);
        const Slot* Find(uint64_t low, uint64_t high) const;
    };

    bool MatchAt(const uint8_t* at, uint64_t head, size_t rem, bool wide, uint32_t mask,
                 uint32_t& node) const;
    // The first candidate of a list (in node order) that matches, or UINT32_MAX.
    uint32_t FirstMatch(Range list, const uint8_t* at, size_t rem, bool wide, uint32_t mask) const;
    bool Filtered(uint64_t value, size_t maskNumber) const;

    bool ready_ = false;
    std::vector<uint64_t> masks_; // the filing masks, most common first
    // Per key: bit m when it has lists under filing mask m, kKeyListBit for a key list.
    std::vector<uint8_t> keyState_;
    std::vector<uint64_t> filter_; // a bit per hash of a masked value and its mask
    Table masked_, sixteen_;
    std::vector<Range> keyLists_; // 65536 entries

    std::vector<Candidate> candidates_;
    // Bytes 0-7 of each candidate's pattern and care, side by side, to turn most candidates
    // away without touching the candidate itself.
    std::vector<uint64_t> headPattern_;
    std::vector<uint64_t> headCare_;
};

} // namespace wd::engine
