// Scan function 0 over table sets the compiler builds, good and damaged, through a fake
// outside engine that logs every request.
#include "dispatch.h"
#include "fake_engine.h"
#include "init_steps.h"
#include "library_state.h"
#include "search.h"
#include "table_fixtures.h"
#include "tables.h"

#include "wd/tables/table_format.h"

#include <gtest/gtest.h>

namespace wd::engine::test {
namespace {

using tables::BuildOptions;
using tables::IndexDamage;
using tables::SignatureDamage;

class TableLoading : public ::testing::Test {
protected:
    void SetUp() override { ResetEngineForTest(); }
    FakeEngine& engine = FakeEngine::Get();
};

struct Outcome {
    uint32_t status;
    int32_t error;
};

Outcome RunInit() {
    ScanCall call(SF_INIT);
    call.Run();
    return {call.block.Status, call.request.Error};
}

TEST_F(TableLoading, WithoutTheMacroTableTheLoadStopsAtItsStep) {
    tables::TableSetFiles files = BuildSet(SmallSource());
    files.macros.reset();
    InstallSet(files);
    ScanCall call(SF_INIT);
    call.Run();
    EXPECT_EQ(call.block.Status, status::kFailed);
    EXPECT_EQ(call.request.Error, step::kLoadMacroTable);
    EXPECT_STREQ(call.version, "19981214");
    EXPECT_EQ(Library.InitCount, 0);
    EXPECT_FALSE(Library.TablesLoaded);
    // A failed first initialisation leaves nothing held.
    EXPECT_EQ(engine.LiveBlocks(), 0u);
    EXPECT_EQ(engine.LiveHandles(), 0u);
    EXPECT_EQ(Library.CurrentHandle, -1);
    EXPECT_EQ(Library.TableHandle, -1);
}

// Table files named on the host with a "\" in their names: the signature file and the
// name and macro tables are looked for in their folder.
TEST_F(TableLoading, HostNamesWithABackslashKeepTheirFolder) {
    ScanCall call(SF_INIT);
    call.table1 = "/wd/set\\WDDRV1.OXN";
    call.table2 = "/wd/set\\WDDRV2.OXN";
    call.table3 = "/wd/set\\WDDRV3.OXN";
    InstallSet(BuildSet(SmallSource()), call);
    call.Run();
    EXPECT_EQ(call.block.Status, 0u) << "error " << call.request.Error;
    std::vector<std::string> opened;
    for (const LoggedRequest& r : engine.Log())
        if (r.code == REQ_OPEN && r.path.rfind("/wd/set\\", 0) != 0)
            opened.push_back(r.path);
    EXPECT_EQ(opened, (std::vector<std::string>{"/wd/WDDRV.SIG", "/wd/wddrv1.oxd", "/wd/wddrv1.oxv",
                                                "/wd/wddrv2.oxv"}));
    ScanCall(SF_TERMINATE).Run();
}

// A folder whose path leaves no room for a file's name in the 260-byte path buffer: that
// file cannot be opened, which is the status of a failed open at its step (the signature
// file's is read at 516), never the tampering status 16.
TEST_F(TableLoading, FolderTooLongForATableName) {
    const tables::TableSetFiles files = BuildSet(SmallSource());
    struct Case {
        size_t folderLength;
        Outcome expected;
    };
    const Case cases[] = {
        {248, {status::kClean, step::kDone}},
        {249, {status::kFailed, step::kLoadMacroTable}}, // wddrv1.oxd no longer fits
        {250, {status::kFailed, step::kCheckModule}},    // nor does WDDRV.SIG
        {300, {status::kFailed, step::kCheckModule}},
    };
    for (const Case& c : cases) {
        ResetEngineForTest();
        ScanCall call(SF_INIT);
        const std::string folder = "C:\\" + std::string(c.folderLength - 3, 'D') + "\\";
        call.table1 = folder + "WDDRV1.OXN";
        call.table2 = folder + "WDDRV2.OXN";
        call.table3 = folder + "WDDRV3.OXN";
        InstallSet(files, call);
        call.Run();
        EXPECT_EQ(call.block.Status, c.expected.status) << c.folderLength;
        EXPECT_EQ(call.request.Error, c.expected.error) << c.folderLength;
        EXPECT_EQ(engine.LiveHandles(), 0u) << c.folderLength;
    }
}

TEST_F(TableLoading, BrokenSets) {
    struct Case {
        const char* what;
        BuildOptions options;
        size_t infoSize = 90;
        uint16_t format = 2;
        bool marker = true;
        size_t records = 6;
        Outcome expected;
    };
    auto with = [](auto change) {
        BuildOptions o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {"table file 3 one byte too long",
         with([](auto& o) { o.table3SizeDelta = 1; }),
         90,
         2,
         true,
         6,
         {34, 774}},
        {"table file 3 one byte short",
         with([](auto& o) { o.table3SizeDelta = -1; }),
         90,
         2,
         true,
         6,
         {34, 771}},
        {"check word one off",
         with([](auto& o) { o.moduleCheckDelta = 1; }),
         90,
         2,
         true,
         6,
         {16, 516}},
        {"module longer than its file",
         with([](auto& o) { o.moduleLengthDelta = 1; }),
         90,
         2,
         true,
         6,
         {1, 515}},
        {"no signature file",
         with([](auto& o) { o.signature = SignatureDamage::Missing; }),
         90,
         2,
         true,
         6,
         {16, 516}},
        {"signed with another key",
         with([](auto& o) { o.signature = SignatureDamage::OtherKey; }),
         90,
         2,
         true,
         6,
         {16, 516}},
        {"signature with a flipped bit",
         with([](auto& o) { o.signature = SignatureDamage::FlippedBit; }),
         90,
         2,
         true,
         6,
         {16, 516}},
        {"scan module not the one signed",
         with([](auto& o) { o.signature = SignatureDamage::ModuleHash; }),
         90,
         2,
         true,
         6,
         {16, 516}},
        {"table file 3 not the one signed",
         with([](auto& o) { o.signature = SignatureDamage::Table3Hash; }),
         90,
         2,
         true,
         6,
         {16, 774}},
        {"table file 1 not the one signed",
         with([](auto& o) { o.signature = SignatureDamage::Table1Hash; }),
         90,
         2,
         true,
         6,
         {16, 776}},
        {"format 32 with the marker", {}, 90, 32, true, 6, {36, 776}},
        {"format 31 with the marker", {}, 90, 31, true, 6, {0, 1024}},
        {"format 32 without the marker", {}, 90, 32, false, 6, {0, 1024}},
        {"information record of 11 bytes", {}, 11, 2, true, 6, {0, 1024}},
        {"information record of 100 bytes", {}, 100, 2, true, 6, {0, 1024}},
        {"information record of 10 bytes", {}, 10, 2, true, 6, {34, 771}},
        {"table file 1 of 10 bytes", {}, 10, 2, true, 0, {32, 264}},
        {"no records at all", {}, 11, 2, true, 0, {0, 1024}},
        {"two records name one node",
         with([](auto& o) { o.index = IndexDamage::DuplicateNode; }),
         90,
         2,
         true,
         6,
         {34, 773}},
        {"a record names node 0",
         with([](auto& o) { o.index = IndexDamage::NodeZero; }),
         90,
         2,
         true,
         6,
         {34, 773}},
        {"a record names node N + 1",
         with([](auto& o) { o.index = IndexDamage::NodeTooHigh; }),
         90,
         2,
         true,
         6,
         {34, 773}},
        {"a link between nodes",
         with([](auto& o) { o.index = IndexDamage::LinkNotMultiple; }),
         90,
         2,
         true,
         6,
         {34, 773}},
        {"a link past the last node",
         with([](auto& o) { o.index = IndexDamage::LinkTooHigh; }),
         90,
         2,
         true,
         6,
         {34, 773}},
        {"a link of -2",
         with([](auto& o) { o.index = IndexDamage::NegativeLink; }),
         90,
         2,
         true,
         6,
         {34, 773}},
        {"a cycle", with([](auto& o) { o.index = IndexDamage::Cycle; }), 90, 2, true, 6, {34, 775}},
        {"root 0",
         with([](auto& o) { o.index = IndexDamage::RootZero; }),
         90,
         2,
         true,
         6,
         {34, 775}},
        {"root N + 1",
         with([](auto& o) { o.index = IndexDamage::RootTooHigh; }),
         90,
         2,
         true,
         6,
         {34, 775}},
    };
    for (const auto& c : cases) {
        ResetEngineForTest();
        tables::TableSource src = SmallSource(c.records);
        src.infoRecordSize = c.infoSize;
        src.format = c.format;
        src.marker = c.marker;
        InstallSet(BuildSet(src, c.options));
        Outcome got = RunInit();
        EXPECT_EQ(got.status, c.expected.status) << c.what;
        EXPECT_EQ(got.error, c.expected.error) << c.what;
        EXPECT_EQ(engine.LiveHandles(), 0u) << c.what;
        // A set that loads keeps its memory; one that fails leaves nothing held.
        if (got.status == status::kClean) {
            EXPECT_TRUE(Library.TablesLoaded) << c.what;
        } else {
            EXPECT_EQ(engine.LiveBlocks(), 0u) << c.what;
        }
    }
}

TEST_F(TableLoading, TooManyRecordsAreRefusedUnread) {
    tables::TableSetFiles files = BuildSet(SmallSource());
    files.table1.assign(tables::kInfoRecordMinSize + tables::kRecordSize * 65536, '\0');
    InstallSet(files);
    Outcome got = RunInit();
    EXPECT_EQ(got.status, status::kIndexMismatch);
    EXPECT_EQ(got.error, step::kSizeTable1);
    for (const auto& r : engine.Log()) {
        if (r.code == REQ_READ) {
            EXPECT_EQ(r.p[2], 2); // only the scan module's length
        }
    }
}

// The information block takes an 11-byte record with zeros in front: no marker, so the
// format counts as 0, and nothing before the record is read.
TEST_F(TableLoading, ShortInformationRecordFillsTheBlockFromTheEnd) {
    tables::TableSource src = SmallSource();
    src.infoRecordSize = 11;
    src.version = "AB3456AE"; // the block's last two bytes read "AE"
    src.format = 40;
    InstallSet(BuildSet(src));
    SetLaterTableSteps({[](ScanBlock*, TableSet&) { return 1; }, [](TableSet&) { return 1; }});
    ScanCall call(SF_INIT);
    call.Run();
    // "AE" is there (the version's last two characters), and bytes 14-15 hold "56": 0x3635
    // is 32 or more, so the set is refused as too new.
    EXPECT_EQ(call.block.Status, status::kFormatTooNew);
    EXPECT_EQ(Library.InfoBlock[0], 0);
    EXPECT_EQ(Library.InfoBlock[6], 0);
    EXPECT_EQ(Library.InfoBlock[7], 0); // record byte 0
    EXPECT_EQ(Library.InfoBlock[10], 'A');

    ResetEngineForTest();
    src.version = "19981214";
    InstallSet(BuildSet(src));
    SetLaterTableSteps({[](ScanBlock*, TableSet&) { return 1; }, [](TableSet&) { return 1; }});
    ScanCall again(SF_INIT);
    again.Run();
    EXPECT_EQ(again.block.Status, status::kClean);
    EXPECT_EQ(tables::Load16(Library.InfoBlock.data() + 14), 0); // no marker: version 0
    EXPECT_EQ(Library.InfoBlock[17], '4');
}

// Every request of a load in order, and the clean-up after the step that fails.
TEST_F(TableLoading, RequestSequence) {
    tables::TableSetFiles files = BuildSet(SmallSource(2));
    files.macros.reset(); // the load stops at the macro table's open
    InstallSet(files);
    ScanCall call(SF_INIT);
    call.Run();
    struct Expect {
        int32_t code;
        intptr_t p3; // count of a read or -1 for "any"
    };
    const Expect expected[] = {
        {REQ_ALLOC, -1}, {REQ_OPEN, -1},      {REQ_READ, 2},       {REQ_ALLOC, -1},
        {REQ_ALLOC, -1}, {REQ_CLOSE, -1},     {REQ_OPEN, -1},      {REQ_FILE_SIZE, -1},
        {REQ_ALLOC, -1}, {REQ_CLOSE, -1}, // step 1
        {REQ_OPEN, -1},  {REQ_SEEK_SET, -1},  {REQ_READ, 2},       {REQ_READ, 2},
        {REQ_READ, 4},   {REQ_OPEN, -1},      {REQ_FILE_SIZE, -1}, {REQ_READ, -1},
        {REQ_CLOSE, -1}, // signature
        {REQ_CLOSE, -1}, // step 256
        {REQ_OPEN, -1},  {REQ_FILE_SIZE, -1}, {REQ_OPEN, -1},      {REQ_READ, 10},
        {REQ_READ, 90},  {REQ_READ, 10},      {REQ_READ, 90},      {REQ_READ, 10},
        {REQ_CLOSE, -1}, {REQ_READ, 90},      {REQ_CLOSE, -1},                     // step 512
        {REQ_OPEN, -1},                                                            // step 768
        {REQ_FREE, -1},  {REQ_FREE, -1},      {REQ_FREE, -1},      {REQ_FREE, -1}, // clean-up
    };
    const auto& log = engine.Log();
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].code, expected[i].code) << "request " << i;
        if (expected[i].p3 >= 0) {
            EXPECT_EQ(log[i].p[2], expected[i].p3) << "request " << i;
        }
    }
    // The allocations and what they are for.
    EXPECT_EQ(log[0].p[0], 8212);
    EXPECT_EQ(log[3].p[0], 4);
    EXPECT_EQ(log[4].p[0], 2048);
    EXPECT_EQ(log[8].p[0], 2 * 41);
    EXPECT_EQ(log[1].path, call.table2);
    EXPECT_EQ(log[1].p[1], 1);
    EXPECT_EQ(log[6].path, call.table1);
    EXPECT_EQ(log[11].p[1], 0); // the scan module is at offset 0
    EXPECT_EQ(log[10].path, call.table2);
    EXPECT_EQ(log[15].path, "C:\\WD\\WDDRV.SIG");
    EXPECT_EQ(log[20].path, call.table3);
    EXPECT_EQ(log[22].path, call.table1);
    // The frees: work buffer, scan module, repair routine buffer, node array.
    EXPECT_EQ(log[31].path, "C:\\WD\\wddrv1.oxd");
    EXPECT_EQ(log[32].p[0], log[0].result[0]);
    EXPECT_EQ(log[33].p[0], log[3].result[0]);
    EXPECT_EQ(log[34].p[0], log[4].result[0]);
    EXPECT_EQ(log[35].p[0], log[8].result[0]);
}

