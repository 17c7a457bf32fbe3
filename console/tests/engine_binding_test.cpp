// The console's side of the engine shell, run in a program folder of its own with the
// test-only TESSARON.DLL, which answers from a fixture and logs every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

#include "probe_folder.h"
#include "rtpd_process.h"
#include "wd/console/engine_binding.h"
#include "wd/console/file_helpers.h"
#include "wd/platform/registry.h"

namespace wd::console {
namespace {

using wd::test::ProbeFolder;

// Matches whole lines only.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Returns lines.size() when no line has the prefix, so an equality with size asserts absence.
std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return i;
    return lines.size();
}

// Each library that is missing or incomplete: what the user sees, and that nothing stays
// loaded.
TEST(EngineStart, LibraryFailures) {
    // Each case removes or damages one library and expects one error box and no started engine.
    struct Case {
        const char* what;
        const char* engine; // variant folder, or nullptr
        const char* zip;    // "stage", "no_export" or nullptr
        const char* message;
        bool engineFreed; // the engine was loaded and is freed again before the end
    } cases[] = {
        {"no engine", nullptr, "stage", "Error while loading (TESSARON.DLL)", false},
        {"no zip library", "fake_tessaron", nullptr, "Error while loading (WDZIP.DLL)", true},
        {"engine without CALLPICENGINE", "fake_tessaron_no_pic", "stage",
         "DLL error (TESSARON.DLL)", true},
        {"zip library without CALLZIPENGINE", "fake_tessaron", "no_export", "DLL error (WDZIP.DLL)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeFolder folder;
        if (c.engine)
            folder.AddFakeEngine(c.engine);
        // "stage" copies the working zip library; "no_export" copies a build that lacks its
        // export.
        if (c.zip && std::string_view(c.zip) == "stage")
            folder.AddZip();
        else if (c.zip)
            folder.Add(wd::test::TestBuildDir() / "variants/no_export/WDZIP.DLL", "WDZIP.DLL");
        // Running "names" after the failure shows the program goes on and exits normally.
        const auto r = folder.Run({"engine-start", "names"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(Has(r.lines, "engine-start=0 started=0 ready=0 driver=-1"))
            << testing::PrintToString(r.lines);
        // Exactly one error box is logged, with the case's message.
        EXPECT_EQ(wd::test::ReadLines(folder.DialogLog()),
                  std::vector<std::string>{std::string("error\tError\t") + c.message + "\t4"});
        const auto log = wd::test::ReadLines(folder.EngineLog());
        // The first two entries after the step's own note show the engine attached and detached
        // again, and no scan call follows.
        if (c.engineFreed) {
            // Loaded, freed at once, and nothing called.
            EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
                      (std::vector<std::string>{"probe engine-start", "attach", "detach"}));
            EXPECT_EQ(IndexOf(log, "scan"), log.size());
        } else {
            // With no engine file, only the probe's own step notes reach the log.
            EXPECT_EQ(log, (std::vector<std::string>{"probe engine-start", "probe names"}));
        }
    }
}

TEST(EngineStart, TablesErrorShowsTheStatusAndKeepsTheLibrariesLoaded) {
    ProbeFolder folder;
    folder.AddFakeEngine();
    folder.AddZip();
    // A table init status of 34 fails the start after the engine is already loaded.
    wd::test::WriteFile(folder.EngineFixture(), "init 34\n");
    const auto r = folder.Run({"engine-start", "names"});
    EXPECT_TRUE(Has(r.lines, "engine-start=0 started=1 ready=0 driver=-1"));
    EXPECT_EQ(wd::test::ReadLines(folder.DialogLog()),
              std::vector<std::string>{"error\tError\tTables error (34)\t4"});
    const auto log = wd::test::ReadLines(folder.EngineLog());
    // Still loaded after the failed start; the end of the program releases it.
    EXPECT_LT(IndexOf(log, "probe names"), IndexOf(log, "scan function=1"));
    EXPECT_LT(IndexOf(log, "scan function=1"), IndexOf(log, "detach"));
    // The driver handle is asked for only after the tables load.
    EXPECT_EQ(IndexOf(log, "request code=120"), log.size()) << "no driver handle asked for";
}

TEST(EngineStart, FillsTheBlockAndTheTablePathsNameTheProductFolder) {
    ProbeFolder folder;
    folder.AddFakeEngine();
    folder.AddZip();
    // The message file names the registry key whose "directory" value becomes the product folder,
    // with a trailing backslash added.
    wd::test::WriteFile(folder / "wdfw.MSG", "Registry Key        SOFTWARE\\Wardmere\n");
    platform::HKEY key = 0;
    ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Wardmere", key), 0u);
    ASSERT_EQ(platform::RegSetString(key, "directory", "C:\\PRODUCT"), 0u);
    platform::RegCloseKey(key);
    wd::test::WriteFile(folder.EngineFixture(), "driver 0\nname Alpha 7\nname Beta 0\n");

    const auto r = folder.Run({"names", "engine-start", "list", "engine-stop"});
    EXPECT_TRUE(Has(r.lines, "product=C:\\PRODUCT\\")) << testing::PrintToString(r.lines);
    EXPECT_TRUE(Has(r.lines, "engine-start=1 started=1 ready=1 driver=0"));
    EXPECT_TRUE(Has(r.lines, "name=Alpha flags=7"));
    EXPECT_TRUE(Has(r.lines, "name=Beta flags=0"));
    // The list loop asks for the first name and then the next names until the status is non-zero;
    // here 64 ends it.
    EXPECT_TRUE(Has(r.lines, "status=64"));
    EXPECT_FALSE(std::filesystem::exists(folder.DialogLog()));

    const auto log = wd::test::ReadLines(folder.EngineLog());
    // All three table paths are built under the product folder.
    const std::string init = log[IndexOf(log, "scan function=0")];
    EXPECT_EQ(init, "scan function=0 unused=0,0 handle=0 name= table1=C:\\PRODUCT\\WDDRV1.OXN "
                    "table2=C:\\PRODUCT\\WDDRV2.OXN table3=C:\\PRODUCT\\WDDRV3.OXN status=0 "
                    "marker=12345678,12345678 callback=set");
    EXPECT_TRUE(Has(log, "request code=120 callback=none"));
    // The driver is asked for after the tables, and the stop releases them before the
    // libraries go.
    EXPECT_LT(IndexOf(log, "scan function=0"), IndexOf(log, "request code=120"));
    EXPECT_LT(IndexOf(log, "probe engine-stop"), IndexOf(log, "scan function=1"));
    EXPECT_LT(IndexOf(log, "scan function=1"), IndexOf(log, "detach"));
    // main calls EngineStop again after the steps, yet tables are released only once.
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& l) { return l.rfind("scan function=1", 0) == 0; }),
        1)
        << "the end of the program does not stop the engine twice";
}

