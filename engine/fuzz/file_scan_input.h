#pragma once
// How the file scan's fuzz target reads its input, shared with the program that writes its
// seeds: a form byte, the file's name up to a 0 byte, then the file's content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace wd::engine::fuzz {

enum FileForm : uint8_t {
    kArchiveMember = 1, // NAME.wdz under WDUNZIP.TMP, with NAME beside it
    kLongFolder = 2,    // a folder that leaves the path just under the 255 characters
};

inline constexpr size_t kMaxFuzzName = 120;

struct FileScanInput {
    uint8_t form = 0;
    std::string name, content;
};

// The file scanned, and a file whose name the scan's could be cut to, which no function
// may write.
struct FileScanPaths {
    std::string subject, namesake;
};

inline bool ParseFileScanInput(const uint8_t* data, size_t size, FileScanInput& in) {
    if (size < 2)
        return false;
    in.form = data[0];
    const auto* begin = reinterpret_cast<const char*>(data + 1);
    const size_t rest = size - 1;
    const auto* end = static_cast<const char*>(std::memchr(begin, 0, rest));
    if (!end)
        return false;
    in.name.assign(begin, std::min<size_t>(end - begin, kMaxFuzzName));
    if (in.name.empty())
        in.name = "F";
    in.content.assign(end + 1, begin + rest);
    return true;
}

inline std::string WriteFileScanInput(const FileScanInput& in) {
    return std::string(1, static_cast<char>(in.form)) + in.name + '\0' + in.content;
}

inline FileScanPaths PathsFor(const FileScanInput& in) {
    std::string folder = "C:\\SCAN\\";
    const size_t extra = in.form & kArchiveMember ? 4 + 12 : 0;
    if (in.form & kLongFolder) {
        const size_t used = folder.size() + extra + in.name.size() + 1;
        if (used < 255)
            folder += std::string(255 - used - 1, 'D') + "\\";
    }
    if (in.form & kArchiveMember) {
        folder += "WDUNZIP.TMP\\";
        return {folder + in.name + ".wdz", folder + in.name};
    }
    return {folder + in.name, folder + in.name + "~"};
}

} // namespace wd::engine::fuzz
