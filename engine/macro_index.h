#pragma once
// A faster way to the same hit as searching the macro table pattern by pattern. Built once
// per table set, in the library's own memory (code modules never see it): every distinct
// pattern with the first table entry that holds it, in a hash table keyed on all of its
// bytes, and a bit filter of the same hashes. The search hashes the bytes at each position
// of the buffer once; only where the filter knows the hash does it look the pattern up.
// The entry earliest in the table wins, at its leftmost place: the hit that the search
// pattern by pattern reports.
#include "wd/engine/limits.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wd::engine {

class MacroPatternIndex {
public:
    // count entries of stride bytes, each beginning with its pattern.
    void Build(const uint8_t* entries, size_t stride, size_t count);
    void Clear();
    bool ready() const { return ready_; }
    // The table built from (so that a search never trusts an index of another table).
    bool Serves(const uint8_t* entries, size_t count) const {
        return ready_ && entries == entries_ && count == count_;
    }

    // Searches the patterns that begin at positions 0 to positions - 1 of data, which holds
    // positions + pattern length - 1 bytes. The first entry in table order found anywhere,
    // and its leftmost position.
    bool Find(const uint8_t* data, size_t positions, uint16_t& entry, size_t& position) const;

private:
    struct Slot {
        uint64_t words[kMacroPatternLength / 8];
        uint32_t entry; // in the table, + 1; 0 unused
    };

    bool ready_ = false;
    const uint8_t* entries_ = nullptr;
    size_t count_ = 0;
    std::vector<uint64_t> filter_; // two bits of one word per pattern
    unsigned filterShift_ = 64;
    std::vector<Slot> slots_; // open addressing, at most half full
    unsigned slotShift_ = 64;
};

} // namespace wd::engine
