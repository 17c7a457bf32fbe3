#pragma once
// One thread per transfer or mail. Each session posts its notifications through
// Session::Notify, which goes silent once the session has been ended, so nothing is
// posted after GetFileEnd has returned. The thread's work answers a NetResult, which
// the session posts as its one NET_DONE.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "wd/outside/welkaro.h"

namespace wd::outside::welkaro {

class Session {
public:
    explicit Session(NetWindow window) : window_(window) {}

    // Posts WM_NET_NOTIFY to the session's window unless the session was ended.
    void Notify(uint32_t code, int32_t value);
    bool Ended() const;
    // Waits up to ms; false when the session was ended meanwhile.
    bool Sleep(std::chrono::milliseconds ms);
    // A way to wake a wait the session cannot see (a transfer's poll); called with the
    // session's lock held, so a worker clears it before the thing it wakes goes.
    void SetWaker(std::function<void()> waker);

    // Silences the session and wakes its thread.
    void End();

private:
    friend class SessionTable;
    const NetWindow window_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> waker_;
    bool ended_ = false;
    std::thread thread_;
};

using SessionWork = std::function<NetResult(Session&)>;

// Starts work on a thread of its own; the handle, or 0 when no thread could start.
NetHandle StartSession(NetWindow window, SessionWork work);
// Ends the session and waits for its thread; unknown handles are ignored.
void EndSession(NetHandle handle);
// Ends every session and waits for them (the library's detach and the process's end).
void EndAllSessions();

} // namespace wd::outside::welkaro
