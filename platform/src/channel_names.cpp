/*
 * Turns a class or mutex name into a file stem under the per-user folder. Plain names are used as
 * they are and other names are hashed, so every name yields a stem, or an empty string when even
 * the hash does not fit.
 */
#include "channel_names.h"

#include "wd/platform/errors.h"
#include "wd/platform/local_channel.h"

#include <cstdint>

namespace wd::platform::detail {
namespace {

bool PlainName(const std::string& name) {
    // A leading '.' is refused so a stem never names a hidden file, ".", or "..".
    if (name.empty() || name.front() == '.')
        return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

std::string ChannelFolder() {
    std::string folder = PerUserFolder();
    if (folder.empty())
        SetLastError(ERROR_ACCESS_DENIED);
    return folder;
}

std::string ChannelStem(const std::string& name, std::size_t maxLength) {
    if (PlainName(name) && name.size() <= maxLength)
        return name;
    // FNV-1a: only needs to keep distinct names apart, not to resist anyone.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    static const char kHex[] = "0123456789abcdef";
    // The hashed stem is 17 bytes long. Because '#' is not a plain character, it can never equal a
    // plain name. When maxLength is below 17, the result is empty.
    std::string stem = "#";
    for (int shift = 60; shift >= 0; shift -= 4)
        stem += kHex[(hash >> shift) & 15];
    return stem.size() <= maxLength ? stem : std::string();
}

} // namespace wd::platform::detail
