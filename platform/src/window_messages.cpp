// Window messages: the window table, the post queue and the dispatcher. The sockets
// between programs are in window_links.cpp.
#include "wd/platform/window_messages.h"

#include "window_links.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace wd::platform {
namespace detail {

MessageState& State() {
    // Never destroyed: the internet library's threads may still post while the
    // process runs its exit handlers.
    static MessageState* state = new MessageState;
    return *state;
}

// Creates the loop descriptors on first need: an epoll for the sockets, an eventfd for posts, and
// an outer epoll over both, so one descriptor turns readable for either kind of work. On any
// failure all three are closed and the last error is set, leaving epollFd at -1 so a later call
// tries again.
bool MessageState::EnsureLoop() {
    if (epollFd >= 0)
        return true;
    const int links = epoll_create1(EPOLL_CLOEXEC);
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int outer = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    if (links < 0 || wake < 0 || outer < 0 || epoll_ctl(outer, EPOLL_CTL_ADD, links, &ev) != 0 ||
        epoll_ctl(outer, EPOLL_CTL_ADD, wake, &ev) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        for (int fd : {links, wake, outer})
            if (fd >= 0)
                close(fd);
        return false;
    }
    // The fields are set only once all three exist; a non-negative epollFd is what marks the loop
    // as made.
    linksFd = links;
    wakeFd = wake;
    epollFd = outer;
    return true;
}

// Adds one to the eventfd counter, which keeps epollFd readable until DeliverQueued reads the
// counter back to zero. Before EnsureLoop succeeds this does nothing.
void MessageState::Wake() {
    const uint64_t one = 1;
    if (wakeFd >= 0) [[maybe_unused]]
        ssize_t n = write(wakeFd, &one, sizeof one);
}

// A window's count entry is made on its first post and removed by DeliverQueued when it falls back
// to zero. Limited posts stop at kPostQueueLimit per window: with that many undelivered, the next
// limited post is refused until one is delivered. Unlimited posts can raise the count past the
// limit.
bool MessageState::Enqueue(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam,
                           bool limited) {
    size_t& count = queued[window];
    if (limited && count >= kPostQueueLimit)
        return false;
    ++count;
    queue.push_back({window, message, wParam, lParam});
    Wake();
    return true;
}

// Answers a copy of the handler, so the caller runs it after the lock is released.
std::optional<MessageHandler> MessageState::HandlerOf(WindowHandle window) {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end())
        return std::nullopt;
    return it->second.handler;
}

int MessageState::DeliverQueued() {
    size_t batch;
    {
        std::lock_guard lock(mutex);
        uint64_t ignored;
        // The eventfd is read before the batch size is taken, under the same lock, so any post
        // queued afterwards writes to it again. The read fails harmlessly on a zero counter
        // because the eventfd is non-blocking.
        [[maybe_unused]] ssize_t n = read(wakeFd, &ignored, sizeof ignored);
        batch = queue.size();
    }
    // Only what was queued before: a handler that posts to itself must not keep this
    // call from returning.
    int handled = 0;
    for (; batch > 0; --batch) {
        QueuedPost post;
        MessageHandler handler;
        {
            std::lock_guard lock(mutex);
            if (queue.empty())
                break;
            post = queue.front();
            queue.pop_front();
            if (auto it = queued.find(post.window); it != queued.end() && --it->second == 0)
                queued.erase(it);
            auto w = windows.find(post.window);
            // A post for a window unregistered since it was queued is dropped and not counted as
            // handled; the window's count was still lowered above.
            if (w == windows.end())
                continue;
            handler = w->second.handler;
        }
        handler(post.message, post.wParam, post.lParam);
        ++handled;
    }
    // Leftover posts, whether added by handlers, by other threads or beyond the batch, re-arm the
    // eventfd so the next wait returns at once. Example: with three queued and the first handler
    // posting once, three are handled and one remains, with the wake set again.
    std::lock_guard lock(mutex);
    if (!queue.empty())
        Wake();
    return handled;
}

WindowHandle MessageState::NewHandle() {
    return nextHandle++;
}

} // namespace detail

