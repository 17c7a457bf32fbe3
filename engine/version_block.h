#pragma once
// The library's version texts, kept as a data block of its own since the platform has no
// version resources. Paths as a version block names them ("\StringFileInfo\<lang>\Name").
#include <cstddef>

namespace wd::engine {

struct VersionString {
    const char* path;
    const char* value;
};

extern const VersionString kVersionBlock[];
extern const size_t kVersionBlockSize;

} // namespace wd::engine
