/*
 * Starts Pelroam.exe for one test and reads back the logs it writes. The constructor's initializer
 * runs Prepare, which writes the window script and fills in the environment, before StagedService
 * starts the program directly or, for the other user, through setpriv. All the files live in own_,
 * a temp folder the object holds; WaitForLog polls the window log, and the three readers return a
 * log's current lines.
 */
#include "monitor_process.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "other_user.h"
#include "test_env.h"

namespace wd::test {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Writes the window script, names the files the program reads and writes, and for another
// user makes its folders.
std::map<std::string, std::string> Prepare(const fs::path& own, const Lines& steps,
                                           std::map<std::string, std::string> env,
                                           MonitorProcess::User user) {
    std::string script;
    for (const std::string& step : steps)
        script += step + "\n";
    WriteFile(own / "steps.txt", script);
    // Boxes a test gives no answers for are answered as by nobody: they never block.
    if (!env.contains("WD_DIALOG_SCRIPT"))
        WriteFile(own / "no-answers.txt", "");
    env.insert({{"QT_QPA_PLATFORM", "offscreen"},
                {"WD_DIALOG_SCRIPT", (own / "no-answers.txt").string()},
                {"WD_TIMER_SCALE", "0.01"},
                {"WD_WINDOW_SCRIPT", (own / "steps.txt").string()},
                {"WD_WINDOW_LOG", (own / "windows.log").string()},
                {"WD_DIALOG_LOG", (own / "dialogs.log").string()},
                {"WD_HELP_LOG", (own / "help.log").string()}});
    // For the other user each per-user folder is made and handed over, the runtime folder is
    // closed to others, and the own folder is opened so that user can write the logs.
    if (user == MonitorProcess::User::Other) {
        const struct {
            const char* name;
            const char* folder;
        } folders[] = {{"HOME", "home"},
                       {"XDG_DATA_HOME", "data"},
                       {"XDG_CONFIG_HOME", "config"},
                       {"XDG_CACHE_HOME", "cache"},
                       {"XDG_RUNTIME_DIR", "run"}};
        for (const auto& f : folders) {
            fs::create_directory(own / f.folder);
            chown((own / f.folder).c_str(), kOtherUid, kOtherGid);
            env[f.name] = (own / f.folder).string();
        }
        chmod((own / "run").c_str(), 0700);
        chmod(own.c_str(), 0755);
        chown(own.c_str(), kOtherUid, kOtherGid);
    }
    return env;
}

std::string Program(const fs::path& folder, MonitorProcess::User user) {
    return user == MonitorProcess::User::Other ? "/usr/bin/setpriv"
                                               : (folder / "Pelroam.exe").string();
}

// setpriv takes over the uid and gid, drops supplementary groups and then runs Pelroam.exe.
Lines Arguments(const fs::path& folder, MonitorProcess::User user) {
    if (user == MonitorProcess::User::Same)
        return {};
    return {"--reuid=" + std::to_string(kOtherUid), "--regid=" + std::to_string(kOtherGid),
            "--clear-groups", (folder / "Pelroam.exe").string()};
}

} // namespace

// own_ comes before process_ in the class, so its folder exists when Prepare writes into it here.
MonitorProcess::MonitorProcess(const fs::path& folder, const Lines& steps,
                               const std::map<std::string, std::string>& env, User user)
    : process_(Program(folder, user), Arguments(folder, user), false,
               Prepare(own_.path(), steps, env, user)) {}

bool MonitorProcess::WaitForLog(const std::string& prefix, int count, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The do-while reads the log at least once even with a zero timeout, then every 20 ms until
    // the deadline.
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
    return ReadLines(own_ / "windows.log");
}

Lines MonitorProcess::DialogLog() const {
    return ReadLines(own_ / "dialogs.log");
}

Lines MonitorProcess::HelpLog() const {
    return ReadLines(own_ / "help.log");
}

} // namespace wd::test