namespace {

using detail::State;

enum class Reach { Local, Folder, At };

// The handle is taken before the socket opens because the socket code is given it. If opening
// fails, that handle is never reused and the error is the one the socket code set. The window
// enters the table only once its socket is ready.
WindowHandle AddWindow(const std::string& className, const std::string& caption,
                       MessageHandler handler, Reach reach, const std::string& socketPath = {}) {
    if (className.empty() || !handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    detail::MessageState& s = State();
    if (!s.EnsureLoop())
        return 0;
    detail::Window window;
    window.className = className;
    window.caption = caption;
    window.handler = std::move(handler);
    WindowHandle handle;
    {
        std::lock_guard lock(s.mutex);
        handle = s.NewHandle();
    }
    const bool opened = reach == Reach::Local ? true
                        : reach == Reach::Folder
                            ? detail::OpenWindowSocket(handle, window)
                            : detail::OpenWindowSocketAt(handle, window, socketPath);
    if (!opened)
        return 0;
    std::lock_guard lock(s.mutex);
    s.windows.emplace(handle, std::move(window));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

} // namespace

namespace detail {

WindowHandle RegisterWindowAt(const std::string& socketPath, const std::string& className,
                              const std::string& caption, MessageHandler handler) {
    return AddWindow(className, caption, std::move(handler), Reach::At, socketPath);
}

} // namespace detail

WindowHandle RegisterWindow(const std::string& className, const std::string& caption,
                            MessageHandler handler) {
    return AddWindow(className, caption, std::move(handler), Reach::Folder);
}

WindowHandle RegisterLocalWindow(const std::string& className, const std::string& caption,
                                 MessageHandler handler) {
    return AddWindow(className, caption, std::move(handler), Reach::Local);
}

// The window is moved out under the lock, and its socket is closed after the lock is released.
// Posts still queued for it are later dropped by DeliverQueued.
bool UnregisterWindow(WindowHandle window) {
    detail::MessageState& s = State();
    detail::Window removed;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.windows.find(window);
        if (it == s.windows.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        removed = std::move(it->second);
        s.windows.erase(it);
        if (s.markedMain == window)
            s.markedMain = 0;
    }
    detail::CloseWindowSocket(window, removed);
    SetLastError(ERROR_SUCCESS);
    return true;
}

// This process's windows are searched first, in handle order, so the earliest match wins. Only
// when none matches is another program's window connected to.
WindowHandle FindWindow(const std::string& className) {
    detail::MessageState& s = State();
    {
        std::lock_guard lock(s.mutex);
        for (const auto& [handle, window] : s.windows)
            if (detail::SameClass(window.className, className)) {
                SetLastError(ERROR_SUCCESS);
                return handle;
            }
    }
    return detail::ConnectToWindow(className);
}

// A remote handle counts only while its connection is still among the links.
bool IsWindow(WindowHandle window) {
    detail::MessageState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.windows.count(window))
        return true;
    auto it = s.remotes.find(window);
    return it != s.remotes.end() && s.links.count(it->second.linkId);
}

std::string WindowCaption(WindowHandle window) {
    detail::MessageState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.windows.find(window);
    return it == s.windows.end() ? std::string() : it->second.caption;
}

WindowHandle MainWindow() {
    detail::MessageState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.markedMain)
        return s.markedMain;
    // Handles grow, so the first window in the table is the earliest still registered.
    return s.windows.empty() ? 0 : s.windows.begin()->first;
}

// Only this process's own windows can be marked, and the last error is left untouched.
bool SetMainWindow(WindowHandle window) {
    detail::MessageState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.windows.count(window))
        return false;
    s.markedMain = window;
    return true;
}

// A local handler runs at once on the calling thread, so the timeout does not apply; any other
// handle takes the remote path.
bool SendMessageTimeout(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam,
                        uint32_t timeoutMs, int32_t& result) {
    if (auto handler = State().HandlerOf(window)) {
        result = (*handler)(message, wParam, lParam);
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    return detail::SendToRemote(window, message, wParam, lParam, timeoutMs, result);
}

// A failed send answers 0, the same as a handler returning 0; SendMessageTimeout tells the two
// apart.
int32_t SendMessage(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
    int32_t result = 0;
    return SendMessageTimeout(window, message, wParam, lParam, kDefaultSendTimeoutMs, result)
               ? result
               : 0;
}

// Local posts are subject to the per-window limit, and the lock is released before a remote post
// is tried.
bool PostMessage(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
    detail::MessageState& s = State();
    {
        std::lock_guard lock(s.mutex);
        if (s.windows.count(window)) {
            if (!s.Enqueue(window, message, wParam, lParam, true)) {
                SetLastError(ERROR_NOT_ENOUGH_QUOTA);
                return false;
            }
            SetLastError(ERROR_SUCCESS);
            return true;
        }
    }
    return detail::PostToRemote(window, message, wParam, lParam);
}

// Only this process's windows are accepted; unlike PostMessage, there is no remote fallback.
bool PostFromThread(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
    detail::MessageState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.windows.count(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Never refused: a lost end-of-mail notification would stop the alerts for good.
    s.Enqueue(window, message, wParam, lParam, false);
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Waits only when no posts are queued and the timeout is not zero: 0xFFFFFFFF waits without end,
// and other values are capped at INT32_MAX milliseconds. Whatever poll returns, ready sockets are
// served and then queued posts delivered, and the sum of both counts is answered. It answers -1
// only when the loop cannot be made.
int DispatchMessages(uint32_t timeoutMs) {
    detail::MessageState& s = State();
    if (!s.EnsureLoop())
        return -1;
    bool queued;
    {
        std::lock_guard lock(s.mutex);
        queued = !s.queue.empty();
    }
    if (!queued && timeoutMs != 0) {
        pollfd work{s.epollFd, POLLIN, 0};
        poll(&work, 1,
             timeoutMs == 0xFFFFFFFF ? -1 : int(std::min<uint32_t>(timeoutMs, INT32_MAX)));
    }
    int handled = detail::ServeLinks(false);
    handled += s.DeliverQueued();
    SetLastError(ERROR_SUCCESS);
    return handled;
}

// The outer epoll turns readable whenever sockets or posts have work, so another event loop can
// watch it and call DispatchMessages.
int MessageEventHandle() {
    detail::MessageState& s = State();
    return s.EnsureLoop() ? s.epollFd : -1;
}

} // namespace wd::platform