// A request that fails names its step; whatever the load held is given back.
TEST_F(TableLoading, FailedRequestsNameTheirStep) {
    struct Case {
        int32_t code;
        int nth;
        int32_t step;
        uint32_t status = status::kFailed;
    };
    // A signature file that cannot be read leaves the set unproven, as a bad one does.
    const Case cases[] = {
        {REQ_ALLOC, 1, 257},     {REQ_OPEN, 1, 258},          {REQ_READ, 1, 259},
        {REQ_ALLOC, 2, 260},     {REQ_ALLOC, 3, 261},         {REQ_CLOSE, 1, 262},
        {REQ_OPEN, 2, 263},      {REQ_FILE_SIZE, 1, 264},     {REQ_ALLOC, 4, 265},
        {REQ_CLOSE, 2, 266},     {REQ_OPEN, 3, 513},          {REQ_SEEK_SET, 1, 514},
        {REQ_READ, 2, 515},      {REQ_READ, 3, 515},          {REQ_READ, 4, 515},
        {REQ_OPEN, 4, 516, 16},  {REQ_FILE_SIZE, 2, 516, 16}, {REQ_READ, 5, 516, 16},
        {REQ_CLOSE, 3, 516, 16}, {REQ_CLOSE, 4, 517},         {REQ_OPEN, 5, 769},
        {REQ_FILE_SIZE, 3, 770}, {REQ_OPEN, 6, 772},          {REQ_READ, 6, 774},
        {REQ_READ, 7, 773},      {REQ_CLOSE, 5, 774},         {REQ_READ, 18, 774},
        {REQ_READ, 19, 776},     {REQ_CLOSE, 6, 776},
    };
    tables::TableSetFiles files = BuildSet(SmallSource());
    for (const auto& c : cases) {
        ResetEngineForTest();
        InstallSet(files);
        engine.FailNth(c.code, c.nth);
        Outcome got = RunInit();
        std::string what = "request " + std::to_string(c.code) + " #" + std::to_string(c.nth);
        EXPECT_EQ(got.error, c.step) << what;
        EXPECT_EQ(got.status, c.status) << what;
        EXPECT_EQ(engine.LiveBlocks(), 0u) << what;
        EXPECT_EQ(engine.LiveHandles(), 0u) << what;
        EXPECT_EQ(Library.CurrentHandle, -1) << what;
        EXPECT_EQ(Library.TableHandle, -1) << what;
    }
}

