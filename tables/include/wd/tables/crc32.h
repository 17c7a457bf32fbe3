#pragma once
// The standard CRC-32 of IEEE 802.3 in its reflected form. The name tables list vandals
// by it: the publisher computes it from the objects, the library over the files it checks.
#include <array>
#include <cstddef>
#include <cstdint>

namespace wd::tables {

inline constexpr std::array<uint32_t, 256> kCrc32Table = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// The register after the bytes, from the register given; no complement either way.
inline uint32_t Crc32Register(uint32_t reg, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        reg = kCrc32Table[(reg ^ bytes[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

// The standard CRC-32 value of the bytes.
inline uint32_t Crc32(const uint8_t* bytes, size_t count) {
    return ~Crc32Register(0xFFFFFFFFu, bytes, count);
}

} // namespace wd::tables
