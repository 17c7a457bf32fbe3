// The library's test variants: what the programs' tests stand on.
#include <gtest/gtest.h>

#include "test_env.h"
#include "wd/outside/welkaro.h"
#include "wd/platform/drives.h"
#include "wd/platform/module.h"
#include "wdnet_run.h"

namespace fs = std::filesystem;
using namespace wd::outside;
using wd::platform::ToWindowsPath;

namespace wd::test {
namespace {

fs::path Variant(const char* name) {
    return TestBuildDir() / "variants" / name / "WELKARO.DLL";
}

TEST(Variants, ExportsOfEachLibrary) {
    const struct {
        fs::path file;
        bool mail;
    } cases[] = {
        {StageDir() / "WELKARO.DLL", true},
        {Variant("no_mail"), false},
        {Variant("script"), true},
    };
    for (const auto& c : cases) {
        auto* module = wd::platform::LoadLibrary(c.file.string());
        ASSERT_NE(module, nullptr) << c.file;
        EXPECT_NE(wd::platform::GetProcAddress(module, kGetFileBeginName), nullptr);
        EXPECT_NE(wd::platform::GetProcAddress(module, kGetFileEndName), nullptr);
        // Only the mail export differs between variants; the no_mail build leaves it out.
        EXPECT_EQ(wd::platform::GetProcAddress(module, kWelkaroSendMailName) != nullptr, c.mail)
            << c.file;
        // Each module is freed before the next is loaded.
        wd::platform::FreeLibrary(module);
    }
}

TEST(ScriptVariant, PlaysLineByLineAndLogsTheCalls) {
    TempDir dir;
    WriteFile(dir / "notice.txt", "scripted notice");
    // One comment line, one line of steps and a line that fails; copy names the file that becomes
    // the download.
    WriteFile(dir / "script.txt", "# notice, then nothing\n"
                                  "progress=37 date=1999-3-7 copy=" +
                                      (dir / "notice.txt").string() +
                                      " done=2\n"
                                      "fail\n");
    // The script and the log are named through the environment and unset after both runs.
    setenv(kScriptVariable, (dir / "script.txt").c_str(), 1);
    setenv(kScriptLogVariable, (dir / "calls.log").c_str(), 1);
    const std::string local = ToWindowsPath(dir / "out.txt");
    const WdnetRun first =
        RunWdnet({"--library", Variant("script").string(), "--repeat", "2", "get", "site.example",
                  "upd/notice.txt", local, "--date", "1998-12-24"});
    // This second run starts again at the script's first line and shows every notice it posts.
    const WdnetRun whole = RunWdnet({"--library", Variant("script").string(), "get", "site.example",
                                     "upd/notice.txt", local, "--date", "0-0-0"});
    unsetenv(kScriptVariable);
    unsetenv(kScriptLogVariable);

    // --repeat prints NET_DONE only: the first call plays line 1, the second fails.
    EXPECT_EQ(first.Values(NET_DONE), std::vector<int32_t>{2});
    EXPECT_EQ(first.exitCode, 2);
    // The notices come in the line's order: progress, the date split into year, month and day, and
    // then the done value.
    EXPECT_EQ(whole.notices, (std::vector<Notice>{{NET_PROGRESS, 37},
                                                  {NET_SERVER_YEAR, 1999},
                                                  {NET_SERVER_MONTH, 3},
                                                  {NET_SERVER_DAY, 7},
                                                  {NET_DONE, 2}}));
    EXPECT_EQ(ReadFile(dir / "out.txt"), "scripted notice");

    const auto log = ReadLines(dir / "calls.log");
    ASSERT_GE(log.size(), 3u);
    // The leading blank lets FieldOf find the line's first field like the others, as for log[2]
    // below.
    const std::string begin = " " + log[0];
    EXPECT_EQ(FieldOf(begin, "host"), "site.example");
    EXPECT_EQ(FieldOf(begin, "path"), "upd/notice.txt");
    std::string logged; // the log writes "\" as \x5C
    for (char c : local)
        logged += c == '\\' ? std::string("\\x5C") : std::string(1, c);
    EXPECT_EQ(FieldOf(begin, "local"), logged);
    EXPECT_EQ(FieldOf(begin, "date"), "1998-12-24");
    // --date gives the dated value 0.
    EXPECT_EQ(FieldOf(begin, "dated"), "0");
    EXPECT_NE(FieldOf(begin, "handle"), "0");
    // The second log line records the GetFileEnd of the first call.
    EXPECT_EQ(log[1].rfind("GetFileEnd handle=", 0), 0u);
    // The second call played the fail line, so its GetFileBegin returned handle 0.
    EXPECT_EQ(FieldOf(" " + log[2], "handle"), "0");
}

// GetFileEnd while a scripted call waits: nothing follows, not even NET_DONE.
TEST(ScriptVariant, EndWhileWaitingPostsNothingMore) {
    TempDir dir;
    // The wait names a file that is never created, so the script blocks before done.
    WriteFile(dir / "script.txt", "progress=50 wait=" + (dir / "never").string() + " done=0\n");
    setenv(kScriptVariable, (dir / "script.txt").c_str(), 1);
    // The mail export plays the same script, and --end-at ends the call while it waits.
    const WdnetRun run = RunWdnet({"--library", Variant("script").string(), "--end-at", "50",
                                   "mail", "127.0.0.1", "<OVPG>", "a@x.example", "Virus!", "x"});
    unsetenv(kScriptVariable);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // Only the progress before the wait was posted; NET_DONE never came.
    EXPECT_EQ(run.notices, (std::vector<Notice>{{NET_PROGRESS, 50}}));
    EXPECT_TRUE(run.afterEnded.empty());
    EXPECT_LT(run.endedMs, 500);
}

} // namespace
} // namespace wd::test
