// Unix stream sockets between this user's processes.
#include "wd/platform/local_channel.h"

#include "folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace wd::platform {
namespace {

bool SocketAddress(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero copied below, so a path as long as sun_path is
    // refused; an empty path is refused too, both with ENAMETOOLONG.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void SetTimeouts(int fd, int timeoutMs) {
    // 2500 ms becomes {2 s, 500000 µs}; both directions get the same limit.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Whether a process listens at path: only a refused connection proves that none does.
bool SomeoneListens(const sockaddr_un& addr) {
    // Non-blocking, so the probe does not wait on a listener whose backlog is full; such a failure
    // is not a refusal and counts as a listener.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool refused = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
                         (errno == ECONNREFUSED || errno == ENOENT);
    close(fd);
    // Any outcome other than refused or missing counts as a listener, so ListenLocal does not
    // remove a socket file while unsure.
    return !refused;
}

// Repeats a send or receive until all size bytes went through; false when the peer
// closed the stream or the call failed (a time-out, or nothing now on a non-blocking
// socket).
template <typename Byte, typename Call> bool WholeTransfer(Byte* p, std::size_t size, Call call) {
    while (size > 0) {
        const ssize_t n = call(p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // n == 0 means the peer closed the stream before all bytes went through.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

namespace {

std::string FolderPath() {
    const std::string runtime = detail::EnvText("XDG_RUNTIME_DIR");
    // Under XDG_RUNTIME_DIR when that is set and non-empty; otherwise a /tmp folder named with the
    // effective uid, for example /tmp/wardmere-1000.
    return !runtime.empty() ? runtime + "/wardmere" : "/tmp/wardmere-" + std::to_string(geteuid());
}

// Makes the folder when missing; what is wrong with it, or nothing.
std::string Refusal(const std::string& folder) {
    // EEXIST falls through so an existing folder is checked like a new one.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return folder + " cannot be made: " + std::strerror(errno);
    struct stat st {};
    // A folder someone else made, or one others may enter, could hold their sockets.
    if (lstat(folder.c_str(), &st) != 0)
        return folder + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return folder + " is not a folder";
    if (st.st_uid != geteuid())
        return folder + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    // Any group or other permission bit refuses the folder, for example mode 0755 is reported as
    // "0755".
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return folder + " may be entered by other users (mode " + mode + ")";
    }
    return {};
}

} // namespace

std::string PerUserFolder() {
    const std::string folder = FolderPath();
    // Refused folders give an empty string; PerUserFolderRefusal repeats the checks to give the
    // reason.
    return Refusal(folder).empty() ? folder : std::string();
}

std::string PerUserFolderRefusal() {
    return Refusal(FolderPath());
}

bool PeerIsThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED reports the credentials of the process at the other end; a failing call also
    // counts as another user.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

bool SendAll(int fd, const void* data, std::size_t size) {
    return WholeTransfer(static_cast<const char*>(data), size, [fd](const char* p, std::size_t n) {
        // MSG_NOSIGNAL makes a closed peer show up as a failed send instead of raising SIGPIPE.
        return send(fd, p, n, MSG_NOSIGNAL);
    });
}

bool ReceiveAll(int fd, void* data, std::size_t size) {
    return WholeTransfer(static_cast<char*>(data), size,
                         [fd](char* p, std::size_t n) { return recv(fd, p, n, 0); });
}

int ConnectLocal(const std::string& path, int timeoutMs) {
    sockaddr_un addr;
    if (!SocketAddress(path, addr))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    SetTimeouts(fd, timeoutMs);
    // errno is saved around close so the caller sees the failure's value and not one set by close.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !PeerIsThisUser(fd)) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int ListenLocal(const std::string& path, int backlog) {
    sockaddr_un addr;
    if (!SocketAddress(path, addr))
        return -1;
    if (SomeoneListens(addr)) {
        errno = EADDRINUSE;
        return -1;
    }
    // A leftover socket file would make bind fail, and it is removed only after the probe found no
    // listener.
    unlink(path.c_str());
    // The listener is non-blocking, so AcceptLocal returns -1 at once when no connection is
    // pending.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, backlog) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int AcceptLocal(int listener) {
    // Accepted connections are also non-blocking and close-on-exec.
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return -1;
    if (!PeerIsThisUser(fd)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

} // namespace wd::platform
