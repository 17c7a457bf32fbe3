/*
 * Indexes fixed-length macro patterns so that one pass over a buffer finds the table entry with
 * the lowest index that occurs in it. Build hashes each pattern's three 64-bit words into a bit
 * filter and an open-addressed slot table. Find hashes the bytes at every position, skips
 * positions whose two filter bits are not both set, and probes the slots only for the rest. Find
 * answers false after Clear and before Build.
 */
#include "macro_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace wd::engine {
namespace {

constexpr size_t kWords = kMacroPatternLength / 8;
static_assert(kWords * 8 == kMacroPatternLength);

// Sixteen filter bits per pattern keep about one position in a hundred passing.
constexpr size_t kFilterBitsPerPattern = 16;
constexpr unsigned kMinFilterBits = 3; // words, as a power of two

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// All 24 bytes count, so patterns that share a long start or end do not crowd together.
inline uint64_t Hash(uint64_t a, uint64_t b, uint64_t c) {
    return (a ^ std::rotl(b, 21) ^ std::rotl(c, 42)) * 0x9E3779B97F4A7C15ull;
}

} // namespace

void MacroPatternIndex::Clear() {
    ready_ = false;
    entries_ = nullptr;
    count_ = 0;
    filter_ = {};
    filterShift_ = 64;
    slots_ = {};
    slotShift_ = 64;
}

void MacroPatternIndex::Build(const uint8_t* entries, size_t stride, size_t count) {
    Clear();
    unsigned filterBits = kMinFilterBits;
    // At least eight words, doubled until there are sixteen bits per pattern: 100 patterns need
    // 1600 bits, so 32 words (filterBits 5, shift 59).
    while ((size_t{64} << filterBits) < kFilterBitsPerPattern * count)
        ++filterBits;
    filter_.assign(size_t{1} << filterBits, 0);
    filterShift_ = 64 - filterBits;
    unsigned slotBits = 4;
    // Slots number at least twice the count, so a probe always reaches an empty slot: 100 patterns
    // give 256 slots.
    while ((size_t{1} << slotBits) < 2 * count)
        ++slotBits;
    slots_.assign(size_t{1} << slotBits, Slot{});
    slotShift_ = 64 - slotBits;
    const size_t slotMask = slots_.size() - 1;

    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = entries + i * stride;
        // Entries are kept one above their index, so 0 marks an empty slot.
        Slot fresh{{Load64(p), Load64(p + 8), Load64(p + 16)}, static_cast<uint32_t>(i + 1)};
        uint64_t h = Hash(fresh.words[0], fresh.words[1], fresh.words[2]);
        // The top bits pick the word, and the next two six-bit fields pick the two bits set in it.
        filter_[h >> filterShift_] |= (uint64_t{1} << ((h >> (filterShift_ - 6)) & 63)) |
                                      (uint64_t{1} << ((h >> (filterShift_ - 12)) & 63));
        size_t s = static_cast<size_t>(h >> slotShift_);
        // A pattern already in the table keeps the entry that came first.
        while (slots_[s].entry != 0 &&
               std::memcmp(slots_[s].words, fresh.words, sizeof fresh.words) != 0)
            s = (s + 1) & slotMask;
        if (slots_[s].entry == 0)
            slots_[s] = fresh;
    }
    entries_ = entries;
    count_ = count;
    ready_ = true;
}

bool MacroPatternIndex::Find(const uint8_t* data, size_t positions, uint16_t& entry,
                             size_t& position) const {
    if (!ready_ || count_ == 0)
        return false;
    const uint64_t* filter = filter_.data();
    const unsigned shift = filterShift_;
    const size_t slotMask = slots_.size() - 1;
    uint32_t best = UINT32_MAX; // entry + 1
    size_t bestPosition = 0;
    // Each position reads 24 bytes, so data must hold positions plus 23 bytes.
    for (size_t p = 0; p < positions; ++p) {
        const uint64_t a = Load64(data + p), b = Load64(data + p + 8), c = Load64(data + p + 16);
        const uint64_t h = Hash(a, b, c);
        const uint64_t w = filter[h >> shift];
        if (!((w >> ((h >> (shift - 6)) & 63)) & (w >> ((h >> (shift - 12)) & 63)) & 1))
            continue;
        for (size_t s = static_cast<size_t>(h >> slotShift_);; s = (s + 1) & slotMask) {
            const Slot& slot = slots_[s];
            if (slot.entry == 0)
                break;
            if (slot.words[0] == a && slot.words[1] == b && slot.words[2] == c) {
                // Only an earlier entry beats what a lower position found.
                if (slot.entry < best) {
                    best = slot.entry;
                    bestPosition = p;
                }
                break;
            }
        }
        if (best == 1)
            break; // nothing comes before the first entry
    }
    if (best == UINT32_MAX)
        return false;
    // Turns the stored index-plus-one back into the entry's index.
    entry = static_cast<uint16_t>(best - 1);
    position = bestPosition;
    return true;
}

} // namespace wd::engine
