/*
 * Tests how programs are found, started, waited on and given their command lines through the
 * Windows-style process calls. MakeTool writes a shell script that appends each remaining argument
 * to a file and exits with a chosen code. A test can therefore see exactly which arguments reached
 * the child and which exit code came back.
 */
#include "platform_test.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/process.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace wd::platform {
namespace {

// A tiny program: writes its arguments, one a line, to the file given first, and
// ends with the code given second.
fs::path MakeTool(const fs::path& file) {
    // $1 is the output file and $2 the exit code. After "shift 2", each other argument is printed
    // on a line of its own. Quoting "$a" keeps blanks and shell characters as they are.
    wd::test::WriteFile(file, "#!/bin/sh\nout=$1; code=$2; shift 2\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                              "exit $code\n");
    // owner_all includes execute, so the script can be run.
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

TEST(Process, ArgumentsReachTheProgramUntouched) {
    wd::test::TempDir dir;
    MakeTool(dir / "tool");
    std::string out = (dir / "out.txt").string();
    // The Windows form with "TOOL.EXE" must still find the script named "tool".
    std::string program = ToWindowsPath((dir / "TOOL.EXE").string());
    // The output file and the exit code 3 are taken by the script. The four arguments after them
    // contain a blank, "$", ";" and quotes, and must arrive without shell expansion.
    EXPECT_EQ(RunProcess({program, out, "3", "a b", "$HOME", "; rm -rf /", "\"q\""}), 3);
    EXPECT_EQ(wd::test::ReadFile(out), "a b\n$HOME\n; rm -rf /\n\"q\"\n");
}

TEST(Process, FindsProgramsTheWindowsWay) {
    wd::test::TempDir dir;
    MakeTool(dir / "tool");
    MakeTool(dir / "both");
    MakeTool(dir / "both.EXE");
    // Host paths keep the case of the name but drop a ".EXE" or ".exe" suffix. Windows paths fold
    // case, and prefer "both.EXE" when it exists beside "both". Other extensions, a bare ".EXE"
    // and an empty name find nothing.
    const struct {
        std::string program;
        std::string host; // empty: not found
    } cases[] = {
        {(dir / "tool").string(), (dir / "tool").string()},
        {(dir / "tool.EXE").string(), (dir / "tool").string()},
        {(dir / "TOOL.EXE").string(), ""}, // host paths keep their case
        {ToWindowsPath((dir / "tool.exe").string()), (dir / "tool").string()},
        {ToWindowsPath((dir / "both.exe").string()), (dir / "both.EXE").string()},
        {(dir / "both.exe").string(), (dir / "both").string()}, // host paths keep case
        {(dir / "none.EXE").string(), ""},
        {(dir / "tool.com").string(), ""},
        {"true.EXE", FindProgram("true")},
        {".EXE", ""},
        {"", ""},
    };
    // This comes first because the "true.EXE" case compares against FindProgram("true"). If that
    // were empty, the case would pass on two empty strings.
    ASSERT_FALSE(FindProgram("true").empty());
    for (const auto& c : cases)
        EXPECT_EQ(FindProgram(c.program), c.host) << c.program;
}

// A bare name that exists only in the current folder must not be found.
TEST(Process, NeverFromTheCurrentFolder) {
    wd::test::TempDir dir;
    MakeTool(dir / "only-here");
    fs::path old = fs::current_path();
    fs::current_path(dir.path());
    std::string found = FindProgram("only-here");
    fs::current_path(old);
    EXPECT_EQ(found, "");
}

TEST(Process, StartFailuresAndWaits) {
    EXPECT_EQ(StartProcess({"/nonexistent/program"}), -1);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // An empty argument list cannot start anything.
    EXPECT_EQ(StartProcess({}), -1);
    EXPECT_EQ(RunProcess({"/nonexistent/program"}), -1);

    ProcessId pid = StartProcess({"sleep.EXE", "5"});
    ASSERT_GT(pid, 0);
    uint32_t code = 0;
    // A zero timeout on a running process returns false with ERROR_WAIT_TIMEOUT.
    EXPECT_FALSE(WaitProcess(pid, 0, code));
    EXPECT_EQ(GetLastError(), ERROR_WAIT_TIMEOUT);
    kill(pid, SIGKILL);
    EXPECT_TRUE(WaitProcess(pid, INFINITE_WAIT, code));
    // A killed process reports 128 plus the signal number, which is 137 for SIGKILL.
    EXPECT_EQ(code, 128u + SIGKILL);
    // Once the first wait has collected the process, its id is no longer waitable.
    EXPECT_FALSE(WaitProcess(pid, INFINITE_WAIT, code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Process, CommandLinesSplitLikeTheWindowsRunTime) {
    // These cases follow the Windows run-time rules. Backslashes count only before a quote. Two
    // backslashes before a quote give one backslash, and the quote then delimits. A backslash
    // before a quote gives a literal quote. "" makes an empty argument, and a trailing backslash
    // stays.
    const struct {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"xdg-open.EXE http://example.com/", {"xdg-open.EXE", "http://example.com/"}},
        {"\"C:\\Program Files\\b.exe\" \"%1\"", {"C:\\Program Files\\b.exe", "%1"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"a\\\\b \\\"c", {"a\\\\b", "\"c"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"\"\" x", {"", "x"}},
        {"trailing\\", {"trailing\\"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(Process, WinExecStartsARegisteredStyleCommand) {
    wd::test::TempDir dir;
    MakeTool(dir / "opener");
    // A pipe: reading it waits for the detached program without polling.
    std::string out = (dir / "out.fifo").string();
    // The output is a FIFO, so ReadFile blocks until the detached opener has written its line and
    // closed it.
    ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
    // The program path is quoted the way a registered open command quotes it, followed by the
    // FIFO, exit code 0 and the URL.
    std::string command = "\"" + ToWindowsPath((dir / "opener.EXE").string()) + "\" " + out +
                          " 0 https://example.com/";
    // A program that cannot be found makes WinExec return false.
    EXPECT_FALSE(WinExec("nonexistent-program.EXE x"));
    ASSERT_TRUE(WinExec(command));
    EXPECT_EQ(wd::test::ReadFile(out), "https://example.com/\n");
}

} // namespace
} // namespace wd::platform
