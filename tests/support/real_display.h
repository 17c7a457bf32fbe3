#pragma once
// A real X server for the tests that meet a program as a user does: Xvfb on a display
// number it picks itself (no window manager), stopped by its process id. The program
// runs on it with the xcb platform and without the test hooks (no dialog script, no
// window script), and the test finds its windows and clicks and types with xdotool.
// Every wait is bounded.
//
//   if (!wd::test::RealDisplayToolsInstalled())
//       WD_SKIP_FOR_MISSING_TOOL() << "Xvfb and xdotool are not installed";
//   wd::test::RealDisplay display;
//   ASSERT_TRUE(display.Ready()) << display.Problem();
//   wd::test::DisplayProgram program(display, {(folder / "Pelroam.exe").string()});
//   const auto main = display.WaitForWindow(program.Pid(), "Orvel Protect Gateway 1.5");
//   display.Click(main, 290, 18);
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "test_env.h"

namespace wd::test {

// How long a test waits for a window, a file or a program's end before it fails.
inline constexpr int kDisplayWaitMs = 8000;

// True when Xvfb, xdotool and xprop are there.
bool RealDisplayToolsInstalled();

using XWindow = unsigned long; // 0: none

// How a window's title is matched.
enum class Title { Whole, Start };
// Which windows match: any, or only dialogs (the type a box or a modal window has).
enum class Kind { Any, Dialog };

class RealDisplay {
public:
    RealDisplay();
    ~RealDisplay();
    RealDisplay(const RealDisplay&) = delete;
    RealDisplay& operator=(const RealDisplay&) = delete;

    bool Ready() const { return !name_.empty(); }
    // What went wrong when it is not ready.
    std::string Problem() const;
    const std::string& Name() const { return name_; } // ":N"

    // A shown top-level window of the process with this title and kind, waited for; 0
    // when none came in time.
    XWindow WaitForWindow(pid_t pid, const std::string& title, Title how = Title::Whole,
                          Kind kind = Kind::Any, int timeoutMs = kDisplayWaitMs) const;
    // True once the process's window is no longer shown.
    bool WaitUntilGone(pid_t pid, XWindow window, int timeoutMs = kDisplayWaitMs) const;
    // The titles of the process's shown windows, for a failure's message.
    std::vector<std::string> Titles(pid_t pid) const;

    // A left click at X, Y inside the window, with the real pointer.
    bool Click(XWindow window, int x, int y) const;
    // Gives the window the keyboard focus and presses Keys there ("Return", "alt+y").
    bool Key(XWindow window, const std::string& keys) const;

private:
    std::vector<XWindow> ShownWindows(pid_t pid) const;
    std::string TitleOf(XWindow window) const;
    bool IsDialog(XWindow window) const;
    // Runs a tool of the X server (xdotool, xprop) with Args on this display: its exit
    // code and standard output.
    int Tool(const char* tool, const std::vector<std::string>& args,
             std::string* out = nullptr) const;

    TempDir dir_;
    pid_t pid_ = -1;
    std::string name_;
};

// A program started on the display from an argument vector, with Env set over the test's
// environment; stopped by its process id when the object goes.
class DisplayProgram {
public:
    DisplayProgram(const RealDisplay& display, const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env = {});
    ~DisplayProgram();
    DisplayProgram(const DisplayProgram&) = delete;
    DisplayProgram& operator=(const DisplayProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit status once the program has ended by itself; nothing while it still runs
    // after timeoutMs.
    std::optional<int> WaitForExit(int timeoutMs = kDisplayWaitMs);
    // The test hooks' variables the running program was given (none is the point).
    std::vector<std::string> HooksGiven() const;

private:
    pid_t pid_ = -1;
};

} // namespace wd::test
