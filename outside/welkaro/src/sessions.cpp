#include "sessions.h"

#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "exports.h"
#include "notify.h"

namespace wd::outside::welkaro {

void Session::Notify(uint32_t code, int32_t value) {
    std::lock_guard lock(mutex_);
    if (!ended_)
        PostNotify(window_, code, value);
}

bool Session::Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool Session::Sleep(std::chrono::milliseconds ms) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, ms, [this] { return ended_; });
}

void Session::SetWaker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

void Session::End() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    if (waker_)
        waker_();
    wake_.notify_all();
}

class SessionTable {
public:
    NetHandle Start(NetWindow window, SessionWork work) {
        auto session = std::make_unique<Session>(window);
        Session* s = session.get();
        std::lock_guard lock(mutex_);
        const NetHandle handle = FreeHandle();
        try {
            s->thread_ = std::thread([s, work = std::move(work)] {
                const NetResult result = work(*s);
                s->Notify(NET_DONE, result);
            });
        } catch (const std::system_error&) {
            return 0;
        }
        sessions_.emplace(handle, std::move(session));
        return handle;
    }

    void End(NetHandle handle) {
        std::unique_ptr<Session> session;
        {
            std::lock_guard lock(mutex_);
            auto it = sessions_.find(handle);
            if (it == sessions_.end())
                return;
            session = std::move(it->second);
            sessions_.erase(it);
        }
        Finish(*session);
    }

    void EndAll() {
        std::map<NetHandle, std::unique_ptr<Session>> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(sessions_);
        }
        for (auto& [handle, session] : all)
            session->End();
        for (auto& [handle, session] : all)
            Finish(*session);
    }

private:
    static void Finish(Session& s) {
        s.End();
        if (s.thread_.joinable())
            s.thread_.join();
    }

    // Handles count up from 1, skip 0 when they wrap and never name a live session.
    NetHandle FreeHandle() {
        do
            ++next_;
        while (next_ == 0 || sessions_.contains(next_));
        return next_;
    }

    std::mutex mutex_;
    std::map<NetHandle, std::unique_ptr<Session>> sessions_;
    NetHandle next_ = 0;
};

namespace {

// Never destroyed: a program may end with sessions still running, and the table must
// outlive every thread that the process's end waits for.
SessionTable& Table() {
    static auto* table = new SessionTable;
    return *table;
}

} // namespace

NetHandle StartSession(NetWindow window, SessionWork work) {
    return Table().Start(window, std::move(work));
}

void EndSession(NetHandle handle) {
    Table().End(handle);
}

void EndAllSessions() {
    Table().EndAll();
}

} // namespace wd::outside::welkaro

// The library stays mapped after its last free (-z nodelete), so the detach is the
// moment its threads must end, and the process's end the last.
WELKARO_EXPORT void WdModuleDetach(void) {
    wd::outside::welkaro::EndAllSessions();
}

__attribute__((destructor)) static void EndAtExit() {
    wd::outside::welkaro::EndAllSessions();
}
