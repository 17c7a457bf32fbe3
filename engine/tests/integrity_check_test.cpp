// The integrity check of one file: what it asks the host, what it stores, and what it
// puts back, with the requests each case makes.
#include "integrity_db.h"
#include "integrity_fixture.h"
#include "library_state.h"
#include "table_fixtures.h"
#include "wd/tables/table_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace wd::engine::test {
namespace {

namespace result = integrity::result;
namespace kind = integrity::kind;
namespace answer = integrity::answer;

using Codes = std::vector<int32_t>;
using tables::Store32;

// A folder where each file below has a record made with tables value 7.
class IntegrityCheck : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Put("PROG.EXE", ProgramBytes(5000, 1, /*mz=*/true));
        folder.Put("DATA.BIN", ProgramBytes(6000, 2));
        folder.Put("TINY.TXT", "short");
        folder.Put("SMALL.COM", ProgramBytes(1500, 3));
        folder.Put("DOC.DOC", "\xD0\xCF" + ProgramBytes(3000, 4).substr(2));
        folder.answer = answer::kAccept;
        EXPECT_EQ(folder.Pass(kAll), std::vector<uint32_t>(kAll.size(), result::kDone));
        folder.ClearTrace();
    }

    // Checks one file in a pass of its own; the trace is of the check alone.
    uint32_t CheckOne(const std::string& name, const std::function<void()>& beforeCheck = {}) {
        folder.Load();
        folder.ClearTrace();
        if (beforeCheck)
            beforeCheck();
        uint32_t r = folder.Check(name);
        trace = folder.Trace();
        questions = folder.Questions();
        kind = folder.Kind();
        folder.WriteBack();
        return r;
    }

    const std::vector<std::string> kAll = {"PROG.EXE", "DATA.BIN", "TINY.TXT", "SMALL.COM",
                                           "DOC.DOC"};
    IntegrityFolder folder;
    Codes trace;
    std::vector<intptr_t> questions;
    uint32_t kind = 0;
};

TEST_F(IntegrityCheck, UnchangedFileNeedsNoQuestionAndNoScan) {
    for (const char* name : {"PROG.EXE", "DATA.BIN", "TINY.TXT", "SMALL.COM"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CheckOne(name), result::kDone);
        EXPECT_EQ(trace, (Codes{REQ_OPEN, REQ_FILE_SIZE, REQ_READ, HOST_TABLES_VALUE, REQ_CLOSE}));
    }
    // Nothing changed: the database is not written again.
    folder.ClearTrace();
    std::string before = folder.Db();
    folder.Load();
    folder.Check("DATA.BIN");
    folder.WriteBack();
    for (int32_t code : folder.Trace())
        EXPECT_NE(code, REQ_CREATE);
    EXPECT_EQ(folder.Db(), before);
}

TEST_F(IntegrityCheck, NewTablesMeanAScanWithoutAQuestion) {
    folder.tablesValue = 8;
    EXPECT_EQ(CheckOne("DATA.BIN"), result::kDone);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(trace, (Codes{REQ_OPEN, REQ_FILE_SIZE, REQ_READ, HOST_TABLES_VALUE, HOST_SCAN_HANDLE,
                            REQ_CLOSE}));
    // The record took the new value: the next check needs no scan.
    EXPECT_EQ(CheckOne("DATA.BIN"), result::kDone);
    EXPECT_EQ(trace, (Codes{REQ_OPEN, REQ_FILE_SIZE, REQ_READ, HOST_TABLES_VALUE, REQ_CLOSE}));
}

// The changes a check meets, and what it asks and answers.
struct ChangeCase {
    const char* what;
    const char* file;
    std::function<void(std::string&)> change;
    intptr_t answer;
    uint32_t result;
    std::vector<intptr_t> questions;
    uint32_t kind; // with result 3
    bool scanned;
};

class IntegrityChanges : public IntegrityCheck, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(IntegrityChanges, AsksAndStores) {
    const ChangeCase& c = GetParam();
    std::string bytes = folder.Get(c.file);
    c.change(bytes);
    folder.Put(c.file, bytes);
    std::string dbBefore = folder.Db();
    folder.answer = c.answer;

