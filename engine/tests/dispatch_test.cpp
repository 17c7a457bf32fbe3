// The scan-function dispatcher: record checks, statuses before and after the tables are
// loaded, the functions it answers itself, and its trace and timing lines.
#include "debug_log.h"
#include "debug_log_fixture.h"
#include "dispatch.h"
#include "fake_engine.h"
#include "library_state.h"
#include "table_fixtures.h"

#include "wd/platform/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "test_env.h"

namespace wd::engine::test {
namespace {

namespace plat = wd::platform;

// Each test starts with reset engine state, no registry file and an unconfigured debug log;
// FakeEngine records what reaches the engine.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngineForTest();
        std::filesystem::remove(plat::RegistryFile());
        ResetDebugLog();
    }
    void TearDown() override { ResetDebugLog(); }

    // Every line of level 2 and below goes to a log file.
    std::string TraceToFile() {
        std::string file = (dir / "trace.log").string();
        // LogDebugTo removes the file after configuring, so the file exists only once some call
        // writes a trace line.
        LogDebugTo(file, 2);
        return file;
    }

    wd::test::TempDir dir;
    FakeEngine& engine = FakeEngine::Get();
};

TEST_F(Dispatch, BadRecordsAreLeftAlone) {
    struct Case {
        const char* what;
        uint32_t requestMarker;
        uint32_t blockMarker;
    };
    // Each case spoils one marker or both; the status is preset to 77 to show it is left
    // unwritten.
    const Case cases[] = {
        {"request marker", 0x12345679, kBlockMarker},
        {"block marker", kBlockMarker, 0x12345670},
        {"both", 0, 0},
    };
    for (const auto& c : cases) {
        ScanCall call(SF_ADD_INIT);
        call.request.Marker = c.requestMarker;
        call.block.Marker = c.blockMarker;
        call.block.Status = 77;
        call.Run();
        EXPECT_EQ(call.block.Status, 77u) << c.what;
        EXPECT_EQ(call.block.ParamA, 0u) << c.what;
        // A rejected record never reaches the engine.
        EXPECT_TRUE(engine.Log().empty()) << c.what;
    }
    ScanCall call;
    // A null request or a null block is refused as well.
    DispatchScanFunction(nullptr, &call.block);
    DispatchScanFunction(&call.request, nullptr);
    // Neither pointer is kept as the current request or block.
    EXPECT_EQ(Library.CurrentRequest, nullptr);
    EXPECT_EQ(Library.CurrentBlock, nullptr);
}

TEST_F(Dispatch, BeforeTheTablesOnlyInitialisationRuns) {
    std::string trace = TraceToFile();
    // Trace level 2 would write a line for every call; none appears, so refused calls are never
    // traced.
    Library.TraceLevel = 2;
    // Function 16, which runs after function 15 has raised the count, is refused here as well,
    // since the count is still 0.
    for (uint32_t f : {1u, 2u, 6u, 11u, 16u, 17u, 18u, 0xFFFFFFFFu}) {
        ScanCall call(f);
        call.Run();
        EXPECT_EQ(call.block.Status, status::kNotInitialised) << f;
    }
    EXPECT_FALSE(std::filesystem::exists(trace)); // no trace line for any of them
}

TEST_F(Dispatch, ProbeOfFunction15) {
    ScanCall probe(SF_ADD_INIT);
    // ScanCall sets ParamA itself; that value makes this call a probe, which answers 1 in ParamA
    // and leaves InitCount at 0.
    probe.Run();
    EXPECT_EQ(probe.block.Status, status::kClean);
    EXPECT_EQ(probe.block.ParamA, 1u);
    EXPECT_EQ(Library.InitCount, 0);

    // Any other value raises the count, which lets function 16 run but nothing else.
    ScanCall add(SF_ADD_INIT);
    add.block.ParamA = 2;
    add.Run();
    EXPECT_EQ(add.block.Status, status::kClean);
    EXPECT_EQ(Library.InitCount, 1);
    EXPECT_FALSE(Library.TablesLoaded);
    ScanCall info(SF_INFO_BLOCK);
    info.Run();
    EXPECT_EQ(info.block.Status, status::kClean);
    // The answer is the address of Library.InfoBlock's data, valid as long as Library is.
    EXPECT_EQ(info.block.ParamA, reinterpret_cast<uintptr_t>(Library.InfoBlock.data()));
    ScanCall scan(SF_SCAN_FILE);
    scan.Run();
    // Scanning still needs loaded tables.
    EXPECT_EQ(scan.block.Status, status::kNotInitialised);

    // ParamA 1 reloads the name tables; that there are none does not count.
    ScanCall reload(SF_ADD_INIT);
    reload.block.ParamA = 1;
    reload.Run();
    EXPECT_EQ(reload.block.Status, status::kClean);
    // The count goes on from 1 to 2.
    EXPECT_EQ(Library.InitCount, 2);
}

