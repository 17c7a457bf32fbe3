#pragma once
// How the table dumps write numbers and names, the same in every table file's dump.
#include <cstdint>
#include <cstdio>
#include <string>

namespace wd::tables {

// "0x" and the value in the given number of hex digits.
inline std::string Hex32(uint32_t v, int digits = 8) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*x", digits, v);
    return buf;
}

// A zero-ended name of at most n bytes in double quotes; quotes, backslashes and bytes
// outside printable ASCII as \xNN.
inline std::string Quoted(const uint8_t* p, size_t n) {
    std::string out = "\"";
    for (size_t i = 0; i < n && p[i]; ++i) {
        if (p[i] < 0x20 || p[i] >= 0x7F || p[i] == '"' || p[i] == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", p[i]);
            out += buf;
        } else {
            out += static_cast<char>(p[i]);
        }
    }
    return out + "\"";
}

} // namespace wd::tables