// A module longer than the buffer it is loaded into is refused before a byte is read.
TEST_F(TableLoading, ModuleLongerThanItsBuffer) {
    tables::TableSource src = SmallSource();
    src.scanModule.code.assign(3000, 0x90);
    tables::TableSetFiles files = BuildSet(src);
    InstallSet(files);
    ScanCall call(SF_INIT);
    call.block.Table1Path = call.table1.data();
    call.block.Table2Path = call.table2.data();
    call.request.Handler = &FakeEngine::Handle;
    Library.CurrentRequest = &call.request;
    Library.CurrentBlock = &call.block;
    call.block.Status = status::kFailed;
    TableSet set;
    ASSERT_TRUE(set.RepairRoutineCode.Allocate(kRepairRoutineSize));
    EXPECT_EQ(LoadCodeModule(set.RepairRoutineCode, 0, call.table2.c_str(), set), 0);
    EXPECT_EQ(call.block.Status, status::kBadModule);
    EXPECT_EQ(Library.InitStep, step::kReadModule);
    EXPECT_EQ(engine.Log().back().code, REQ_READ);
    EXPECT_EQ(engine.Log().back().p[2], 2); // the check word was the last read

    // A module of length 0 loads when its check word is 0.
    src.scanModule.code.clear();
    InstallSet(BuildSet(src));
    Library.TableHandle = -1;
    call.block.Status = status::kFailed;
    TableSet empty;
    ASSERT_TRUE(empty.ScanModuleCode.Allocate(0));
    EXPECT_EQ(LoadCodeModule(empty.ScanModuleCode, 0, call.table2.c_str(), empty), 1);
    FreeScanTables(set);
    FreeScanTables(empty);
    Library.CurrentRequest = nullptr;
    Library.CurrentBlock = nullptr;
}

