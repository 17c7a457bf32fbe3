#pragma once
// The layer's text helpers beside the ASCII case rules (wd/platform/ascii.h).
#include <string>
#include <string_view>

#include "wd/platform/ascii.h"

namespace wd::platform::detail {

using wd::platform::AsciiUpper;
using wd::platform::SameNoCase;
using wd::platform::UpperAscii;

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Without leading and trailing blanks and tabs.
inline std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

inline bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && SameNoCase(s.substr(s.size() - tail.size()), tail);
}

} // namespace wd::platform::detail
