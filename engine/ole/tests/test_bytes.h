#pragma once
// Little-endian fields in the byte strings the document builders write and read.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace wd::engine::test {

inline void Append16(std::string& b, uint16_t v) {
    b += static_cast<char>(v);
    b += static_cast<char>(v >> 8);
}

inline void Append32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>(v >> (8 * i));
}

inline void Set16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}

inline void Set32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}

// A field past the bytes is a fault of the test's document.
inline uint32_t Get32(const std::string& b, size_t at) {
    if (at + 4 > b.size())
        throw std::runtime_error("a field past the bytes");
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

inline uint16_t Get16(const std::string& b, size_t at) {
    if (at + 2 > b.size())
        throw std::runtime_error("a field past the bytes");
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}

} // namespace wd::engine::test