// With the macro and name tables in place, function 0 answers 0 and step 1024.
TEST_F(TableLoading, CompleteLoadEndsAtStep1024) {
    InstallSet(BuildSet(SmallSource()));
    ScanCall call(SF_INIT);
    call.Run();
    EXPECT_EQ(call.block.Status, status::kClean);
    EXPECT_EQ(call.request.Error, step::kDone);
    EXPECT_EQ(engine.LiveHandles(), 0u);
}

// Links of -1 name the first node, links of 0 no node.
TEST_F(TableLoading, IndexLinks) {
    tables::TableSource src = SmallSource(0);
    for (uint8_t key : {0x10, 0x20}) {
        tables::SignatureSource s;
        s.name = "K" + std::to_string(key);
        s.pattern = {key, 0x01, 0x02};
        src.signatures.push_back(s);
    }
    tables::IndexLayout layout;
    layout.nodeOfRecord = {1, 2};
    layout.left = {0, -1}; // node 2 has node 1 (key 0x10) to its left
    layout.right = {0, 0};
    layout.root = 2;
    tables::BuildOptions options;
    options.layout = layout;
    options.keepSourceOrder = true;
    ASSERT_EQ(LoadForSearch(BuildSet(src, options)), status::kClean);
    const SignatureNode* nodes = Library.Tables.Nodes();
    // Packed fields: read them into values before they are compared.
    uint32_t left = nodes[1].Left, right = nodes[1].Right, firstLeft = nodes[0].Left;
    uint16_t record = nodes[0].RecordNumber;
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(right, 0u);
    EXPECT_EQ(firstLeft, 0u);
    EXPECT_EQ(record, 1);
    EXPECT_EQ(Library.Tables.RootNode, 1);
    EXPECT_EQ(WalkTree(nodes, 2, 1, 0x0110), 0);
    EXPECT_EQ(WalkTree(nodes, 2, 1, 0x0120), 1);
    EXPECT_EQ(WalkTree(nodes, 2, 1, 0x0130), -1);
}