TEST(EngineStart, DriverChannelFromTheEngineReachesTheService) {
    wd::test::TempDir scratch;
    // Runs the real service with a journal, so the driver calls can be checked on its side.
    wd::test::RtpdProcess service(
        {"--config", (scratch / "none.cfg").string(), "--journal", (scratch / "journal").string()});
    ASSERT_TRUE(service.Ready());
    ProbeFolder folder;
    folder.AddFakeEngine();
    folder.AddZip();
    wd::test::WriteFile(folder.EngineFixture(), "driver channel\n");
    const auto r = folder.Run({"engine-start", "suspend", "resume", "drive-ready=Z"});
    ASSERT_GE(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[0].rfind("engine-start=1 started=1 ready=1 driver=", 0), 0u);
    EXPECT_EQ(r.lines[0].find(" driver=0 "), std::string::npos) << r.lines[0];
    EXPECT_EQ(r.lines[0].find(" driver=-1 "), std::string::npos) << r.lines[0];
    EXPECT_EQ(r.lines[1], "suspend=1");
    EXPECT_EQ(r.lines[2], "resume=1");
    EXPECT_EQ(r.lines[3], "ready=1 lastio=0");
    // The drive check also suspends and resumes, which gives the second pair of journal lines.
    EXPECT_EQ(
        wd::test::ReadLines(scratch / "journal"),
        (std::vector<std::string>{"start reload missing; keeping none", "driver 3 suspended",
                                  "driver 2 resumed", "driver 3 suspended", "driver 2 resumed"}));
}

TEST(EngineStart, WithoutADriverSuspendAndResumeCallNothing) {
    ProbeFolder folder;
    const auto r = folder.Run({"suspend", "resume", "drive-ready=Z"});
    // With no engine, suspend and resume fail, and the drive check still answers ready with no
    // error.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"suspend=0", "resume=0", "ready=1 lastio=0"}));
}

