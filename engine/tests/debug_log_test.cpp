// The debug log under its registry key: outputs, levels, backup modes and the header.
#include "debug_log.h"

#include "wd/platform/dialog.h"
#include "wd/platform/module.h"
#include "wd/platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "test_env.h"

namespace wd::engine {
namespace {

namespace fs = std::filesystem;
namespace plat = wd::platform;

// Module path handed to ConfigureDebugLog; no file exists at this path in the tests, so the header
// carries no time for it.
constexpr char kModule[] = "/opt/product/TESSARON.DLL";
// Values are read under this key, whose last part is the module's file name after its last slash,
// as SameFileAsTheProgramLeavesTheDllLinesOut builds it.
constexpr char kKey[] = "software\\Brenholt\\Debug\\TESSARON.DLL";

// One presented dialog, copied out of the request so the test can check it after the presenter has
// returned.
struct Box {
    plat::DialogKind kind;
    std::string title;
    std::string text;
};

class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        // Removing the registry file drops every value an earlier test wrote, so each test sees
        // only the keys it sets itself.
        fs::remove(plat::RegistryFile());
        // Undoes any configuration left by an earlier test, so ConfigureDebugLog or the first
        // DebugPrint configures afresh.
        ResetDebugLog();
        // 14 December 1998, 09:05:07 local time.
        SetDebugLogClock([] {
            std::tm tm{};
            tm.tm_year = 98;
            tm.tm_mon = 11;
            tm.tm_mday = 14;
            tm.tm_hour = 9;
            tm.tm_min = 5;
            tm.tm_sec = 7;
            // With tm_isdst at -1, mktime decides daylight saving itself, so the fixed clock is
            // the given wall-clock time in the local zone; the header's Current Time and the mode
            // 3 backup name both come from it.
            tm.tm_isdst = -1;
            return std::mktime(&tm);
        });
        // The log lives in the test's own temporary directory, so fs::is_empty on that directory
        // shows whether anything was written.
        log = (dir / "x.log").string();
    }
    void TearDown() override {
        // Clock, dialog presenter and sink variable are process-wide, so each is put back before
        // the next test runs.
        ResetDebugLog();
        SetDebugLogClock(nullptr);
        plat::SetDialogPresenter(nullptr);
        unsetenv("WD_DEBUG_SINK");
    }

    void Set(const char* key, const char* name, uint32_t value) {
        plat::HKEY k = 0;
        // ASSERT_EQ in a void helper only returns from the helper; a failed write ends Set, but
        // the test goes on.
        ASSERT_EQ(plat::RegCreateKey(plat::HKEY_LOCAL_MACHINE, key, k), 0u);
        ASSERT_EQ(plat::RegSetDword(k, name, value), 0u);
        plat::RegCloseKey(k);
    }
    void Set(const char* key, const char* name, const std::string& value) {
        plat::HKEY k = 0;
        ASSERT_EQ(plat::RegCreateKey(plat::HKEY_LOCAL_MACHINE, key, k), 0u);
        ASSERT_EQ(plat::RegSetString(k, name, value), 0u);
        plat::RegCloseKey(k);
    }
    // The default backup mode 1 appends to an old log, as BackupModes shows.
    void FileOutput(uint32_t level, int32_t backup = 1) {
        Set(kKey, "DebugFileLevel", level);
        Set(kKey, "DebugFileName", log);
        Set(kKey, "DebugFileBackup", static_cast<uint32_t>(backup));
    }
    std::string Read(const std::string& file) { return test::ReadFile(file); }

    test::TempDir dir;
    std::string log;
};

