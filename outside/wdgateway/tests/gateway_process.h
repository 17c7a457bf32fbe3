#pragma once
// Starts the staged wdgateway beside a test and stops it by process id.
#include <string>
#include <sys/types.h>
#include <vector>

namespace wd::test {

class GatewayProcess {
public:
    // Runs build/stage/wdgateway with the arguments; a serving gateway is waited for
    // until its window is registered (it says "ready"). It reaches the windows of this
    // process's per-user folder (the test's XDG_RUNTIME_DIR).
    explicit GatewayProcess(const std::vector<std::string>& args, bool serving = true);
    ~GatewayProcess();
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;
    bool Ready() const { return ready_; }
    pid_t Pid() const { return pid_; }
    // Waits for a one-shot run to end: its exit code, or -1.
    int Wait();

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace wd::test