TEST(EngineStart, ErrorsReportedThroughTheCallback) {
    ProbeFolder folder;
    folder.AddFakeEngine();
    folder.AddZip();
    wd::test::WriteFile(folder.EngineFixture(), "callback 20 7\ncallback 142 5\ncallback 1010 9\n");
    // The first step runs before the start and reads the error left by the tables-date lookup.
    const auto r = folder.Run({"lastio", "engine-start", "lastio"});
    // After the start LastIoError is 7 from the code-20 report. The later two reports left both
    // the recorded error and their own error value unchanged.
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "lastio=2", "engine-start=1 started=1 ready=1 driver=0", "lastio=7"}))
        << "2: the tables' date found no first table file";
    const auto log = wd::test::ReadLines(folder.EngineLog());
    EXPECT_TRUE(Has(log, "callback code=20 error=7 after=1"));
    EXPECT_TRUE(Has(log, "callback code=142 error=5 after=5"));
    EXPECT_TRUE(Has(log, "callback code=1010 error=9 after=9"));
}

// A recorded error goes into LastIoError and the request's Error becomes 1. REQ_READ with error 1
// records ENGINE_ERROR_MARK instead. Sector I/O with error 5, code 999 and HOST_SCAN_HANDLE change
// neither value, while 998 and -5 are recorded.
TEST(EngineError, RecordsTheErrorUnlessItIsASectorError5OrAHostRequest) {
    struct Case {
        int32_t code, error;
        int32_t lastIo; // expected, from a start value of 99
        int32_t errorAfter;
    } cases[] = {
        {wd::engine::REQ_READ, 7, 7, 1},
        {wd::engine::REQ_READ, 1, ENGINE_ERROR_MARK, 1},
        {wd::engine::REQ_SECTOR_IO, 5, 99, 5},
        {wd::engine::REQ_SECTOR_IO, 6, 6, 1},
        {998, 3, 3, 1},
        {999, 3, 99, 3},
        {wd::engine::HOST_SCAN_HANDLE, 3, 99, 3},
        {-5, 4, 4, 1},
    };
    for (const Case& c : cases) {
        EngineRequest request{};
        request.Code = c.code;
        request.Error = c.error;
        LastIoError = 99;
        EngineError(&request);
        EXPECT_EQ(LastIoError, c.lastIo) << c.code << "/" << c.error;
        EXPECT_EQ(request.Error, c.errorAfter) << c.code << "/" << c.error;
    }
}

// The given request is acted on only while the console's own ScanRequest has a non-zero Error.
TEST(EngineError, CallbackLooksAtTheConsolesOwnRequest) {
    EngineRequest other{};
    other.Code = wd::engine::REQ_READ;
    other.Error = 7;
    ScanRequest.Error = 0;
    LastIoError = 0;
    EngineErrorCallback(&other);
    EXPECT_EQ(LastIoError, 0);
    ScanRequest.Error = 3;
    EngineErrorCallback(&other);
    EXPECT_EQ(LastIoError, 7);
    // Restored so later tests start with no pending error.
    ScanRequest.Error = 0;
}

TEST(EngineStop, WithoutAStartCallsNothing) {
    ProbeFolder folder;
    folder.AddFakeEngine();
    folder.AddZip();
    const auto r = folder.Run({"engine-stop"});
    EXPECT_EQ(r.exitCode, 0);
    // Without a start, stopping makes no engine call at all.
    EXPECT_EQ(wd::test::ReadLines(folder.EngineLog()),
              std::vector<std::string>{"probe engine-stop"});
}

TEST(TablesDate, IsTheFirstTableFilesDateToTwoSeconds) {
    ProbeFolder folder;
    // A missing first table file gives date 0.
    const auto missing = folder.Run({"tables-date"});
    EXPECT_EQ(missing.lines, std::vector<std::string>{"tables-date=0"});

    wd::test::WriteFile(folder / "WDDRV1.OXN", "tables");
    const timespec times[2] = {{1000000001, 0}, {1000000001, 0}};
    // Sets both access and modification time to an odd second.
    ASSERT_EQ(utimensat(AT_FDCWD, (folder / "WDDRV1.OXN").c_str(), times, 0), 0);
    const auto r = folder.Run({"tables-date"});
    // The stored date is the modification time rounded down to an even second: 1000000001 gives
    // 1000000000.
    EXPECT_EQ(r.lines, std::vector<std::string>{"tables-date=1000000000"});
}

} // namespace
} // namespace wd::console
