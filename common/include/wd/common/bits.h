#pragma once
// Bit and byte routines shared by the programs.
#include <cstdint>

namespace wd::common {

// The first Count bytes of A and B are equal (compared from the last to the first).
bool SameBytes(const void* a, const void* b, std::uint16_t count);

// Bit number (Bit mod 32) of Value is 1.
bool BitIsSet(std::uint32_t value, std::uint8_t bit);
// Value := Value or Mask when On, else Value and not Mask.
void SetBits(std::uint32_t& value, std::uint32_t mask, bool on);
// The number of 1 bits of Value.
int CountBits(std::uint32_t value);

} // namespace wd::common
