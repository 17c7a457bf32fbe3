#pragma once
// Starts the staged protection service for one test and stops it by process id.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace wd::test {

class RtpdProcess {
public:
    // Runs build/stage/wdrtpd with the given arguments and waits until it listens.
    // Its sockets are in this process's per-user folder (the test's XDG_RUNTIME_DIR).
    explicit RtpdProcess(const std::vector<std::string>& args);
    ~RtpdProcess();
    RtpdProcess(const RtpdProcess&) = delete;
    RtpdProcess& operator=(const RtpdProcess&) = delete;
    bool Ready() const { return ready_; }
    // Ends it with SIGTERM; the exit status, or -1.
    int Stop();

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace wd::test