TEST_F(Dispatch, InformationBlockOfTheLastLoad) {
    tables::TableSource src = SmallSource();
    src.infoData = {'I', 'N', 'F', 'O'};
    tables::TableSetFiles files = BuildSet(src);
    // The load reads the information block, then fails for lack of the macro table, with request
    // Error 768.
    files.macros.reset(); // a load that fails after it read the block
    InstallSet(files);
    ScanCall init(SF_INIT);
    init.Run();
    ASSERT_EQ(init.request.Error, 768);
    ScanCall add(SF_ADD_INIT);
    add.block.ParamA = 2;
    // Function 16 answers only once the count is raised, so ParamA 2 comes first.
    add.Run();
    ScanCall info(SF_INFO_BLOCK);
    info.Run();
    const auto* block = reinterpret_cast<const uint8_t*>(info.block.ParamA);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 4), "INFO");
    // The block starts with the infoData bytes, and byte 14 holds the format version.
    EXPECT_EQ(block[14], 2); // format version
    EXPECT_EQ(block[16], 'A');
    EXPECT_EQ(block[17], 'E');
}

TEST_F(Dispatch, LoadedTables) {
    ASSERT_EQ(LoadForSearch(BuildSet(SmallSource())), status::kClean);
    struct Case {
        uint32_t function;
        uintptr_t paramA;
        uint32_t paramB;
        uint32_t status;
    };
    // A zeroed static buffer of 8192 bytes whose address stays valid for every case.
    static const uint8_t sector[8192] = {};
    const auto image = reinterpret_cast<uintptr_t>(sector);
    // Sector checks need a non-null buffer and a length from 512 to 8192 inclusive; 511 and 8193
    // are refused.
    const Case cases[] = {
        {18, 0, 0, status::kBadFunction},
        {0xFFFFFFFF, 0, 0, status::kBadFunction},
        {SF_CHECK_SECTOR, 0, 512, status::kBadSectorBuffer},
        {SF_CHECK_SECTOR, image, 8193, status::kBadSectorBuffer},
        {SF_CHECK_SECTOR, image, 511, status::kBadSectorBuffer},
        {SF_CHECK_SECTOR, image, 512, status::kClean},
        {SF_CHECK_SECTOR, image, 8192, status::kClean},
        {SF_SCAN_FILE, 0, 0, status::kFailed},
        {SF_FIRST_NAME, 0, 0, status::kClean},
        {SF_INFO_BLOCK, 0, 0, status::kClean},
    };
    for (const auto& c : cases) {
        ScanCall call(c.function);
        call.block.ParamA = c.paramA;
        call.block.ParamB = c.paramB;
        call.Run();
        EXPECT_EQ(call.block.Status, c.status) << c.function << " " << c.paramB;
    }
}

TEST_F(Dispatch, TraceLines) {
    std::string trace = TraceToFile();
    ASSERT_EQ(LoadForSearch(BuildSet(SmallSource())), status::kClean);

    // Level 0: nothing; a block marked 0x12345679 raises it to 1 for good.
    ScanCall quiet(SF_INFO_BLOCK);
    quiet.Run();
    EXPECT_FALSE(std::filesystem::exists(trace));
    ScanCall marked(SF_INFO_BLOCK);
    marked.block.Marker = kTraceMarker;
    marked.Run();
    EXPECT_EQ(Library.TraceLevel, 1);
    ScanCall after(SF_INFO_BLOCK);
    after.Run();
    // Both the marked call and the following one wrote a level-1 entry, so the marker already
    // counts for the call that carries it.
    EXPECT_EQ(wd::test::ReadFile(trace), "\n\n\r\n\n\n\r\n");

    std::filesystem::remove(trace);
    Library.TraceLevel = 2;
    ScanCall call(18);
    strcpy(call.fileName, "C:\\A.COM");
    call.block.ParamA = 0xAB;
    call.block.ParamB = 0xCD;
    // A handle of -1 is traced as 0xFFFFFFFF.
    call.block.Handle = -1;
    call.Run();
    // Function 18 has no handler, yet at level 2 it is traced with its parameters, the file name,
    // and its result and error.
    EXPECT_EQ(wd::test::ReadFile(trace), "\n\n\r\n"
                                         "\nFunction 18: 0xAB 0xCD 0xFFFFFFFF\nName: C:\\A.COM\r\n"
                                         "Function Result: 0x2, Error: 0x0\r\n");
}

TEST_F(Dispatch, TimingLines) {
    std::string trace = TraceToFile();
    Library.DebugInfoLevel = 1;
    // The set is installed unloaded, so SF_INIT does the load that gets timed.
    InstallSet(BuildSet(SmallSource()));
    ScanCall init(SF_INIT);
    init.Run();
    std::string text = wd::test::ReadFile(trace);
    EXPECT_EQ(text.rfind("Initialization time: ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

    // A call across a change of minute (here 59.95 s to 60.05 s) still gives its time.
    std::filesystem::remove(trace);
    int64_t now = 59950;
    // Each read of the clock returns 100 more than the last, crossing from 59950 to 60050.
    SetDispatchClock([&] {
        int64_t t = now;
        now += 100;
        return t;
    });
    ScanCall timed(SF_INIT);
    timed.Run();
    // Later calls use the real clock again.
    SetDispatchClock(nullptr);
    // The line shows exactly the step of 100 between the reads.
    EXPECT_EQ(wd::test::ReadFile(trace), "Initialization time: 100\r\n");

    // Above 1 there are no timing lines.
    std::filesystem::remove(trace);
    Library.DebugInfoLevel = 2;
    ScanCall again(SF_INIT);
    again.Run();
    // No call wrote a line, so the removed file stays absent.
    EXPECT_FALSE(std::filesystem::exists(trace));
}

} // namespace
} // namespace wd::engine::test
