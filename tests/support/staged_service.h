#pragma once
// A program of the product folder that runs beside a test as a service (wdrtpd,
// wdgateway): started from an argument vector, ready once it has written the line
// "ready", stopped by its process id when the object goes. It reaches this process's
// per-user folder (the test's XDG_RUNTIME_DIR).
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace wd::test {

class StagedService {
public:
    // Runs build/stage/<program> (a program given by its absolute path: that one) with
    // the arguments and Env set over this process's environment. With waitReady it waits
    // until the program says "ready" (a program that fails ends before); else it is ready
    // at once.
    StagedService(const std::string& program, const std::vector<std::string>& args,
                  bool waitReady = true, const std::map<std::string, std::string>& env = {});
    ~StagedService();
    StagedService(const StagedService&) = delete;
    StagedService& operator=(const StagedService&) = delete;
    bool Ready() const { return ready_; }
    pid_t Pid() const { return pid_; }
    // Ends it with SIGTERM; the exit status, or -1.
    int Stop();
    // Waits until it ends by itself; the exit status, or -1.
    int Wait();

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace wd::test
