/*
 * Starts Xvfb and learns its display number through a pipe, then drives the display only by
 * running xdotool and xprop, whose output lands in the object's scratch folder. Window waits poll
 * those tools until a match or a deadline. DisplayProgram spawns the program under test with a
 * cut-down environment. Both Xvfb and the program end through the shared Stop: SIGTERM, a bounded
 * wait, then SIGKILL.
 */
#include "real_display.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace wd::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr const char* kXprop = "/usr/bin/xprop";
// The pause between polls of a process or a window search; an 8000 ms wait sleeps at most about
// 320 times.
constexpr int kPollMs = 25;
// How long a process stopped with SIGTERM gets before SIGKILL.
constexpr int kStopMs = 3000;

// What a program run as a user has: no test hooks, no timers made short, the display
// and its platform given by the test.
constexpr const char* kDropped[] = {
    "WD_DIALOG_SCRIPT", "WD_WINDOW_SCRIPT", "WD_WINDOW_LOG", "WD_WINDOW_DEADLINE",
    "WD_TIMER_SCALE",   "QT_QPA_PLATFORM",  "DISPLAY",       "WAYLAND_DISPLAY"};
// The part of kDropped that HooksGiven looks for in a running program's environment.
constexpr const char* kHooks[] = {"WD_DIALOG_SCRIPT", "WD_WINDOW_SCRIPT"};

// The pointers point into strings, which must outlive them and must not be resized; the trailing
// null ends the vector as posix_spawn expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The process's exit status once it has ended, waiting up to timeoutMs.
std::optional<int> Reap(pid_t pid, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Any waitpid error other than an interruption, such as a process that is not a child,
        // answers -1 at once.
        if (ended < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!Reap(pid, kStopMs)) {
        kill(pid, SIGKILL);
        Reap(pid, kStopMs);
    }
}

template <class Check> bool PollUntil(int timeoutMs, Check check) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (check())
            return true;
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

} // namespace

bool RealDisplayToolsInstalled() {
    return access(kXvfb, X_OK) == 0 && access(kXdotool, X_OK) == 0 && access(kXprop, X_OK) == 0;
}

