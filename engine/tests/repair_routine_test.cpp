// Running a repair routine: its load and hash check, the 0xFC test, its working memory,
// its results, and the routines of our tables on inert test files.
#include "dispatch.h"
#include "init_steps.h"
#include "module_fixtures.h"
#include "module_sandbox.h"
#include "tables.h"

#include <algorithm>
#include <cstring>

namespace wd::engine::test {
namespace {

constexpr size_t kRoutineAnswer = kTestArea + 60; // register_dump's answer
constexpr size_t kEntered = kTestArea;            // no_cld's mark, register_dump's EAX

class RepairRoutine : public ModuleTest {};

TEST_F(RepairRoutine, ResultsAndWorkingMemory) {
    LoadSet("register_dump", {"register_dump_repair"});
    struct Case {
        uint32_t answer;
        bool memoryRefused;
        uint8_t result;
    };
    const Case cases[] = {
        {0, false, kRepairLeftToLibrary},
        {1, false, kRepairRemoved},
        {2, false, kRepairImpossible},
        {0xABCD0102, false, 2},
        {7, false, 7},
        {1, true, kRepairRemoved},
    };
    for (const Case& c : cases) {
        SetDword(kRoutineAnswer, c.answer);
        engine_.ClearLog();
        if (c.memoryRefused)
            engine_.FailNth(REQ_ALLOC, 1);
        size_t blocks = engine_.LiveBlocks();
        EXPECT_EQ(RunRepairRoutine(RoutineOffset(0), 9, ModuleSubject::File), c.result);
        EXPECT_EQ(engine_.LiveBlocks(), blocks) << "the working memory went back";
        EXPECT_EQ(Library.TableHandle, -1);
        // Loaded from table file 2, then 65,535 bytes asked for just before the call and
        // given back right after it.
        std::vector<int32_t> codes;
        for (const LoggedRequest& r : engine_.Log())
            codes.push_back(r.code);
        const std::vector<int32_t> expected = {REQ_OPEN, REQ_SEEK_SET, REQ_READ, REQ_READ,
                                               REQ_READ, REQ_CLOSE,    REQ_ALLOC};
        ASSERT_GE(codes.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), codes.begin()));
        const LoggedRequest& alloc = engine_.Log()[expected.size() - 1];
        EXPECT_EQ(alloc.p[0], kRepairMemorySize);
        if (c.memoryRefused) {
            EXPECT_EQ(Dword(kEntered), 0u) << "no working memory: EAX 0";
            EXPECT_EQ(codes.size(), expected.size());
        } else {
            ASSERT_EQ(codes.size(), expected.size() + 1);
            EXPECT_EQ(engine_.Log().back().code, REQ_FREE);
            EXPECT_EQ(engine_.Log().back().p[0], alloc.result[0]);
        }
    }
}

TEST_F(RepairRoutine, RoutinesThatAreNeverEntered) {
    LoadSet("register_dump", {"no_cld", "long_routine"});
    struct Case {
        const char* name;
        size_t routine;
        uint8_t result;
        uint32_t status;
    };
    const Case cases[] = {
        {"does not begin with 0xFC", 0, kRepairImpossible, status::kFailed},
        {"is longer than the routine buffer", 1, kRepairFailed, status::kBadModule},
    };
    for (const Case& c : cases) {
        SetDword(kEntered, 0);
        call_.block.Status = status::kFailed;
        engine_.ClearLog();
        EXPECT_EQ(RunRepairRoutine(RoutineOffset(c.routine), 9, ModuleSubject::File), c.result)
            << c.name;
        EXPECT_EQ(call_.block.Status, c.status) << c.name;
        EXPECT_EQ(Dword(kEntered), 0u) << c.name << ": entered";
        for (const LoggedRequest& r : engine_.Log())
            EXPECT_NE(r.code, REQ_ALLOC) << c.name << ": no working memory for it";
        EXPECT_EQ(Library.TableHandle, -1) << c.name;
    }
}

