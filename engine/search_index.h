#pragma once
// A faster way to the same hit as the tree walk. Built once per table set from the loaded
// nodes: for every 16-bit key, the run of nodes that the walk would reach. Each of these
// nodes is filed under an anchor: twelve bytes in a row that it compares (else eight,
// else four; a shorter one when the longer has fewer than four different values),
// somewhere in its pattern, chosen for the most different byte values. The
// search passes over positions whose first two bytes begin no anchor; at the others it
// hashes the first eight bytes into a filter of the heads of the longer anchors and the
// first four into one of the four-byte anchors. Only where a filter knows them does it
// look at the whole anchor, and only where a second filter knows that does it compare
// the nodes filed under it, each at the position its anchor puts it. A node with no such
// run is filed under its first eight bytes, as far as all nodes of its key compare them.
// The lowest position wins, then the lowest node: the node the walk would report,
// whatever shape the publisher's tree has.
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
        uint8_t offset; // where its anchor begins in the pattern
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
    // A bit filter: two bits of one word per value, from the top of its hash.
    struct Filter {
        std::vector<uint64_t> words;
        unsigned wordBits = 0;
        void Size(size_t values);
        void Add(uint64_t hash);
        bool Knows(uint64_t hash) const;
    };
    // The nodes filed under one anchor, in an open-addressing table (at most half full;
    // unused: range.end 0). tail: the anchor's bytes 9-12, or the mark of an anchor of
    // eight or four bytes or of a head filed under its key.
    struct Slot {
        uint64_t head;
        uint64_t tail;
        Range range;
    };
    struct Best;

    const Slot* FindSlot(uint64_t head, uint64_t tail, uint64_t hash) const;
    // Whether any list is filed under the bytes at q (whatever the window); the twelve
    // bytes from q must lie in the data.
    bool HasListAt(const uint8_t* data, size_t q) const;
    void TryList(Range list, const uint8_t* data, size_t dataEnd, size_t start, size_t end,
                 size_t q, uint32_t mask, Best& best) const;

    bool ready_ = false;
    Filter heads_;   // the anchors' first eight bytes
    Filter anchors_; // whole anchors
    // A bit per hash of the first four bytes of every anchor (PrefixHash >> prefixShift_).
    std::vector<uint64_t> prefixes_;
    unsigned prefixShift_ = 32;
    Filter fours_; // anchors of four bytes
    std::vector<Slot> slots_;
    unsigned slotShift_ = 64;
    bool twelve_ = false, eight_ = false; // anchors of either length exist
    std::vector<uint64_t> keyBits_;       // a bit per key with nodes filed under it
    // Keyed windows that leave bytes 2 and 3 open, which the filter of prefixes cannot
    // hold: a bit per hash of bytes 0, 1 and 4 where they compare byte 4, else a bit per
    // key. Empty when there are none.
    std::vector<uint64_t> gapKeyBits_;
    std::vector<uint64_t> denseKeyBits_;
    // Per key: where its nodes' masks of the first eight bytes begin in keyMasks_ (bits
    // 8 up) and how many there are (bits 0-7); a byte mask has a bit per compared byte.
    std::vector<uint32_t> keyMaskRanges_;
    std::vector<uint8_t> keyMasks_;
    size_t maxOffset_ = 0;
    std::vector<Candidate> candidates_;
};

} // namespace wd::engine
