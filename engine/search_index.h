#pragma once
// A faster way to the same hit as the tree walk. Built once per table set from the loaded
// nodes: for every 16-bit key, the run of nodes that the walk would reach, split by the
// next two pattern bytes, with each node's pattern laid out for a masked compare. The
// candidates of a position are tested in node order, so the first match is the same node
// the walk would report, whatever shape the publisher's tree has.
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
    static constexpr uint8_t kHasWild = 1;
    static constexpr uint8_t kHasPrefix = 2;

    bool MatchAt(const uint8_t* data, size_t dataEnd, size_t p, size_t rem, uint8_t state,
                 uint32_t mask, uint32_t& node) const;
    Range Lookup(uint32_t prefix) const;

    bool ready_ = false;
    std::vector<uint8_t> keyState_; // 65536 entries
    std::vector<Range> wild_;       // 65536 entries: nodes tested whatever bytes 2-3 hold
    std::vector<uint64_t> filter_;  // bits over a hash of the 4-byte prefix
    struct Slot {
        uint32_t prefix;
        Range range; // empty: unused slot
    };
    std::vector<Slot> slots_;
    uint32_t slotShift_ = 32;
    std::vector<Candidate> candidates_;
};

} // namespace wd::engine