TEST_F(DebugLog, NothingWithoutTheKey) {
    ConfigureDebugLog(kModule);
    DebugPrint(1, "event");
    // An absent value yields the default passed in, here 7.
    EXPECT_EQ(ReadDebugValue("DebugFileLevel", 7), 7);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(DebugLog, FileLevelWithoutAFileNameWritesNothing) {
    Set(kKey, "DebugFileLevel", 1u);
    std::string sink = (dir / "sink").string();
    // The sink sits in the same directory, so the emptiness check below also shows that nothing
    // went to the debugger output.
    setenv("WD_DEBUG_SINK", sink.c_str(), 1);
    ConfigureDebugLog(kModule);
    DebugPrint(1, "event");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // The level itself was read (1); only the missing file name stops file output.
    EXPECT_EQ(ReadDebugValue("DebugFileLevel", 0), 1);
}

TEST_F(DebugLog, FileGetsTheHeaderAndItsLevel) {
    FileOutput(1);
    ConfigureDebugLog(kModule);
    DebugPrint(1, "first %i", 42);
    DebugPrint(2, "trace");
    std::string text = Read(log);
    // rfind at 0 returning 0 means the text starts with a row of 71 '=' followed by CR LF.
    EXPECT_EQ(text.rfind(std::string(71, '=') + "\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Executable File: " + plat::ProgramPath() + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("Executable File GMT Time: "), std::string::npos);
    EXPECT_NE(text.find("DLL File: /opt/product/TESSARON.DLL\r\n"), std::string::npos);
    EXPECT_EQ(text.find("DLL File GMT Time"), std::string::npos); // no such file here
    EXPECT_NE(text.find("Computer: "), std::string::npos);
    // The header ends with the fixed clock's time without seconds and a blank line; the first
    // logged line follows at once, with %i expanded.
    EXPECT_NE(text.find("Current Time: 1998-12-14  9:05\r\n\r\nfirst 42\r\n"), std::string::npos)
        << text;
    // Level 2 is above the file level of 1, so this line is dropped.
    EXPECT_EQ(text.find("trace"), std::string::npos);
    EXPECT_EQ(text.find("Company Name"), std::string::npos); // that file carries no block
    struct stat st;
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    // Only the permission bits are compared: a newly made log is readable and writable by its
    // owner and readable by the group.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(DebugLog, BackupModes) {
    struct Case {
        int32_t mode;
        const char* kept; // where the old log ends up, empty: gone
        bool appended;
    };
    // Mode 0 discards the old log, 2 renames it to .bak, 3 adds the clock as two-digit year,
    // month, day, hour, minute and second before .bak; 1 and the unknown 7 both append.
    const Case cases[] = {
        {0, "", false}, {2, "x.log.bak", false}, {3, "x.log.981214090507.bak", false},
        {1, "", true},  {7, "", true},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty directory holding only the old log.
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        test::WriteFile(log, "old line\r\n");
        // Without a reset, ConfigureDebugLog would keep the previous case's setup.
        ResetDebugLog();
        FileOutput(1, c.mode);
        ConfigureDebugLog(kModule);
        std::string text = Read(log);
        EXPECT_EQ(text.rfind("old line", 0) == 0, c.appended) << c.mode;
        if (*c.kept) {
            EXPECT_EQ(Read((dir / c.kept).string()), "old line\r\n") << c.mode;
        }
        // Counts the directory entries: the log alone, or the log plus the kept copy.
        size_t files = static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), {}));
        EXPECT_EQ(files, *c.kept ? 2u : 1u) << c.mode;
    }
}

TEST_F(DebugLog, FailedRenameAppends) {
    // With an .bak already present, mode 2's rename cannot take place.
    test::WriteFile(log, "old\r\n");
    test::WriteFile(log + ".bak", "older\r\n");
    FileOutput(1, 2);
    ConfigureDebugLog(kModule);
    // The header's '=' row comes straight after the old contents, and the older .bak is not
    // touched.
    EXPECT_EQ(Read(log).rfind("old\r\n=", 0), 0u);
    EXPECT_EQ(Read(log + ".bak"), "older\r\n");
}

TEST_F(DebugLog, KeptOpenOrReopenedForEachLine) {
    for (uint32_t keep : {0u, 1u}) {
        ResetDebugLog();
        FileOutput(1, 0);
        // DebugFileOpen 1 keeps one handle open; 0 opens the file for each line.
        Set(kKey, "DebugFileOpen", keep);
        ConfigureDebugLog(kModule);
        DebugPrint(1, "one");
        fs::remove(log);
        DebugPrint(1, "two");
        // A file kept open goes on in the removed file; otherwise a new one is made.
        EXPECT_EQ(fs::exists(log), keep == 0) << keep;
        if (!keep) {
            // The remade file holds only the new line: no header is written again.
            EXPECT_EQ(Read(log), "two\r\n");
        }
    }
}

TEST_F(DebugLog, SymbolicLinkIsNotFollowed) {
    std::string target = (dir / "elsewhere").string();
    test::WriteFile(target, "");
    // The log path is a symbolic link to an existing empty file.
    fs::create_symlink(target, log);
    FileOutput(1, 1);
    ConfigureDebugLog(kModule);
    DebugPrint(1, "line");
    // Neither the header nor the line reaches the link's target.
    EXPECT_EQ(Read(target), "");
}

TEST_F(DebugLog, LongLineIsCut) {
    FileOutput(1, 0);
    ConfigureDebugLog(kModule);
    // Removing the file after configuration drops the header, leaving only the line to compare.
    fs::remove(log);
    DebugPrint(1, "%s", std::string(1500, 'x').c_str());
    // 1500 characters come out as 999 followed by CR LF.
    EXPECT_EQ(Read(log), std::string(999, 'x') + "\r\n");
}