    EXPECT_EQ(CheckOne(c.file), c.result);
    EXPECT_EQ(questions, c.questions);
    if (c.result == result::kReported) {
        EXPECT_EQ(kind, c.kind);
        // Nothing was stored: the database keeps the old record.
        EXPECT_EQ(folder.Db(), dbBefore);
    }
    bool scanned = std::find(trace.begin(), trace.end(), HOST_SCAN_HANDLE) != trace.end();
    EXPECT_EQ(scanned, c.scanned);
    EXPECT_EQ(trace.back(), REQ_CLOSE);
    // An accepted change is stored: the file is unchanged at the next check (a compound
    // file is asked about every time).
    if (c.result == result::kDone && c.questions != std::vector<intptr_t>{kind::kCompound}) {
        EXPECT_EQ(CheckOne(c.file), result::kDone);
        EXPECT_TRUE(questions.empty()) << questions.front();
    }
}

void Append(std::string& b, size_t n) {
    b += ProgramBytes(n, 99);
}
void Patch(std::string& b) {
    for (size_t i = 0; i < 32; ++i)
        b[i] = static_cast<char>(b[i] ^ 0x5A);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegrityChanges,
    ::testing::Values(
        ChangeCase{"small size change is answered without a question", "DATA.BIN",
                   [](std::string& b) { Append(b, 16); }, answer::kReport, result::kDone, {}, 0,
                   true},
        ChangeCase{"a larger size change is asked about", "DATA.BIN",
                   [](std::string& b) { Append(b, 17); }, answer::kAccept, result::kDone,
                   {kind::kSize}, 0, true},
        ChangeCase{"a changed first block is asked about", "DATA.BIN",
                   [](std::string& b) { b[100] ^= 1; }, answer::kAccept, result::kDone,
                   {kind::kHeadSum}, 0, true},
        ChangeCase{"reported: result 3 and the kind, nothing stored", "DATA.BIN",
                   [](std::string& b) { b[100] ^= 1; }, answer::kReport, result::kReported,
                   {kind::kHeadSum}, kind::kHeadSum, false},
        ChangeCase{"a file that shrank with new first bytes is kind 4, never 8", "DATA.BIN",
                   [](std::string& b) {
                       b.resize(b.size() - 500);
                       Patch(b);
                   },
                   answer::kRestore, result::kDone, {kind::kFirstBytes}, 0, true},
        ChangeCase{"new first bytes and the rest changed too: kind 4", "DATA.BIN",
                   [](std::string& b) {
                       Patch(b);
                       b[40] ^= 1;
                   },
                   answer::kReport, result::kReported, {kind::kFirstBytes}, kind::kFirstBytes,
                   false},
        ChangeCase{"a file under 32 bytes never gives kind 4 or 8", "TINY.TXT",
                   [](std::string& b) { b = "other"; }, answer::kAccept, result::kDone,
                   {kind::kHeadSum}, 0, true},
        ChangeCase{"a compound file is asked about on every check", "DOC.DOC",
                   [](std::string&) {}, answer::kAccept, result::kDone, {kind::kCompound}, 0,
                   true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(IntegrityCheck, CompoundFileAskedEveryTimeSoItsDatabaseIsRewritten) {
    for (int pass = 0; pass < 2; ++pass) {
        folder.ClearTrace();
        std::string before = folder.Db();
        folder.Pass({"DOC.DOC"});
        EXPECT_EQ(folder.Questions(), (std::vector<intptr_t>{kind::kCompound}));
        EXPECT_NE(folder.Db(), before);
    }
}

TEST_F(IntegrityCheck, VirusFoundByTheHostKeepsTheOldRecord) {
    std::string bytes = folder.Get("DATA.BIN");
    bytes[100] ^= 1;
    folder.Put("DATA.BIN", bytes);
    folder.found = 1;
    EXPECT_EQ(CheckOne("DATA.BIN"), result::kVirus);
    folder.found = 0;
    // Still the old record: the change is asked about again.
    EXPECT_EQ(CheckOne("DATA.BIN"), result::kDone);
    EXPECT_EQ(questions, (std::vector<intptr_t>{kind::kHeadSum}));
}

// Appended bytes and patched first bytes: the file can be put back.
class IntegrityRestore : public IntegrityCheck, public ::testing::WithParamInterface<const char*> {};

TEST_P(IntegrityRestore, PutsTheFirstBytesBackAndCutsTheTail) {
    const std::string name = GetParam();
    const std::string original = folder.Get(name);
    std::string infected = original;
    Patch(infected);
    Append(infected, 1000);
    folder.Put(name, infected);

    folder.answer = answer::kRestore;
    EXPECT_EQ(CheckOne(name), result::kDone);
    EXPECT_EQ(questions, (std::vector<intptr_t>{kind::kRestorable}));
    EXPECT_EQ(folder.Get(name), original);
    // The restore reopens the file keeping it, writes 32 bytes, cuts at the old size, and
    // reads the file back: its size, first block and (past 2048 bytes) its tail.
    auto create = std::find(trace.begin(), trace.end(), REQ_CREATE);
    ASSERT_NE(create, trace.end());
    Codes expected = {REQ_CREATE,    REQ_WRITE,    REQ_SEEK_SET, REQ_WRITE,
                      REQ_FILE_SIZE, REQ_SEEK_SET, REQ_READ};
    if (original.size() > 2048)
        expected.insert(expected.end(), {REQ_SEEK_SET, REQ_READ});
    expected.insert(expected.end(), {HOST_TABLES_VALUE, HOST_SCAN_HANDLE, REQ_CLOSE});
    EXPECT_EQ(Codes(create, trace.end()), expected);
    EXPECT_EQ(CheckOne(name), result::kDone);
    EXPECT_TRUE(questions.empty()) << questions.front();

    // Answered without the restore bit, the change is taken as it is, and the record then
    // holds the file as it is (PROG.EXE's new first bytes are no executable's).
    folder.Put(name, infected);
    folder.answer = answer::kAccept;
    EXPECT_EQ(CheckOne(name), result::kDone);
    EXPECT_EQ(folder.Get(name), infected);
    EXPECT_EQ(CheckOne(name), result::kDone);
    EXPECT_TRUE(questions.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, IntegrityRestore,
                         ::testing::Values("PROG.EXE", "DATA.BIN", "SMALL.COM"));

// Kind 8 is offered only when the record vouches for the whole first block: HeadSum
// leaves an executable's bytes 32 to 511 out, and a restore keeps them as they are.
TEST_F(IntegrityCheck, ARestoreIsOfferedOnlyWhenTheRecordVouchesForTheWholeFile) {
    struct Case {
        const char* what;
        const char* file;
        size_t alsoChanged; // 0: nothing beyond the first bytes and the tail
        bool forgetWholeSum;
        intptr_t asked;
    };
    const Case cases[] = {
        {"first bytes and tail", "PROG.EXE", 0, false, kind::kRestorable},
        {"an executable's header changed too", "PROG.EXE", 300, false, kind::kFirstBytes},
        {"an executable's record without the whole sum", "PROG.EXE", 0, true, kind::kFirstBytes},
        {"HeadSum covers other files whole", "DATA.BIN", 0, true, kind::kRestorable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string original = folder.Get(c.file);
        std::string changed = original;
        if (c.alsoChanged)
            changed[c.alsoChanged] = static_cast<char>(changed[c.alsoChanged] ^ 1);
        Patch(changed);
        Append(changed, 1000);
        folder.Put(c.file, changed);
        folder.answer = answer::kRestore;
        EXPECT_EQ(CheckOne(c.file,
                           [&] {
                               if (!c.forgetWholeSum)
                                   return;
                               size_t at = FindRecord(c.file, std::strlen(c.file));
                               ASSERT_NE(at, Integrity.DbEnd);
                               Store32(Integrity.DbBase() + at + integrity::kRecordWholeSumOffset,
                                       0);
                           }),
                  result::kDone);
        EXPECT_EQ(questions, (std::vector<intptr_t>{c.asked}));
        EXPECT_EQ(folder.Get(c.file), c.asked == kind::kRestorable ? original : changed);
        folder.Put(c.file, original);
        folder.answer = answer::kAccept;
        CheckOne(c.file);
    }
}

// A restore is believed only when the file reads back as its record says in full: here
// another writer changes a byte while the host decides, in an executable's header, in
// another file's first block, and in a tail.
TEST_F(IntegrityCheck, ARestoreIsBelievedOnlyWhenTheFileReadsBackAsRecorded) {
    const struct {
        const char* file;
        size_t at;
    } cases[] = {{"PROG.EXE", 200}, {"DATA.BIN", 200}, {"DATA.BIN", 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " byte " + std::to_string(c.at));
        const std::string original = folder.Get(c.file);
        std::string infected = original;
        Patch(infected);
        Append(infected, 1000);
        folder.Put(c.file, infected);
        const std::string dbBefore = folder.Db();
        folder.hook = [&](EngineRequest& r) {
            if (r.Code == HOST_TABLES_VALUE)
                r.P1 = folder.tablesValue;
            if (r.Code != HOST_DECISION)
                return;
            r.P1 = answer::kRestore;
            std::string now = folder.Get(c.file);
            now[c.at] = static_cast<char>(now[c.at] ^ 1);
            folder.Put(c.file, now);
        };
        EXPECT_EQ(CheckOne(c.file), result::kFailed);
        EXPECT_EQ(questions, (std::vector<intptr_t>{kind::kRestorable}));
        EXPECT_EQ(kind, kind::kRestorable) << "a failed restore is named";
        EXPECT_NE(folder.Get(c.file), original);
        EXPECT_EQ(folder.Db(), dbBefore);
        folder.hook = nullptr;
        folder.Put(c.file, original);
    }
}


TEST_F(IntegrityCheck, RestoreNeedsATailThatWasReadWhole) {
    std::string original = folder.Get("DATA.BIN");
    std::string infected = original;
    Patch(infected);
    Append(infected, 1000);
    folder.Put("DATA.BIN", infected);
    folder.answer = answer::kRestore;
    // The first read is the first block; the second, the tail, fails.
    EXPECT_EQ(CheckOne("DATA.BIN", [] { FakeEngine::Get().FailNth(REQ_READ, 2); }),
              result::kDone);
    EXPECT_EQ(questions, (std::vector<intptr_t>{kind::kFirstBytes}));
    EXPECT_EQ(folder.Get("DATA.BIN"), infected);
}

TEST_F(IntegrityCheck, FailuresGiveResultOne) {
    struct Case {
        const char* what;
        int32_t code;
        int k;
    };
    std::string original = folder.Get("DATA.BIN");
    for (const Case& c : {Case{"open", REQ_OPEN, 1}, Case{"size", REQ_FILE_SIZE, 1},
                          Case{"first block", REQ_READ, 1}, Case{"the host's scan", 0, 0},
                          Case{"restore reopen", REQ_CREATE, 1},
                          Case{"restore write", REQ_WRITE, 1}, Case{"restore cut", REQ_WRITE, 2},
                          Case{"restore read back", REQ_READ, 3},
                          Case{"no answer to a question", HOST_DECISION, 0}}) {
        SCOPED_TRACE(c.what);
        std::string infected = original;
        Patch(infected);
        Append(infected, 1000);
        folder.Put("DATA.BIN", infected);
        folder.answer = answer::kRestore;
        if (c.code == HOST_DECISION) {
            folder.hook = [](EngineRequest& r) {
                if (r.Code == HOST_DECISION)
                    r.Error = 1;
            };
        } else if (c.code == 0) {
            folder.answer = answer::kAccept;
            folder.scanError = 5;
        }
        EXPECT_EQ(CheckOne("DATA.BIN",
                           [&] {
                               if (c.code > 0 && c.code != HOST_DECISION)
                                   FakeEngine::Get().FailNth(c.code, c.k);
                           }),
                  result::kFailed);
        folder.hook = nullptr;
        folder.scanError = 0;
        EXPECT_EQ(FakeEngine::Get().LiveHandles(), 0u);
        folder.Put("DATA.BIN", original);
    }
}

TEST_F(IntegrityCheck, NewFileIsAskedAboutAndScanned) {
    folder.Put("NEW.EXE", ProgramBytes(3000, 9));
    struct Case {
        intptr_t answer;
        uint32_t result;
    };
    for (Case c : {Case{answer::kReportNew, result::kReported}, Case{answer::kReport, result::kReported},
                   Case{answer::kAccept, result::kDone}}) {
        folder.answer = c.answer;
        EXPECT_EQ(CheckOne("NEW.EXE"), c.result);
        EXPECT_EQ(questions, (std::vector<intptr_t>{kind::kNoRecord}));
    }
    EXPECT_EQ(CheckOne("NEW.EXE"), result::kDone);
    EXPECT_TRUE(questions.empty());
}

TEST_F(IntegrityCheck, CheckWithoutALoadedDatabaseIsRefused) {
    folder.ClearTrace();
    EXPECT_EQ(folder.Check("DATA.BIN"), result::kFailed);
    EXPECT_TRUE(folder.Trace().empty());
}

// A check's record goes into the database loaded: a path of another folder, or another
// database, is refused before anything is opened.
TEST_F(IntegrityCheck, ChecksOnlyFilesOfTheLoadedFolder) {
    FakeEngine::Get().AddFile("C:\\OTHER\\DATA.BIN", folder.Get("DATA.BIN"));
    FakeEngine::Get().AddFile("C:\\DATA\\SUB\\DATA.BIN", folder.Get("DATA.BIN"));
    const struct {
        std::string path;
        std::string db;
        uint32_t result;
    } cases[] = {
        {"C:\\DATA\\DATA.BIN", "WDPIC.DB", result::kDone},
        {"C:\\OTHER\\DATA.BIN", "WDPIC.DB", result::kFailed},
        {"C:\\DATA\\SUB\\DATA.BIN", "WDPIC.DB", result::kFailed},
        {"C:\\DATA\\DATA.BIN", "OTHER.DB", result::kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.db);
        folder.Load();
        folder.ClearTrace();
        EXPECT_EQ(folder.Call(integrity::kCheck, c.path, c.db), c.result);
        if (c.result == result::kFailed) {
            EXPECT_TRUE(folder.Trace().empty());
        }
        EXPECT_EQ(folder.WriteBack(), result::kDone);
    }
    EXPECT_EQ(FakeEngine::Get().File("C:\\OTHER\\WDPIC.DB"), "");
    EXPECT_EQ(FakeEngine::Get().File("C:\\DATA\\SUB\\WDPIC.DB"), "");
}

// On a host path "\" is a character of a name: "a\b" is a file of its own beside "b",
// and the database of both is in their folder.
TEST(IntegrityHostNames, BackslashIsACharacterOfTheName) {
    IntegrityFolder folder;
    FakeEngine& engine = FakeEngine::Get();
    const std::string b = ProgramBytes(5000, 1);
    engine.AddFile("/data/a\\b", "a\\b!");
    engine.AddFile("/data/b", b);
    engine.AddFile("/data/zz", ProgramBytes(100, 2));
    engine.AddFile("/data/zz\\q", ProgramBytes(100, 3));
    const std::vector<std::string> files = {"/data/a\\b", "/data/b", "/data/zz", "/data/zz\\q"};
    auto pass = [&] {
        folder.ClearTrace();
        std::vector<uint32_t> results;
        folder.Call(integrity::kLoad, "/data/zz", "WDPIC.DB");
        for (const std::string& file : files)
            results.push_back(folder.Call(integrity::kCheck, file, "WDPIC.DB"));
        folder.Call(integrity::kWriteBack, "/data/zz", "WDPIC.DB");
        return results;
    };
    folder.answer = answer::kRestore;
    EXPECT_EQ(pass(), std::vector<uint32_t>(4, result::kDone));
    EXPECT_EQ(folder.Questions(), std::vector<intptr_t>(4, kind::kNoRecord));
    EXPECT_NE(engine.File("/data/WDPIC.DB"), "");
    EXPECT_EQ(engine.File("/data/zz\\WDPIC.DB"), "");
    // Each file has its own record: nothing changed, nothing is asked or put back.
    EXPECT_EQ(pass(), std::vector<uint32_t>(4, result::kDone));
    EXPECT_TRUE(folder.Questions().empty());
    EXPECT_EQ(engine.File("/data/b"), b);
}

// A host that scans the file it is asked about with function 12 from inside its callback:
// the check goes on with its own record afterwards.
TEST(IntegrityReentry, ScanFromTheCallbackLeavesTheCheckWorking) {
    IntegrityFolder folder;
    ASSERT_EQ(LoadForSearch(BuildSet(SmallSource())), 0u);
    Library.EngineEntry = &FakeEngine::Handle;
    folder.Put("NEW.EXE", ProgramBytes(3000, 9));
    bool scanned = false;
    folder.hook = [&](EngineRequest& r) {
        if (r.Code == HOST_TABLES_VALUE)
            r.P1 = 3;
        if (r.Code == HOST_DECISION)
            r.P1 = answer::kAccept;
        if (r.Code != HOST_SCAN_HANDLE)
            return;
        ScanCall scan(SF_SCAN_HANDLE);
        scan.block.Handle = static_cast<int32_t>(r.P1);
        scan.Run();
        scanned = scan.block.Status == 0;
        r.P2 = 0;
    };
    folder.Load();
    folder.ClearTrace();
    EXPECT_EQ(folder.Check("NEW.EXE"), result::kDone);
    EXPECT_TRUE(scanned);
    EXPECT_EQ(folder.Trace().back(), REQ_CLOSE);
    EXPECT_EQ(FakeEngine::Get().LiveHandles(), 0u);
    EXPECT_EQ(folder.WriteBack(), result::kDone);
    folder.hook = [](EngineRequest& r) {
        if (r.Code == HOST_TABLES_VALUE)
            r.P1 = 3;
    };
    folder.Load();
    folder.ClearTrace();
    EXPECT_EQ(folder.Check("NEW.EXE"), result::kDone);
    EXPECT_EQ(folder.Trace(),
              (Codes{REQ_OPEN, REQ_FILE_SIZE, REQ_READ, HOST_TABLES_VALUE, REQ_CLOSE}));
}

} // namespace
} // namespace wd::engine::test
