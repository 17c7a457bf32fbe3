#pragma once
// The CRC-32 register update that the vandal checks and the macro scanners share.
#include <cstdint>

namespace wd::engine {

// The register after buffer[start] .. buffer[start + count - 1]. A running value of 0 is
// taken as 0xFFFFFFFF, so every computation starts with 0 or 0xFFFFFFFF; there is no
// final complement, so the standard CRC-32 of the bytes is the complement of the result.
uint32_t Crc32Update(const uint8_t* buffer, uint32_t start, uint32_t count, uint32_t running);

} // namespace wd::engine
