// The other program in the window-message tests.
//
//   window_peer serve CLASS [BACK]  registers CLASS and dispatches until killed
//   window_peer hold CLASS          registers CLASS and never handles a message
//   window_peer find CLASS          exit 0 when a window of CLASS is found
//   window_peer echo CLASS N        sends kEcho (N, 0) to CLASS: exit the answer, or 255
//   window_peer flood PATH N        connects N times to the window socket at PATH and
//                                   holds the connections without a word
//   window_peer mutex NAME [CLASS]  takes the named mutex: exit 0 owned, 1 already
//                                   there, 2 failed; with CLASS it then registers CLASS
//                                   (the sign that it holds the mutex) and stays
//
// What the served window does with a message is in window_peer.h.
#include "window_peer.h"
#include "wd/platform/named_mutex.h"
#include "wd/platform/window_messages.h"

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace wd::platform;
using namespace wd::test_peer;

namespace {

[[noreturn]] void Stay() {
    for (;;)
        pause();
}

int32_t Serve(const std::string& back, uint32_t message, uint32_t wParam, int32_t lParam) {
    static uint32_t inOrder = 0;
    static uint32_t expected = 0;
    switch (message) {
    case kEcho:
        return int32_t(wParam) + lParam;
    case kCallBack: {
        int32_t result = 0;
        if (!SendMessageTimeout(FindWindow(back), kEcho, wParam, 1, 2000, result))
            return -1;
        return result + 1000;
    }
    case kPostBurst: {
        // A send after each hundred posts is answered only once the target has taken the
        // posts before it, so even a slow target never lets the connection fill up.
        const WindowHandle target = FindWindow(back);
        int32_t echo = 0;
        for (uint32_t i = 0; i < wParam; ++i)
            if (!PostMessage(target, kNumbered, i, 0) ||
                (i % 100 == 99 && !SendMessageTimeout(target, kEcho, i, 0, 5000, echo)))
                return int32_t(i);
        return int32_t(wParam);
    }
    case kNumbered:
        if (wParam == expected)
            ++inOrder;
        expected = wParam + 1;
        return 0;
    case kInOrder:
        return int32_t(inOrder);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 64;
    const std::string mode = argv[1];
    const std::string name = argv[2];
    if (mode == "serve") {
        const std::string back = argc > 3 ? argv[3] : "";
        if (!RegisterWindow(name, name, [back](uint32_t m, uint32_t w, int32_t l) {
                return Serve(back, m, w, l);
            }))
            return 3;
        for (;;)
            DispatchMessages(0xFFFFFFFF);
    }
    if (mode == "hold") {
        if (!RegisterWindow(name, name, [](uint32_t, uint32_t, int32_t) { return 0; }))
            return 3;
        Stay();
    }
    if (mode == "find")
        return FindWindow(name) ? 0 : 1;
    if (mode == "echo" && argc > 3) {
        int32_t answer = 0;
        return SendMessageTimeout(FindWindow(name), kEcho, uint32_t(std::atoi(argv[3])), 0, 5000,
                                  answer)
                   ? answer
                   : 255;
    }
    if (mode == "flood" && argc > 3) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        name.copy(addr.sun_path, sizeof addr.sun_path - 1);
        for (int i = std::atoi(argv[3]); i > 0; --i) {
            const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                return 4;
        }
        Stay();
    }
    if (mode == "mutex") {
        const MutexOutcome outcome = CreateNamedMutex(name);
        if (outcome != MutexOutcome::Owned || argc < 4)
            return outcome == MutexOutcome::Owned           ? 0
                   : outcome == MutexOutcome::AlreadyExists ? 1
                                                            : 2;
        if (!RegisterWindow(argv[3], argv[3], [](uint32_t, uint32_t, int32_t) { return 0; }))
            return 3;
        Stay();
    }
    return 64;
}
