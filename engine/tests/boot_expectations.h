#pragma once
// What a cleaned boot sector holds, worked out by the tests on their own: the reference
// image for the infected sector's system name with the sector's own bytes 3-58 and
// 510-511; with only its volume fields (11-35) when the find overlapped the parameter
// block.
#include <string>

#include "boot_images.h"

namespace wd::engine {

inline std::string Cleaned(const std::string& infected, bool overlapped = false) {
    constexpr size_t kSectorSize = 512;
    int n = ReferenceImageFor(reinterpret_cast<const uint8_t*>(infected.data()) + 3);
    std::string s(reinterpret_cast<const char*>(ReferenceBootImage(n)), kSectorSize);
    if (overlapped)
        s.replace(11, 25, infected.substr(11, 25));
    else
        s.replace(3, 56, infected.substr(3, 56));
    s.replace(510, 2, infected.substr(510, 2));
    return s;
}

} // namespace wd::engine
