#include "wd/outside/rtpd_channel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace wd::outside {
namespace {

void SetTimeouts(int fd) {
    timeval tv{kExchangeTimeoutMs / 1000, (kExchangeTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool PeerIsThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

bool SendAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReceiveAll(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string ServiceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = (runtime && *runtime) ? std::string(runtime) + "/wardmere"
                                                     : "/tmp/wardmere-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    // A folder someone else made, or one others may enter, could hold their sockets.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return folder;
}

std::string ControlSocketPath(const std::string& folder) {
    return folder + "/wdrtpd.control";
}

std::string DriverSocketPath(const std::string& folder) {
    return folder + "/wdrtpd.driver";
}

int ConnectToService(const std::string& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    SetTimeouts(fd);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !PeerIsThisUser(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool Exchange(int fd, uint32_t request, uint32_t& answer) {
    uint32_t reply = 0;
    if (!SendAll(fd, &request, sizeof request) || !ReceiveAll(fd, &reply, sizeof reply))
        return false;
    answer = reply;
    return true;
}

int32_t OpenDriverChannel() {
    const std::string folder = ServiceFolder();
    if (folder.empty())
        return 0;
    int fd = ConnectToService(DriverSocketPath(folder));
    if (fd == 0) {
        // Handle 0 means "no driver"; keep the channel on a number the caller accepts.
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        close(fd);
        fd = moved;
    }
    return fd < 0 ? 0 : fd;
}

bool DriverIoControl(int32_t handle, uint32_t code) {
    if (handle < 1)
        return false;
    uint32_t answer = kAnswerRefused;
    return Exchange(handle, code, answer) && answer == kAnswerDone;
}

} // namespace wd::outside
