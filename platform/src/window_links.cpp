// The sockets between programs: a window's listening socket in the per-user folder,
// the connections senders make to it, and the synchronous send's wait.
#include "window_links.h"

#include "ascii.h"
#include "channel_names.h"
#include "wd/platform/local_channel.h"
#include "window_frame.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

namespace wd::platform::detail {
namespace {

constexpr const char kSocketSuffix[] = ".wnd";
constexpr const char kLockSuffix[] = "lock"; // "<class>.wndlock": never a mutex's "<name>.lock"
// A sender's connection holds what a busy window has not read yet: this much, as far
// as the host allows, before posts fail.
constexpr int kSendBufferBytes = 1 << 20;
// Frames taken from one connection before the others get their turn.
constexpr int kFramesPerTurn = 256;
// How long a listener waits before it accepts again when no descriptor is left.
constexpr int kAcceptPauseMs = 100;

bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The socket path of a class in the per-user folder.
bool ClassSocketPath(const std::string& className, std::string& socketPath) {
    const std::string folder = ChannelFolder();
    if (folder.empty())
        return false;
    const size_t used = folder.size() + 1 + std::strlen(kSocketSuffix) + 1;
    const size_t room =
        sizeof(sockaddr_un::sun_path) > used ? sizeof(sockaddr_un::sun_path) - used : 0;
    const std::string stem = ChannelStem(UpperAscii(className), room);
    if (stem.empty())
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    socketPath = folder + "/" + stem + kSocketSuffix;
    return true;
}

uint64_t AddLink(int fd, LinkRole role, WindowHandle window) {
    MessageState& s = State();
    uint64_t id;
    {
        std::lock_guard lock(s.mutex);
        id = s.nextLinkId++;
        s.links[id] = Link{fd, role, window, ++s.linkClock};
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    epoll_ctl(s.linksFd, EPOLL_CTL_ADD, fd, &ev);
    return id;
}

void DropLink(uint64_t id) {
    MessageState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.links.find(id);
    if (it == s.links.end())
        return;
    epoll_ctl(s.linksFd, EPOLL_CTL_DEL, it->second.fd, nullptr);
    close(it->second.fd);
    if (it->second.role == LinkRole::Outgoing)
        s.remotes.erase(it->second.window);
    s.links.erase(it);
    for (PendingSend* p : s.pending)
        if (p->linkId == id)
            p->gone = true;
}

std::optional<Link> FindLink(uint64_t id) {
    MessageState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.links.find(id);
    if (it == s.links.end())
        return std::nullopt;
    return it->second;
}

bool WriteFrame(int fd, const Frame& frame, int& error) {
    uint8_t bytes[kFrameSize];
    EncodeFrame(frame, bytes);
    for (;;) {
        const ssize_t n = send(fd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == ssize_t(sizeof bytes))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        error = n < 0 ? errno : EPIPE;
        return false;
    }
}

enum class ReadResult { Frame, Empty, Closed };

// One frame; Closed for the end of the connection, an error or a malformed frame.
ReadResult ReadFrame(int fd, FrameReader reader, Frame& frame) {
    uint8_t bytes[kFrameSize * 2];
    for (;;) {
        // MSG_TRUNC answers the packet's real size, so a longer one is seen as malformed.
        const ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadResult::Empty;
        if (n <= 0 || !DecodeFrame(bytes, size_t(n), reader, frame))
            return ReadResult::Closed;
        return ReadResult::Frame;
    }
}

// Closes the sender's connection that has been idle longest: of one window, or of any
// (window 0). False when there is none.
bool DropIdlestSender(WindowHandle window) {
    MessageState& s = State();
    std::optional<uint64_t> idlest;
    {
        std::lock_guard lock(s.mutex);
        uint64_t oldest = UINT64_MAX;
        for (const auto& [id, link] : s.links)
            if (link.role == LinkRole::Incoming && (window == 0 || link.window == window) &&
                link.lastUsed < oldest) {
                oldest = link.lastUsed;
                idlest = id;
            }
    }
    if (idlest)
        DropLink(*idlest);
    return idlest.has_value();
}

std::size_t SendersOf(WindowHandle window) {
    MessageState& s = State();
    std::lock_guard lock(s.mutex);
    return std::size_t(std::count_if(s.links.begin(), s.links.end(), [&](const auto& l) {
        return l.second.role == LinkRole::Incoming && l.second.window == window;
    }));
}

// Takes a listener out of the wait until the timer ends the pause: a listener with
// senders waiting stays ready, and accepting without a descriptor would fail at once again.
void PauseListener(uint64_t id) {
    MessageState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.links.find(id);
    // Without a timer to end it the pause would last for ever.
    if (it == s.links.end() || it->second.paused || s.rearmFd < 0)
        return;
    epoll_event ev{};
    ev.data.u64 = id;
    epoll_ctl(s.linksFd, EPOLL_CTL_MOD, it->second.fd, &ev);
    it->second.paused = true;
    const itimerspec pause{{0, 0}, {0, kAcceptPauseMs * 1000000L}};
    timerfd_settime(s.rearmFd, 0, &pause, nullptr);
}

void RearmListeners() {
    MessageState& s = State();
    std::lock_guard lock(s.mutex);
    uint64_t expirations = 0;
    [[maybe_unused]] ssize_t n = read(s.rearmFd, &expirations, sizeof expirations);
    for (auto& [id, link] : s.links)
        if (link.role == LinkRole::Listener && link.paused) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = id;
            epoll_ctl(s.linksFd, EPOLL_CTL_MOD, link.fd, &ev);
            link.paused = false;
        }
}

void AcceptSenders(uint64_t id, const Link& listener) {
    for (;;) {
        // Only programs of this user may send: another could fake the gateway's counters.
        const int fd = AcceptLocal(listener.fd);
        if (fd < 0) {
            if (errno == EACCES || errno == EINTR || errno == ECONNABORTED)
                continue;
            // No descriptor left: an idle sender makes room for the new one, or the
            // listener pauses; either way the dispatcher does not turn round on it.
            if (errno == EMFILE || errno == ENFILE) {
                if (DropIdlestSender(0))
                    continue;
                PauseListener(id);
            }
            return;
        }
        AddLink(fd, LinkRole::Incoming, listener.window);
        // Held connections would keep out every later sender.
        if (SendersOf(listener.window) > kSendersPerWindow)
            DropIdlestSender(listener.window);
    }
}

// Posts and sends from one sender to one of our windows; answers the sends handled.
int ServeSender(uint64_t id, const Link& link, bool waiting) {
    MessageState& s = State();
    int handled = 0;
    for (int turn = 0; turn < kFramesPerTurn; ++turn) {
        if (!waiting) {
            std::lock_guard lock(s.mutex);
            auto q = s.queued.find(link.window);
            // A full queue leaves the posts with the sender, whose next post then fails.
            if (q != s.queued.end() && q->second >= kPostQueueLimit)
                return handled;
        }
        Frame frame;
        const ReadResult read = ReadFrame(link.fd, FrameReader::Window, frame);
        if (read == ReadResult::Empty)
            return handled;
        if (read == ReadResult::Closed) {
            DropLink(id);
            return handled;
        }
        {
            std::lock_guard lock(s.mutex);
            if (auto it = s.links.find(id); it != s.links.end())
                it->second.lastUsed = ++s.linkClock;
        }
        if (frame.kind == FrameKind::Post) {
            std::lock_guard lock(s.mutex);
            if (s.windows.count(link.window))
                s.Enqueue(link.window, frame.message, frame.wParam, frame.lParam, false);
            continue;
        }
        std::optional<MessageHandler> handler = s.HandlerOf(link.window);
        if (!handler) {
            DropLink(id);
            return handled;
        }
        Frame reply{FrameKind::Reply, frame.serial, frame.message, 0,
                    (*handler)(frame.message, frame.wParam, frame.lParam)};
        ++handled;
        // The handler may have closed the window, and with it this connection.
        if (!FindLink(id))
            return handled;
        int error = 0;
        if (!WriteFrame(link.fd, reply, error)) {
            DropLink(id);
            return handled;
        }
    }
    return handled;
}

void TakeReplies(uint64_t id, const Link& link) {
    MessageState& s = State();
    for (int turn = 0; turn < kFramesPerTurn; ++turn) {
        Frame frame;
        const ReadResult read = ReadFrame(link.fd, FrameReader::Sender, frame);
        if (read == ReadResult::Empty)
            return;
        if (read == ReadResult::Closed) {
            DropLink(id);
            return;
        }
        // A reply nobody waits for answers a send that timed out: dropped.
        std::lock_guard lock(s.mutex);
        for (PendingSend* p : s.pending)
            if (p->linkId == id && p->serial == frame.serial) {
                p->answered = true;
                p->result = frame.lParam;
            }
    }
}

void UnlinkSocketsAtExit() {
    MessageState& s = State();
    std::lock_guard lock(s.mutex);
    for (const auto& [handle, window] : s.windows)
        if (!window.socketPath.empty())
            unlink(window.socketPath.c_str());
}

std::optional<std::pair<uint64_t, Link>> RemoteLink(WindowHandle window) {
    MessageState& s = State();
    std::lock_guard lock(s.mutex);
    auto r = s.remotes.find(window);
    if (r == s.remotes.end())
        return std::nullopt;
    auto l = s.links.find(r->second.linkId);
    if (l == s.links.end())
        return std::nullopt;
    return std::make_pair(l->first, l->second);
}

} // namespace

bool SameClass(const std::string& a, const std::string& b) {
    return SameNoCase(a, b);
}

bool OpenWindowSocket(WindowHandle handle, Window& window) {
    std::string socketPath;
    return ClassSocketPath(window.className, socketPath) &&
           OpenWindowSocketAt(handle, window, socketPath);
}

bool OpenWindowSocketAt(WindowHandle handle, Window& window, const std::string& socketPath) {
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr))
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    const std::string lockPath = socketPath + kLockSuffix;
    const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return Fail(WinErrorFromErrno(errno));
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(lockFd);
        return Fail(err == EWOULDBLOCK ? ERROR_CLASS_ALREADY_EXISTS : WinErrorFromErrno(err));
    }
    // With the class's lock held, a socket file still there was left by a process that
    // ended without removing it: nobody answers on it any more.
    unlink(socketPath.c_str());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        if (fd >= 0)
            close(fd);
        close(lockFd);
        return Fail(WinErrorFromErrno(err));
    }
    static const bool atExit = (std::atexit(UnlinkSocketsAtExit), true);
    (void)atExit;
    // The pause timer is made while descriptors are still to be had.
    MessageState& s = State();
    if (s.rearmFd < 0) {
        s.rearmFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (s.rearmFd >= 0)
            AddLink(s.rearmFd, LinkRole::Rearm, 0);
    }
    window.socketPath = socketPath;
    window.lockFd = lockFd;
    window.listenerId = AddLink(fd, LinkRole::Listener, handle);
    return true;
}