TEST_F(DebugLog, MessageBoxes) {
    std::vector<Box> boxes;
    uint32_t answer = plat::DIALOG_OK;
    // The presenter refers to this test's locals; TearDown clears it before they go away.
    plat::SetDialogPresenter([&](const plat::DialogRequest& r) {
        boxes.push_back({r.kind, r.title, r.text});
        EXPECT_EQ(r.buttons, plat::DIALOG_OK | plat::DIALOG_CANCEL);
        return answer;
    });
    // Window level 2 shows levels 1 and 2; the third line, at level 3, gets no box.
    Set(kKey, "DebugWindowLevel", 2u);
    ConfigureDebugLog(kModule);
    DebugPrint(1, "stop");
    DebugPrint(2, "plain");
    DebugPrint(3, "too detailed");
    ASSERT_EQ(boxes.size(), 2u);
    // Level 1 gets DIALOG_ERROR, level 2 DIALOG_CUSTOM.
    EXPECT_EQ(boxes[0].kind, plat::DIALOG_ERROR); // the stop icon for level 1
    EXPECT_EQ(boxes[0].title, "Debug TESSARON.DLL");
    EXPECT_EQ(boxes[0].text, "stop");
    EXPECT_EQ(boxes[1].kind, plat::DIALOG_CUSTOM);
    // Cancel still shows the cancelled line's box, the third, but every later line is shown in no
    // box at all.
    answer = plat::DIALOG_CANCEL;
    DebugPrint(1, "cancelled");
    DebugPrint(1, "after");
    EXPECT_EQ(boxes.size(), 3u); // no boxes after an answer other than OK
}

TEST_F(DebugLog, NobodyToAnswerNeverBlocks) {
    // No presenter is set; the test passes only if these three calls return.
    Set(kKey, "DebugWindowLevel", 1u);
    ConfigureDebugLog(kModule);
    for (int i = 0; i < 3; ++i)
        DebugPrint(1, "box %i", i);
}

TEST_F(DebugLog, ConsoleAndDebugger) {
    std::string sink = (dir / "sink").string();
    setenv("WD_DEBUG_SINK", sink.c_str(), 1);
    Set(kKey, "DebugConsoleLevel", 1u);
    Set(kKey, "DebugDebuggerLevel", 2u);
    ConfigureDebugLog(kModule);
    // Capture starts after configuration, so only the two lines are seen.
    testing::internal::CaptureStderr();
    DebugPrint(1, "both");
    DebugPrint(2, "debugger only");
    std::string console = testing::internal::GetCapturedStderr();
    // Console level 1 takes just the level 1 line; the sink, at level 2, takes both.
    EXPECT_EQ(console, "both\r\n");
    EXPECT_EQ(Read(sink), "both\r\ndebugger only\r\n");
}

TEST_F(DebugLog, SameFileAsTheProgramLeavesTheDllLinesOut) {
    std::string program = plat::ProgramPath();
    std::string other = program;
    // Upper-cases only the file name after the last slash, leaving the directories as they are.
    std::transform(other.begin() + static_cast<long>(other.rfind('/') + 1), other.end(),
                   other.begin() + static_cast<long>(other.rfind('/') + 1), ::toupper);
    // A name without lower-case letters would stay unchanged and prove nothing.
    ASSERT_NE(other, program);
    std::string key = "software\\Brenholt\\Debug\\" + other.substr(other.rfind('/') + 1);
    Set(key.c_str(), "DebugFileLevel", 1u);
    Set(key.c_str(), "DebugFileName", log);
    Set(key.c_str(), "DebugFileBackup", 0u);
    ConfigureDebugLog(other.c_str());
    // The upper-cased path counts as the program itself, so the header has no DLL File lines.
    EXPECT_EQ(Read(log).find("DLL File"), std::string::npos);
}

// The program itself carries the version block here (the library's code is linked in).
TEST_F(DebugLog, VersionBlockOfTheLibrary) {
    std::string value;
    ASSERT_TRUE(QueryVersionString(plat::ProgramPath(), "CompanyName", value));
    EXPECT_EQ(value, "Brenholt");
    EXPECT_TRUE(QueryVersionString(plat::ProgramPath(), "FileVersion", value));
    // A string missing from the block gives false, as does a file with no block at 285.
    EXPECT_FALSE(QueryVersionString(plat::ProgramPath(), "Comments", value));
    EXPECT_FALSE(QueryVersionString("/bin/sh", "CompanyName", value));

    // The key for the host program is named by its own file name.
    std::string key = "software\\Brenholt\\Debug\\" +
                      plat::ProgramPath().substr(plat::ProgramPath().rfind('/') + 1);
    Set(key.c_str(), "DebugFileLevel", 1u);
    Set(key.c_str(), "DebugFileName", log);
    Set(key.c_str(), "DebugFileBackup", 0u);
    // A line before any configuration configures the log for the host program.
    DebugPrint(1, "early");
    std::string text = Read(log);
    // Labels are padded so the values start in one column.
    EXPECT_NE(text.find("Company Name:     Brenholt\r\nFile Description: "), std::string::npos)
        << text;
    EXPECT_NE(text.find("Product Version:  1.0\r\n"), std::string::npos);
    // The early line follows the header in the file it configured.
    EXPECT_NE(text.find("\r\nearly\r\n"), std::string::npos);
}

} // namespace
} // namespace wd::engine
