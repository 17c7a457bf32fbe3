/*
 * Byte comparison and 32-bit bit helpers. BitIsSet accepts any bit number by reducing it modulo
 * 32.
 */
#include "wd/common/bits.h"

#include <bit>

namespace wd::common {

bool SameBytes(const void* a, const void* b, std::uint16_t count) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    // Zero count compares nothing and returns true.
    for (std::uint16_t i = count; i > 0; --i)
        if (pa[i - 1] != pb[i - 1])
            return false;
    return true;
}

bool BitIsSet(std::uint32_t value, std::uint8_t bit) {
    // Bit 33 tests bit 1.
    return (value >> (bit % 32)) & 1u;
}

void SetBits(std::uint32_t& value, std::uint32_t mask, bool on) {
    value = on ? (value | mask) : (value & ~mask);
}

int CountBits(std::uint32_t value) {
    return std::popcount(value);
}

} // namespace wd::common