void CloseWindowSocket(WindowHandle handle, Window& window) {
    if (window.socketPath.empty())
        return;
    DropLink(window.listenerId);
    // Removed before the lock goes, so that it is never the next window's socket.
    unlink(window.socketPath.c_str());
    close(window.lockFd);
    MessageState& s = State();
    std::vector<uint64_t> senders;
    {
        std::lock_guard lock(s.mutex);
        for (const auto& [id, link] : s.links)
            if (link.role == LinkRole::Incoming && link.window == handle)
                senders.push_back(id);
    }
    for (uint64_t id : senders)
        DropLink(id);
}

WindowHandle ConnectToWindow(const std::string& className) {
    MessageState& s = State();
    std::optional<WindowHandle> known;
    {
        std::lock_guard lock(s.mutex);
        for (const auto& [handle, remote] : s.remotes)
            if (SameClass(remote.className, className))
                known = handle;
    }
    if (known) {
        // Takes a close the dispatcher has not seen yet, so a window that went is not
        // handed out again.
        if (auto link = RemoteLink(*known)) {
            TakeReplies(link->first, link->second);
            if (RemoteLink(*known)) {
                SetLastError(ERROR_SUCCESS);
                return *known;
            }
        }
    }
    std::string socketPath;
    sockaddr_un addr;
    if (!s.EnsureLoop() || !ClassSocketPath(className, socketPath))
        return 0;
    if (!FillAddress(socketPath, addr)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return 0;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        close(fd);
        // No socket, or one nobody listens on: no such window. A window whose queue of
        // new senders is full is busy, as a full message queue is.
        SetLastError(err == EAGAIN ? ERROR_NOT_ENOUGH_QUOTA : ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (!PeerIsThisUser(fd)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
    WindowHandle handle;
    {
        std::lock_guard lock(s.mutex);
        handle = s.NewHandle();
    }
    const uint64_t id = AddLink(fd, LinkRole::Outgoing, handle);
    {
        std::lock_guard lock(s.mutex);
        s.remotes[handle] = RemoteWindow{className, id, 0};
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

bool SendToRemote(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam,
                  uint32_t timeoutMs, int32_t& result) {
    MessageState& s = State();
    auto link = RemoteLink(window);
    if (!link)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    PendingSend wait;
    wait.linkId = link->first;
    {
        std::lock_guard lock(s.mutex);
        auto remote = s.remotes.find(window);
        if (remote == s.remotes.end())
            return Fail(ERROR_INVALID_WINDOW_HANDLE);
        uint32_t& serial = remote->second.lastSerial;
        serial = serial + 1 ? serial + 1 : 1;
        wait.serial = serial;
        s.pending.push_back(&wait);
    }
    const int fd = link->second.fd;
    const Frame frame{FrameKind::Send, wait.serial, message, wParam, lParam};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool written = false;
    for (;;) {
        if (!written && !wait.gone) {
            int error = 0;
            written = WriteFrame(fd, frame, error);
            if (!written && error != EAGAIN && error != EWOULDBLOCK)
                DropLink(wait.linkId);
        }
        if (wait.answered || wait.gone)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // The sockets' descriptor covers this connection's reply and every send to our
        // own windows (not the queued posts); a full connection also waits for room.
        pollfd fds[2] = {{s.linksFd, POLLIN, 0}, {fd, POLLOUT, 0}};
        const int ms = int(std::min<int64_t>(left.count() + 1, INT32_MAX));
        if (poll(fds, written ? 1 : 2, ms) > 0 && (fds[0].revents & POLLIN))
            ServeLinks(true);
    }
    {
        std::lock_guard lock(s.mutex);
        std::erase(s.pending, &wait);
    }
    if (wait.answered) {
        result = wait.result;
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    return Fail(wait.gone ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TIMEOUT);
}

bool PostToRemote(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
    auto link = RemoteLink(window);
    if (!link)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    int error = 0;
    if (WriteFrame(link->second.fd, Frame{FrameKind::Post, 0, message, wParam, lParam}, error)) {
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    if (error == EAGAIN || error == EWOULDBLOCK)
        return Fail(ERROR_NOT_ENOUGH_QUOTA);
    DropLink(link->first);
    return Fail(ERROR_INVALID_WINDOW_HANDLE);
}

int ServeLinks(bool waiting) {
    MessageState& s = State();
    epoll_event events[32];
    const int n = epoll_wait(s.linksFd, events, 32, 0);
    int handled = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t id = events[i].data.u64;
        // Looked up again for every event: a handler may have closed any link.
        std::optional<Link> link = FindLink(id);
        if (!link)
            continue;
        switch (link->role) {
        case LinkRole::Listener:
            AcceptSenders(id, *link);
            break;
        case LinkRole::Rearm:
            RearmListeners();
            break;
        case LinkRole::Incoming:
            handled += ServeSender(id, *link, waiting);
            break;
        case LinkRole::Outgoing:
            TakeReplies(id, *link);
            break;
        }
    }
    return handled;
}

} // namespace wd::platform::detail
