#pragma once
// The state of this process's window messages, shared by the window table
// (window_messages.cpp) and the sockets between programs (window_links.cpp).
#include "wd/platform/window_messages.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wd::platform::detail {

struct Window {
    std::string className;
    std::string caption;
    MessageHandler handler;
    std::string socketPath; // empty for a window only this process reaches
    int lockFd = -1;        // the flock that makes this the class's one live window
    uint64_t listenerId = 0;
};

// A connection, or the listening socket of a window, as the dispatcher sees it.
enum class LinkRole {
    Listener, // a window's socket: accepts senders
    Incoming, // a sender's connection to one of our windows
    Outgoing, // our connection to another program's window
    Rearm,    // the timer that ends a listener's pause when descriptors ran out
};

struct Link {
    int fd = -1;
    LinkRole role = LinkRole::Outgoing;
    WindowHandle window = 0; // ours (Listener, Incoming) or the remote handle (Outgoing)
    uint64_t lastUsed = 0;   // when a sender last sent, on the links' own clock
    bool paused = false;     // a listener taken out of the wait for a while
};

// Another program's window as this process reaches it: the handle lives exactly as
// long as its connection.
struct RemoteWindow {
    std::string className;
    uint64_t linkId = 0;
    uint32_t lastSerial = 0;
};

struct QueuedPost {
    WindowHandle window = 0;
    uint32_t message = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
};

// A synchronous send that waits for its reply; waits nest when a handler sends while
// this process waits.
struct PendingSend {
    uint64_t linkId = 0;
    uint32_t serial = 0;
    bool answered = false;
    bool gone = false;
    int32_t result = 0;
};

struct MessageState {
    // Guards the windows, the queue and the main window, which PostFromThread, IsWindow
    // and MainWindow reach from other threads. Never held while a handler runs.
    std::mutex mutex;
    std::map<WindowHandle, Window> windows;
    std::map<WindowHandle, RemoteWindow> remotes;
    std::map<uint64_t, Link> links;
    std::deque<QueuedPost> queue;
    std::map<WindowHandle, std::size_t> queued; // posts in the queue per window
    std::vector<PendingSend*> pending;          // window thread only
    WindowHandle markedMain = 0;
    WindowHandle nextHandle = 0x1000;
    uint64_t nextLinkId = 1;
    uint64_t linkClock = 0; // counts the frames taken from senders
    int rearmFd = -1;       // a timerfd among the links, made with the first listener
    int linksFd = -1;       // epoll over every socket of ours
    int wakeFd = -1;        // an eventfd, readable while posts are queued
    int epollFd = -1;       // epoll over the two above: readable while there is work

    bool EnsureLoop();
    void Wake();
    // Queues a post (mutex held); false when limited and the window's queue is full.
    bool Enqueue(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam,
                 bool limited);
    std::optional<MessageHandler> HandlerOf(WindowHandle window);
    int DeliverQueued();
    WindowHandle NewHandle(); // mutex held
};

MessageState& State();

// Class names compare without regard to ASCII case, as Windows compares them.
bool SameClass(const std::string& a, const std::string& b);

// Window sockets. OpenWindowSocket sets window.socketPath, lockFd and listenerId and
// fails with the error set; CloseWindowSocket closes what it opened and every
// connection senders made to it.
bool OpenWindowSocket(WindowHandle handle, Window& window);
bool OpenWindowSocketAt(WindowHandle handle, Window& window, const std::string& socketPath);
void CloseWindowSocket(WindowHandle handle, Window& window);

WindowHandle ConnectToWindow(const std::string& className);
bool SendToRemote(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam,
                  uint32_t timeoutMs, int32_t& result);
bool PostToRemote(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam);

// Serves the sockets that are ready:
// accepts senders, handles synchronous sends, queues posts, takes replies. While a
// send waits (waiting), posts are taken whatever the queue holds so that a send behind
// them is still served. Answers the number of sends handled.
int ServeLinks(bool waiting);

// For tests: a window whose socket is at an explicit path rather than in the per-user
// folder (a folder another user may enter).
WindowHandle RegisterWindowAt(const std::string& socketPath, const std::string& className,
                              const std::string& caption, MessageHandler handler);

} // namespace wd::platform::detail