// Each routine runs from the same buffer; what the sandbox translated from the one before
// never runs in its place.
TEST_F(RepairRoutine, EachLoadRunsItsOwnCode) {
    LoadSet("register_dump", {"register_dump_repair", "repair_overwritten"});
    SetDword(kRoutineAnswer, 1);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(RunRepairRoutine(RoutineOffset(0), 9, ModuleSubject::File), kRepairRemoved);
        EXPECT_EQ(RunRepairRoutine(RoutineOffset(1), 9, ModuleSubject::File), kRepairImpossible);
    }
}

// Table file 2 swapped for another set's between the initialisation and a repair: the
// routine at that offset is not the one the set was signed with, and never runs.
TEST_F(RepairRoutine, SwappedTableFileIsRefused) {
    LoadSet("register_dump", {"repair_overwritten"});
    tables::TableSource other = source_;
    other.repairRoutines[0].code = ModuleCode("register_dump_repair");
    tables::TableSetFiles swapped = BuildSet(other);
    engine_.AddFile(call_.table2, swapped.table2);
    const size_t handles = engine_.LiveHandles();

    SetDword(kEntered, 0);
    EXPECT_EQ(RunRepairRoutine(RoutineOffset(0), 9, ModuleSubject::File), kRepairFailed);
    EXPECT_EQ(call_.block.Status, status::kBadModule);
    EXPECT_EQ(Library.InitStep, step::kCheckModule);
    EXPECT_EQ(Dword(kEntered), 0u) << "the new bytes ran";
    const EngineMemory& code = Library.Tables.RepairRoutineCode;
    EXPECT_TRUE(std::all_of(code.data(), code.data() + code.size(), [](uint8_t b) {
        return b == 0;
    })) << "unverified bytes were left in the routine buffer";
    EXPECT_EQ(Library.TableHandle, -1);
    EXPECT_EQ(engine_.LiveHandles(), handles);

    // The set's own file back: its routine runs again.
    engine_.AddFile(call_.table2, files_.table2);
    EXPECT_EQ(RunRepairRoutine(RoutineOffset(0), 9, ModuleSubject::File), kRepairImpossible);
}

// A byte of the scan module or its check word changed: the initialisation stops at step
// 516 with status 16, also when the check word was made to fit the changed byte.
TEST_F(RepairRoutine, ChangedScanModuleIsRefusedAtInitialisation) {
    tables::TableSource src = SmallSource(2);
    src.scanModule.code = ModuleCode("scan_module");
    tables::TableSetFiles good = BuildSet(src);
    auto flipBody = [](tables::TableSetFiles f, bool fixCheckWord) {
        auto* bytes = reinterpret_cast<uint8_t*>(f.table2.data());
        bytes[tables::kModuleHeadSize + 40] ^= 0x01;
        if (fixCheckWord) {
            uint16_t length = tables::Load16(bytes);
            std::vector<uint8_t> plain(bytes + 4, bytes + 4 + length);
            tables::ScrambleModule(plain.data(), plain.size());
            tables::Store16(bytes + 2, tables::CheckWord(plain.data(), plain.size()));
        }
        return f;
    };
    auto flipCheckWord = [](tables::TableSetFiles f) {
        f.table2[2] = static_cast<char>(f.table2[2] ^ 0x10);
        return f;
    };
    struct Case {
        const char* name;
        tables::TableSetFiles files;
        uint32_t status;
        int32_t error;
    };
    const Case cases[] = {
        {"as signed", good, status::kClean, step::kDone},
        {"a body byte", flipBody(good, false), status::kBadModule, step::kCheckModule},
        {"a body byte and its check word", flipBody(good, true), status::kBadModule,
         step::kCheckModule},
        {"the check word", flipCheckWord(good), status::kBadModule, step::kCheckModule},
    };
    for (const Case& c : cases) {
        ResetEngineForTest();
        InstallSet(c.files);
        SetLaterTableSteps({[](ScanBlock*, TableSet&) { return 1; }, [](TableSet&) { return 1; }});
        ScanCall init(SF_INIT);
        init.Run();
        EXPECT_EQ(init.block.Status, c.status) << c.name;
        EXPECT_EQ(init.request.Error, c.error) << c.name;
    }
}

