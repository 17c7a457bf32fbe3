/*
 * Tests process-wide settings read from environment variables and the Windows form of the command
 * line. Each test sets or unsets its variable for every case and unsets it at the end, so later
 * tests see the default. Debug output is checked through a sink file in a temporary folder.
 */
#include "wd/platform/debug_sink.h"
#include "wd/platform/drives.h"
#include "wd/platform/module.h"
#include "wd/platform/system.h"
#include "wd/platform/timer.h"

#include "test_env.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace wd::platform {
namespace {

TEST(System, PlatformIdIsNtUnlessATestSaysOtherwise) {
    // Unset or empty means NT. A number is taken as given, even 7, which is none of the named ids.
    // Text that is not a number, such as "nt", yields 0xFFFFFFFF.
    const struct {
        const char* env; // null: unset
        uint32_t id;
    } cases[] = {
        {nullptr, VER_PLATFORM_WIN32_NT},
        {"", VER_PLATFORM_WIN32_NT},
        {"0", VER_PLATFORM_WIN32s},
        {"1", VER_PLATFORM_WIN32_WINDOWS},
        {"2", VER_PLATFORM_WIN32_NT},
        {"7", 7},
        {"nt", 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        if (c.env)
            setenv("WD_PLATFORM_ID", c.env, 1);
        else
            unsetenv("WD_PLATFORM_ID");
        EXPECT_EQ(PlatformId(), c.id) << (c.env ? c.env : "unset");
    }
    unsetenv("WD_PLATFORM_ID");
}

TEST(System, CommandLineInWindowsForm) {
    // Arguments with a blank and empty arguments are quoted. A /NAME=value switch is left unquoted
    // even when its value holds a blank.
    EXPECT_EQ(FormatCommandLine("Z:\\app\\wdfw.exe", {"/MSG=HEB", "two words", "", "/NOAVI"}),
              "Z:\\app\\wdfw.exe /MSG=HEB \"two words\" \"\" /NOAVI");
    EXPECT_EQ(FormatCommandLine("Z:\\app\\wdfw.exe", {"/CONFIGFILE=Z:\\tmp\\sp ace\\x.cfg"}),
              "Z:\\app\\wdfw.exe /CONFIGFILE=Z:\\tmp\\sp ace\\x.cfg")
        << "a switch value with a blank arrives as typed";
    // With no arguments, a program path holding a blank is quoted.
    EXPECT_EQ(FormatCommandLine("C:\\Program Files\\x.exe", {}), "\"C:\\Program Files\\x.exe\"");
    std::string line = CommandLine();
    // The live command line starts with the program's name in Windows form, as ToWindowsPath gives
    // it for ProgramPath.
    EXPECT_EQ(line.substr(0, ProgramFileName().size()), ProgramFileName());
    EXPECT_EQ(ProgramFileName(), ToWindowsPath(ProgramPath()));
}

TEST(System, TimerScale) {
    // 1000 × 0.01 = 10 and 20000 × 0.01 = 200. 10 × 0.001 = 0.01 still gives 1, while 0 stays 0.
    // Text that is not a number, or a negative factor, leaves times unscaled. 1000 × 1e12 is
    // capped at 0xFFFFFFFF.
    const struct {
        const char* env;
        uint32_t in;
        uint32_t out;
    } cases[] = {
        {nullptr, 1000, 1000}, {"0.01", 1000, 10}, {"0.01", 20000, 200},
        {"0.001", 10, 1},      {"0.01", 0, 0},     {"abc", 1000, 1000},
        {"-1", 1000, 1000},    {"2", 1000, 2000},  {"1e12", 1000, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        if (c.env)
            setenv("WD_TIMER_SCALE", c.env, 1);
        else
            unsetenv("WD_TIMER_SCALE");
        EXPECT_EQ(ScaledMs(c.in), c.out) << (c.env ? c.env : "unset") << " " << c.in;
    }
    unsetenv("WD_TIMER_SCALE");
}

TEST(System, DebugOutputGoesToTheSinkOrNowhere) {
    wd::test::TempDir dir;
    unsetenv("WD_DEBUG_SINK");
    // With no sink set, output is dropped and never reaches the file set afterwards.
    OutputDebugString("lost\r\n");
    setenv("WD_DEBUG_SINK", (dir / "sink.txt").c_str(), 1);
    OutputDebugString("one");
    OutputDebugString("\r\n");
    OutputDebugString("two\r\n");
    unsetenv("WD_DEBUG_SINK");
    // The pieces are appended in order, with no separator added between calls.
    EXPECT_EQ(wd::test::ReadFile(dir / "sink.txt"), "one\r\ntwo\r\n");
}

} // namespace
} // namespace wd::platform
