#pragma once
// Window messages inside a program and between the suite's programs, in place of the
// Windows message queue (libwdplat, no Qt).
//
// Windows. A window is registered under a class name and a caption and is known by its
// handle: an opaque non-zero 32-bit value, never reused while the process runs. The
// handle is also what the internet library takes as the window to notify. Every
// registered window is top-level; the first one a process registers is its main
// window unless another is marked main (SetMainWindow).
//
// Between programs. RegisterWindow makes the window reachable by other programs of the
// same user: one Unix socket per window class in the per-user folder, named after the
// class without regard to ASCII case (a name that does not fit a socket path is
// hashed). A class has at most one live window; a socket left behind by a process that
// ended is replaced. Every connection is checked: its peer must run as this user. A
// sender keeps one connection per target window, so its messages arrive in the order
// they were sent. A window keeps at most kSendersPerWindow connections of senders: a
// newer one takes the place of the one that has been idle longest. When the process has
// no descriptor left for a new sender, the longest-idle sender of any window makes room,
// and with none to spare the window takes no new sender for a moment (never turning
// round on the full table of descriptors without end).
//
// Delivery. Messages are handled on the window thread, one at a time: the thread that
// runs DispatchMessages (a tool's poll loop) or the Qt event loop (qt_window_messages.h).
//  - A synchronous send runs the target's handler and returns its result. While it
//    waits, the sender handles synchronous sends to its own windows (A sends to B,
//    whose handler sends to A: both complete) and queues posts for later.
//  - A post is queued to the target and returns at once; it is handled by a later
//    DispatchMessages, never inside the posting call. A window's queue holds at most
//    kPostQueueLimit posts; while the target is busy its connection fills up as well,
//    and then a post fails (ERROR_NOT_ENOUGH_QUOTA) as a post to a full Windows queue
//    does. A post to a window that is gone is dropped.
//  - PostFromThread is for other threads of this process (the internet library's
//    workers): always queued, never refused for a full queue, never delivered inside
//    the call, and dropped when the window has gone meanwhile.
//
// Threads: every function here belongs to the window thread, except PostFromThread,
// MainWindow and IsWindow, which any thread may call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "wd/platform/errors.h"

namespace wd::platform {

using WindowHandle = uint32_t;

inline constexpr uint32_t WM_USER = 0x400;

inline constexpr uint32_t kDefaultSendTimeoutMs = 5000;
inline constexpr std::size_t kPostQueueLimit = 10000;
inline constexpr std::size_t kSendersPerWindow = 64;

// A window's handler gets the message number, wParam and lParam; what it returns goes
// back to a synchronous sender and is ignored for a post.
using MessageHandler = std::function<int32_t(uint32_t message, uint32_t wParam, int32_t lParam)>;

// A window other programs can find by its class name. 0 on failure, with the error:
// ERROR_CLASS_ALREADY_EXISTS when a live window of this or another process has the
// class, ERROR_ACCESS_DENIED when the per-user folder belongs to someone else or is open
// to others, ERROR_INVALID_PARAMETER for an empty class name or handler, or the host's.
WindowHandle RegisterWindow(const std::string& className, const std::string& caption,
                            MessageHandler handler);

// A window only this process reaches (no socket, so any number may share a class): the
// window a program hands the internet library. 0 only for an empty handler.
WindowHandle RegisterLocalWindow(const std::string& className, const std::string& caption,
                                 MessageHandler handler);

// Destroys a window of this process: its socket goes, senders connected to it see it
// gone, and posts still queued for it are dropped. False for a handle that is no live
// window of this process.
bool UnregisterWindow(WindowHandle window);

// A live window of the class, whatever its caption: one of this process first, else
// another program's. 0 when there is none (ERROR_FILE_NOT_FOUND) or the per-user folder
// is refused (ERROR_ACCESS_DENIED). Asking again while that window lives gives the same
// handle; once it has gone, a new one.
WindowHandle FindWindow(const std::string& className);

// True while the handle names a window of this process or a connection to another
// program's window that has not gone yet.
bool IsWindow(WindowHandle window);

// The caption a window of this process was registered with; empty for any other handle.
std::string WindowCaption(WindowHandle window);

// The main window of this process (see above), 0 when it has none. It receives the
// notifications that name no window, such as the end of a mail.
WindowHandle MainWindow();
// Marks a window of this process as the main window; false for any other handle.
bool SetMainWindow(WindowHandle window);

// Sends synchronously and waits up to timeoutMs for the target's handler (a window of
// this process is handled inside the call). True with the handler's result; false with
// ERROR_TIMEOUT, or ERROR_INVALID_WINDOW_HANDLE at once for a window that is gone.
bool SendMessageTimeout(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam,
                        uint32_t timeoutMs, int32_t& result);
// The same with kDefaultSendTimeoutMs; 0 when the send failed (GetLastError tells).
int32_t SendMessage(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam);

// Queues a message and returns at once. False with ERROR_NOT_ENOUGH_QUOTA when the
// target's queue is full, ERROR_INVALID_WINDOW_HANDLE when it is gone (the message is
// dropped).
bool PostMessage(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam);

// From any thread, to a window of this process: queued whatever the queue holds, and
// handled on the window thread after this call has returned. False (dropped) only
// when the handle is no live window of this process.
bool PostFromThread(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam);

// The dispatcher without Qt. Waits up to timeoutMs (0: not at all; 0xFFFFFFFF: until
// something comes) for messages to this process's windows, then handles what has come:
// synchronous sends at once, then the posts queued before the call. Answers the number
// of messages handled, or -1 when this process cannot wait for messages (GetLastError).
int DispatchMessages(uint32_t timeoutMs);

// A descriptor that is readable while DispatchMessages has work, for an event loop to
// watch (the Qt delivery does); -1 when it cannot be made. It stays owned by the layer.
int MessageEventHandle();

} // namespace wd::platform
