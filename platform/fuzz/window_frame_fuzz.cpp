// The frames of window-message connections: each packet cut from the input is decoded
// as both ends would, and all of them go, in order, through one connection to a live
// window, which must take whole frames and close the connection on anything else.
#include "window_frame.h"
#include "window_links.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace wd::platform;

namespace {

std::string SocketPath() {
    static std::string path = [] {
        char folder[] = "/tmp/wdfuzz-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        static std::string made = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        const std::string p = made + "/Fuzz.wnd";
        if (!detail::RegisterWindowAt(
                p, "Fuzz", "", [](uint32_t, uint32_t w, int32_t l) { return int32_t(w) ^ l; }))
            std::abort();
        return p;
    }();
    return path;
}

void CheckDecoded(const uint8_t* data, size_t size) {
    for (auto reader : {detail::FrameReader::Window, detail::FrameReader::Sender}) {
        detail::Frame frame;
        if (!detail::DecodeFrame(data, size, reader, frame))
            continue;
        uint8_t again[detail::kFrameSize];
        detail::EncodeFrame(frame, again);
        if (size != detail::kFrameSize || std::memcmp(again, data, size) != 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = SocketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        std::abort();
    // Each packet: a length byte (0 to 63), then that many bytes.
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at] & 63, size - at - 1);
        ++at;
        CheckDecoded(data + at, length);
        send(fd, data + at, length, MSG_NOSIGNAL);
        at += length;
    }
    for (int round = 0; round < 3; ++round)
        DispatchMessages(0);
    close(fd);
    DispatchMessages(0);
    return 0;
}