// The routines of our tables on inert test files built here.
std::string Program() {
    std::string p = "\xB4\x09\xBA\x10\x01\xCD\x21\xC3";
    while (p.size() < 700)
        p += static_cast<char>('a' + p.size() % 26);
    return p;
}

// An appending test virus: a 300-byte body whose pattern no program carries, entered 16
// bytes in, with the program's first three bytes kept at 0x20; the program's start a
// jump to the entry.
std::string Infected(const std::string& program) {
    std::string body(300, '\0');
    std::memcpy(body.data(), "WDTEST:APPEND:INERT:BODY", 24);
    std::memcpy(body.data() + 0x20, program.data(), 3);
    std::string file = program + body;
    uint16_t jump = static_cast<uint16_t>(program.size() + 16 - 3);
    file[0] = '\xE9';
    file[1] = static_cast<char>(jump & 0xFF);
    file[2] = static_cast<char>(jump >> 8);
    return file;
}

void AppendingRecord() {
    uint8_t* r = Library.RecordBuffer.data();
    std::memset(r, 0, tables::kRecordSize);
    tables::Store16(r + tables::rec::kVirusSize, 300);
    tables::Store16(r + tables::rec::kSavedFrom, 0x20);
    r[tables::rec::kSavedCount] = 3;
    tables::Store16(r + tables::rec::kSavedTo, 0);
    tables::Store16(r + tables::rec::kEndAdjust, static_cast<uint16_t>(-16)); // the body's start
}

// The body is found from the entry the virus's jump leads to, never taken to be the
// file's last bytes: what follows it stays with the program. A file that does not fit the
// body is left as it is.
TEST_F(RepairRoutine, AppendedComVirusIsRemoved) {
    LoadSet("scan_module", {"repair_appended_com", "repair_overwritten"});
    Library.CleanMode = 1;
    const std::string program = Program();
    const std::string infected = Infected(program);
    const std::string trailing(100, '\x5A');
    std::string noJump = infected;
    noJump[0] = '\xEB';
    const std::string shortFile("\xE9\x00\x00short", 8);
    struct Case {
        const char* name;
        std::string file;
        uint8_t result;
        std::string after;
    };
    const Case cases[] = {
        {"infected", infected, kRepairRemoved, program},
        {"bytes after the body", infected + trailing, kRepairRemoved, program + trailing},
        {"more bytes after the body than the working memory holds",
         infected + std::string(kRepairMemorySize + 1, 'z'), 3,
         infected + std::string(kRepairMemorySize + 1, 'z')},
        {"no jump at the start", noJump, 3, noJump},
        {"a body cut short", infected.substr(0, infected.size() - 1), 3,
         infected.substr(0, infected.size() - 1)},
        {"shorter than the virus", shortFile, 3, shortFile},
    };
    for (const Case& c : cases) {
        int32_t handle = OpenFile("C:\\INFECTED.COM", c.file);
        // What the scan module leaves: the file's first bytes, and the entry of its jump.
        std::memcpy(Work().data() + kWorkHeaderOffset, c.file.data(),
                    std::min(c.file.size(), kWorkHeaderSize));
        const auto rel = static_cast<uint16_t>(static_cast<uint8_t>(c.file[1]) |
                                               static_cast<uint8_t>(c.file[2]) << 8);
        SetDword(kWorkEntryPositionOffset, c.file[0] == '\xE9' ? rel + 3u : 0u);
        AppendingRecord();
        EXPECT_EQ(RunRepairRoutine(RoutineOffset(0), handle, ModuleSubject::File), c.result)
            << c.name;
        EXPECT_TRUE(engine_.File("C:\\INFECTED.COM") == c.after) << c.name;
    }
    // An overwriting virus leaves nothing to put back.
    int32_t handle = OpenFile("C:\\OVERWRIT.COM", "WDTEST:OVERWRITE:INERT" + program.substr(22));
    EXPECT_EQ(RunRepairRoutine(RoutineOffset(1), handle, ModuleSubject::File), kRepairImpossible);
}

} // namespace
} // namespace wd::engine::test