RealDisplay::RealDisplay() {
    // Xvfb writes the number of the display it found free to the descriptor of
    // -displayfd once it accepts clients.
    int ready[2];
    // O_CLOEXEC keeps both ends out of other children, and the dup2 onto 3 gives Xvfb a copy
    // without that flag. If pipe2 fails, the object stays not ready with pid_ -1, and Problem says
    // that Xvfb did not start.
    if (pipe2(ready, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> args{kXvfb, "-displayfd",  "3",         "-screen",
                                  "0",   "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv = Pointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    // Xvfb's standard output is discarded and its errors go to xvfb.log, which Problem shows.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "xvfb.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, kXvfb, &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that, if Xvfb exits, the pipe reports its end and the
    // loop stops instead of waiting out kDisplayWaitMs.
    close(ready[1]);
    std::string said;
    const auto until = Clock::now() + std::chrono::milliseconds(kDisplayWaitMs);
    // Reads until a newline, the end of the pipe, or kDisplayWaitMs in all; each poll gets only
    // the time that is left.
    while (pid_ > 0 && said.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{ready[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0)
            break;
        char buf[32];
        const ssize_t n = read(ready[0], buf, sizeof buf);
        if (n <= 0)
            break;
        said.append(buf, std::size_t(n));
    }
    close(ready[0]);
    // An answer is taken only if it is digits ending in a newline: "1\n" gives the name ":1".
    if (said.find('\n') != std::string::npos &&
        said.find_first_not_of("0123456789\n") == std::string::npos)
        name_ = ":" + said.substr(0, said.find('\n'));
}

RealDisplay::~RealDisplay() {
    Stop(pid_);
}

std::string RealDisplay::Problem() const {
    // A spawned Xvfb that gave no number is explained by its own log.
    return pid_ <= 0 ? std::string("Xvfb did not start")
                     : "Xvfb named no display in time: " + ReadFile(dir_ / "xvfb.log");
}

int RealDisplay::Tool(const char* tool, const std::vector<std::string>& args,
                      std::string* out) const {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path said = dir_ / "tool.out";
    // Standard error is dropped and each run may take up to 10 seconds; every call overwrites the
    // same tool.out, which is read right after the run.
    const int code = RunProgram(argv, {.outFile = said,
                                       .errFile = "/dev/null",
                                       .env = {{"DISPLAY", name_}},
                                       .timeLimitSeconds = 10});
    if (out)
        *out = ReadFile(said);
    return code;
}

std::vector<XWindow> RealDisplay::ShownWindows(pid_t pid) const {
    std::string said;
    std::vector<XWindow> windows;
    // Exit code 1: no such window.
    if (Tool(kXdotool, {"search", "--onlyvisible", "--pid", std::to_string(pid)}, &said) != 0)
        return windows;
    std::istringstream in(said);
    // xdotool prints one decimal window id per line; reading stops at the first text that is not a
    // number.
    for (XWindow w; in >> w;)
        windows.push_back(w);
    return windows;
}

std::string RealDisplay::TitleOf(XWindow window) const {
    std::string said;
    if (Tool(kXdotool, {"getwindowname", std::to_string(window)}, &said) != 0)
        return {};
    // The trailing newline that xdotool prints is dropped so that titles compare exactly.
    if (!said.empty() && said.back() == '\n')
        said.pop_back();
    return said;
}

bool RealDisplay::IsDialog(XWindow window) const {
    std::string said;
    return Tool(kXprop, {"-id", std::to_string(window), "_NET_WM_WINDOW_TYPE"}, &said) == 0 &&
           said.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos;
}

XWindow RealDisplay::WaitForWindow(pid_t pid, const std::string& title, Title how, Kind kind,
                                   int timeoutMs) const {
    XWindow found = 0;
    PollUntil(timeoutMs, [&] {
        for (XWindow w : ShownWindows(pid)) {
            const std::string t = TitleOf(w);
            // Title::Start matches a prefix: rfind at position 0 finds title only at the start of
            // t.
            if ((how == Title::Whole ? t == title : t.rfind(title, 0) == 0) &&
                (kind == Kind::Any || IsDialog(w))) {
                found = w;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool RealDisplay::WaitUntilGone(pid_t pid, XWindow window, int timeoutMs) const {
    return PollUntil(timeoutMs, [&] {
        const std::vector<XWindow> shown = ShownWindows(pid);
        // A failed search gives an empty list, which also counts as gone.
        return std::find(shown.begin(), shown.end(), window) == shown.end();
    });
}

std::vector<std::string> RealDisplay::Titles(pid_t pid) const {
    std::vector<std::string> titles;
    for (XWindow w : ShownWindows(pid))
        titles.push_back(TitleOf(w));
    return titles;
}

bool RealDisplay::Click(XWindow window, int x, int y) const {
    // --sync makes xdotool wait until the pointer has moved before it clicks button 1.
    return Tool(kXdotool, {"mousemove", "--sync", "--window", std::to_string(window),
                           std::to_string(x), std::to_string(y), "click", "1"}) == 0;
}

bool RealDisplay::Key(XWindow window, const std::string& keys) const {
    return Tool(kXdotool, {"windowfocus", "--sync", std::to_string(window), "key", keys}) == 0;
}

DisplayProgram::DisplayProgram(const RealDisplay& display, const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& env) {
    // With no argument vector or no display, the object keeps pid_ -1, and WaitForExit answers -1.
    if (argv.empty() || !display.Ready())
        return;
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        // Names the caller sets are dropped here and added back below with the caller's values.
        bool dropped = env.contains(name);
        for (const char* d : kDropped)
            dropped = dropped || name == d;
        if (!dropped)
            vars.push_back(var);
    }
    vars.push_back("DISPLAY=" + display.Name());
    vars.push_back("QT_QPA_PLATFORM=xcb");
    for (const auto& [name, value] : env)
        vars.push_back(name + "=" + value);
    std::vector<std::string> args = argv;
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(vars);
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    if (posix_spawn(&pid_, argp[0], nullptr, nullptr, argp.data(), envp.data()) != 0)
        pid_ = -1;
}

DisplayProgram::~DisplayProgram() {
    Stop(pid_);
}

std::optional<int> DisplayProgram::WaitForExit(int timeoutMs) {
    if (pid_ <= 0)
        return -1;
    const std::optional<int> status = Reap(pid_, timeoutMs);
    // Once the process is reaped its id is forgotten, so the destructor does not signal an id that
    // may have been reused.
    if (status)
        pid_ = -1;
    return status;
}

std::vector<std::string> DisplayProgram::HooksGiven() const {
    std::vector<std::string> given;
    // /proc/<pid>/environ holds the environment the program started with, each entry ended by a
    // null byte.
    const std::string environment = ReadFile("/proc/" + std::to_string(pid_) + "/environ");
    std::istringstream in(environment);
    for (std::string var; std::getline(in, var, '\0');)
        for (const char* hook : kHooks)
            if (var.rfind(std::string(hook) + "=", 0) == 0)
                given.push_back(var);
    return given;
}

} // namespace wd::test