// Function 0 with tables in use builds the new set completely before the old one goes,
// and keeps the old set when the new one fails.
TEST_F(TableLoading, ReloadKeepsTheOldSetOnFailure) {
    ASSERT_EQ(LoadForSearch(BuildSet(SmallSource())), status::kClean);
    ASSERT_TRUE(Library.TablesLoaded);
    EXPECT_EQ(Library.InitCount, 1);
    const SignatureNode* oldNodes = Library.Tables.Nodes();
    uint16_t oldCount = Library.Tables.RecordCount;
    size_t blocks = engine.LiveBlocks();

    BuildOptions broken;
    broken.table3SizeDelta = 1;
    InstallSet(BuildSet(SmallSource(9), broken));
    Outcome failed = RunInit();
    EXPECT_EQ(failed.status, status::kIndexMismatch);
    EXPECT_EQ(Library.Tables.Nodes(), oldNodes);
    EXPECT_EQ(Library.Tables.RecordCount, oldCount);
    EXPECT_TRUE(Library.TablesLoaded);
    EXPECT_EQ(engine.LiveBlocks(), blocks);
    EXPECT_EQ(engine.LiveHandles(), 0u);

    // A good set replaces it; the old blocks go only after the new ones were made.
    InstallSet(BuildSet(SmallSource(9)));
    engine.ClearLog();
    EXPECT_EQ(LoadForSearch(BuildSet(SmallSource(9))), status::kClean);
    EXPECT_EQ(Library.Tables.RecordCount, 9);
    EXPECT_EQ(Library.InitCount, 2);
    EXPECT_EQ(engine.LiveBlocks(), blocks);
    const auto& log = engine.Log();
    size_t firstFree = 0;
    size_t lastAlloc = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].code == REQ_FREE && !firstFree)
            firstFree = i;
        if (log[i].code == REQ_ALLOC)
            lastAlloc = i;
    }
    EXPECT_GT(firstFree, lastAlloc);

    // Function 1 gives everything back; afterwards only 0, 15 and 16 run.
    ScanCall terminate(SF_TERMINATE);
    terminate.Run();
    EXPECT_EQ(terminate.block.Status, status::kClean);
    EXPECT_FALSE(Library.TablesLoaded);
    EXPECT_EQ(engine.LiveBlocks(), 0u);
    ScanCall scan(SF_SCAN_FILE);
    scan.Run();
    EXPECT_EQ(scan.block.Status, status::kNotInitialised);
    ScanCall info(SF_INFO_BLOCK);
    info.Run();
    EXPECT_EQ(info.block.Status, status::kClean);
}

TEST_F(TableLoading, TerminateReportsAFailedFree) {
    ASSERT_EQ(LoadForSearch(BuildSet(SmallSource())), status::kClean);
    engine.FailNth(REQ_FREE, 1);
    ScanCall terminate(SF_TERMINATE);
    terminate.Run();
    EXPECT_EQ(terminate.block.Status, status::kFailed);
    EXPECT_FALSE(Library.TablesLoaded);
}

} // namespace
} // namespace wd::engine::test
