#pragma once
// Pelroam.exe of a private product folder, run in the background for one test: offscreen,
// timers at a hundredth, a window script and its log, a dialog script (none given: every
// box answered as by nobody), the dialog and help logs in a folder of its own; stopped by
// its process id when the object goes. As another user (only root may start it so) it
// gets a home and per-user folders of that user's.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "staged_service.h"
#include "test_env.h"

namespace wd::test {

class MonitorProcess {
public:
    enum class User { Same, Other }; // Other: the user "nobody" (other_user.h)

    MonitorProcess(const std::filesystem::path& folder, const std::vector<std::string>& steps,
                   const std::map<std::string, std::string>& env = {}, User user = User::Same);

    // Waits up to timeoutMs until Count lines of the window log begin with Prefix.
    bool WaitForLog(const std::string& prefix, int count = 1, int timeoutMs = 15000) const;
    std::vector<std::string> WindowLog() const;
    std::vector<std::string> DialogLog() const;
    std::vector<std::string> HelpLog() const;
    // Waits for the program to end by itself: its exit status.
    int Wait() { return process_.Wait(); }

private:
    TempDir own_; // the script and the logs; another user's home
    StagedService process_;
};

} // namespace wd::test
