// wdplat_probe: what the tests have another process (often another user's) do.
//
//   wdplat_probe connect SOCKET          connects, sends a 32-bit request and waits for
//                                        an answer: exit 0 when the peer closed the
//                                        connection unanswered, 1 when it answered,
//                                        2 when the connection failed, 3 when nothing
//                                        came within 5 seconds
//   wdplat_probe window SOCKET           the same with a synchronous send of a window
//                                        message, on a packet socket
//   wdplat_probe regset KEY NAME VALUE   sets a string value under HKEY_LOCAL_MACHINE in
//                                        the store WD_REGISTRY names; exit: the error
//   wdplat_probe write FILE TEXT [refuse] WriteWholeFile, "refuse" without the in-place
//                                        fallback; exit: the error
//   wdplat_probe rewrite FILE            a rewrite that makes FILE's start longer, under
//                                        a size limit of FILE's size: the system kills
//                                        it (SIGXFSZ) at its first write, and it leaves
//                                        what a rewrite killed in the middle leaves;
//                                        exit (when it is not killed): 1
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "wd/platform/growing_file.h"
#include "wd/platform/registry.h"
#include "window_frame.h"
#include "wd/platform/whole_file.h"

namespace {

int Connect(const std::string& path, int type, const void* request, size_t size) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, type, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return 2;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    send(fd, request, size, MSG_NOSIGNAL);
    uint8_t answer[64];
    const ssize_t n = recv(fd, answer, sizeof answer, 0);
    const bool closed = n == 0 || (n < 0 && errno == ECONNRESET);
    close(fd);
    return n > 0 ? 1 : closed ? 0 : 3;
}

int RegSet(const std::string& path, const std::string& name, const std::string& value) {
    using namespace wd::platform;
    HKEY key = 0;
    if (uint32_t err = RegCreateKey(HKEY_LOCAL_MACHINE, path, key))
        return int(err);
    const uint32_t err = RegSetString(key, name, value);
    RegCloseKey(key);
    return int(err);
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "connect" && argc == 3) {
        const uint32_t request = 1;
        return Connect(argv[2], SOCK_STREAM, &request, sizeof request);
    }
    if (command == "window" && argc == 3) {
        uint8_t frame[wd::platform::detail::kFrameSize];
        wd::platform::detail::EncodeFrame({wd::platform::detail::FrameKind::Send, 1, 0x400, 1, 1},
                                          frame);
        return Connect(argv[2], SOCK_SEQPACKET, frame, sizeof frame);
    }
    if (command == "regset" && argc == 5)
        return RegSet(argv[2], argv[3], argv[4]);
    if (command == "write" && (argc == 4 || argc == 5)) {
        wd::platform::WholeFileOptions options;
        if (argc == 5)
            options.inPlace = wd::platform::InPlaceFallback::Refused;
        return int(wd::platform::WriteWholeFile(argv[2], argv[3], options));
    }
    if (command == "rewrite" && argc == 3) {
        struct stat st {};
        if (stat(argv[2], &st) != 0)
            return 1;
        const struct rlimit size { rlim_t(st.st_size), rlim_t(st.st_size) }, none{0, 0};
        setrlimit(RLIMIT_FSIZE, &size);
        setrlimit(RLIMIT_CORE, &none);
        signal(SIGXFSZ, SIG_DFL);
        wd::platform::RewriteFileStart(argv[2], st.st_size,
                                       std::string(std::size_t(st.st_size) + 1, 'x'));
        return 1;
    }
    return 99;
}
