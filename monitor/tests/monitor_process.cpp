#include "monitor_process.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "test_env.h"

namespace wd::test {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Writes the window script and names the files the program reads and writes.
std::map<std::string, std::string> Prepare(const fs::path& folder, const Lines& steps,
                                           std::map<std::string, std::string> env) {
    std::string script;
    for (const std::string& step : steps)
        script += step + "\n";
    WriteFile(folder / "steps.txt", script);
    // Boxes a test gives no answers for are answered as by nobody: they never block.
    if (!env.contains("WD_DIALOG_SCRIPT"))
        WriteFile(folder / "no-answers.txt", "");
    env.insert({{"QT_QPA_PLATFORM", "offscreen"},
                {"WD_DIALOG_SCRIPT", (folder / "no-answers.txt").string()},
                {"WD_TIMER_SCALE", "0.01"},
                {"WD_WINDOW_SCRIPT", (folder / "steps.txt").string()},
                {"WD_WINDOW_LOG", (folder / "windows.log").string()},
                {"WD_DIALOG_LOG", (folder / "dialogs.log").string()},
                {"WD_HELP_LOG", (folder / "help.log").string()}});
    return env;
}

} // namespace

MonitorProcess::MonitorProcess(const fs::path& folder, const Lines& steps,
                               const std::map<std::string, std::string>& env)
    : folder_(folder),
      process_((folder / "Pelroam.exe").string(), {}, false, Prepare(folder, steps, env)) {}

bool MonitorProcess::WaitForLog(const std::string& prefix, int count, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        const Lines log = WindowLog();
        if (std::count_if(log.begin(), log.end(), [&](const std::string& line) {
                return line.rfind(prefix, 0) == 0;
            }) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

Lines MonitorProcess::WindowLog() const {
    return ReadLines(folder_ / "windows.log");
}

Lines MonitorProcess::DialogLog() const {
    return ReadLines(folder_ / "dialogs.log");
}

Lines MonitorProcess::HelpLog() const {
    return ReadLines(folder_ / "help.log");
}

} // namespace wd::test
