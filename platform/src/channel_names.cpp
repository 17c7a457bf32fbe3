#include "channel_names.h"

#include "wd/platform/errors.h"

#include <cerrno>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wd::platform::detail {
namespace {

bool PlainName(const std::string& name) {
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
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = (runtime && *runtime) ? std::string(runtime) + "/wardmere"
                                                     : "/tmp/wardmere-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastError(WinErrorFromErrno(errno));
        return {};
    }
    struct stat st {};
    // A folder someone else made, or one others may enter, could hold their sockets.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return folder;
}

bool ChannelPeerIsThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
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
    std::string stem = "#";
    for (int shift = 60; shift >= 0; shift -= 4)
        stem += kHex[(hash >> shift) & 15];
    return stem.size() <= maxLength ? stem : std::string();
}

} // namespace wd::platform::detail
