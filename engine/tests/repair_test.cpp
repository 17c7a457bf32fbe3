// The file repair through function 3: the generic methods on hand-built inert programs,
// the repair routine's answers, what is refused, and the original put back after a
// failure.
#include "filescan.h"
#include "module_fixtures.h"

#include <cstring>
#include <functional>

namespace wd::engine::test {
namespace {

namespace rf = tables::recflag;
using tables::Store16;

const std::string kPattern = "Zz-REPAIR-TEST!!";

// The repair data of a record (bytes 11 to 27).
struct RepairData {
    int16_t savedFrom = -1;
    uint8_t savedCount = 0;
    int16_t savedTo = 0;
    int16_t endAdjust = 0;
    int16_t csFrom = -1, ipFrom = -1, ssFrom = -1, spFrom = -1;
    int16_t exeEndAdjust = 0;

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b(17);
        auto put = [&b](size_t at, int16_t v) { Store16(b.data() + at, static_cast<uint16_t>(v)); };
        put(0, savedFrom);
        b[2] = savedCount;
        put(3, savedTo);
        put(5, endAdjust);
        put(7, csFrom);
        put(9, ipFrom);
        put(11, ssFrom);
        put(13, spFrom);
        put(15, exeEndAdjust);
        return b;
    }
};

void Put16(std::string& s, size_t at, uint16_t v) {
    Store16(reinterpret_cast<uint8_t*>(s.data()) + at, v);
}

// A program of size bytes that differ from one position to the next.
std::string Program(size_t size, char first = '\xB4') {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7) % 23);
    s[0] = first;
    return s;
}

// A body of size bytes carrying the pattern at 8.
std::string Body(size_t size) {
    std::string s(size, '\xCC');
    s.replace(8, kPattern.size(), kPattern);
    return s;
}

// An EXE of length bytes: two header paragraphs, entry and stack as given.
std::string Exe(int32_t length, uint16_t cs, uint16_t ip, uint16_t ss, uint16_t sp) {
    std::string s = Program(static_cast<size_t>(length));
    std::memset(s.data(), 0, 32);
    s[0] = 'M';
    s[1] = 'Z';
    int32_t pages = (length + 511) / 512;
    Put16(s, 2, static_cast<uint16_t>(length - (pages - 1) * 512)); // 512 for a full page
    Put16(s, 4, static_cast<uint16_t>(pages));
    Put16(s, 8, 2);
    Put16(s, 14, ss);
    Put16(s, 16, sp);
    Put16(s, 20, ip);
    Put16(s, 22, cs);
    return s;
}

// The EXE with a body appended that is its new entry; CS, IP, SS and SP saved at body
// offsets 32 to 39 (segments raised by raise).
std::string InfectExe(const std::string& clean, uint16_t raise = 0) {
    std::string s = clean;
    const auto start = static_cast<int32_t>(clean.size());
    std::string body = Body(256);
    for (size_t i = 0; i < 4; ++i) {
        const size_t field[] = {22, 20, 14, 16};
        uint16_t v = tables::Load16(reinterpret_cast<const uint8_t*>(clean.data()) + field[i]);
        Put16(body, 32 + 2 * i, static_cast<uint16_t>(v + (i % 2 == 0 ? raise : 0)));
    }
    s += body;
    const int32_t image = start - 32;
    Put16(s, 22, static_cast<uint16_t>(image / 16));
    Put16(s, 20, static_cast<uint16_t>(image % 16));
    Put16(s, 14, 0x4444);
    Put16(s, 16, 0x5555);
    const auto length = static_cast<int32_t>(s.size());
    Put16(s, 2, static_cast<uint16_t>(length % 512));
    Put16(s, 4, static_cast<uint16_t>((length + 511) / 512));
    return s;
}

const RepairData kExeData{-1, 0, 0, 0, 32, 34, 36, 38, 0};

// A COM program whose first three bytes jump to a body appended at its end; the body's
// entry is at entry, the saved first bytes at entry + 42.
std::string InfectComAppended(const std::string& clean, size_t entry = 0) {
    std::string s = clean;
    std::string body = Body(200);
    body.replace(entry + 42, 3, clean.substr(0, 3));
    s += body;
    s[0] = '\xE9';
    Put16(s, 1, static_cast<uint16_t>(clean.size() + entry - 3));
    return s;
}
const RepairData kComData{42, 3, 0};

class FileRepair : public ModuleTest {
protected:
    void TearDown() override {
        SetOfficeScanner(nullptr);
        ModuleTest::TearDown();
    }

    // A set of the reference scan module and one exact signature for the case.
    void LoadCase(uint32_t flags, uint16_t virusSize, const RepairData& data,
                  std::vector<uint8_t> routine = {}, uint16_t format = 2) {
        ResetEngineForTest();
        tables::TableSource src = SmallSource(0);
        src.format = format;
        src.scanModule.code = ModuleCode("scan_module");
        tables::SignatureSource s;
        s.name = "Repair-Case";
        s.flags = flags | rf::kExactPossible;
        s.virusSize = virusSize;
        s.pattern.assign(kPattern.begin(), kPattern.end());
        s.repairData = data.Bytes();
        if (!routine.empty()) {
            src.repairRoutines.push_back({"case-routine", routine});
            s.repair = "case-routine";
        }
        src.signatures.push_back(s);
        files_ = BuildSet(src);
        ASSERT_EQ(LoadForSearch(files_), status::kClean);
    }

    uint32_t Clean(const std::string& path, const std::string& bytes, int32_t handle = 0) {
        engine_.AddFile(path, bytes);
        ScanCall call(SF_CLEAN_FILE);
        std::strcpy(call.fileName, path.c_str());
        call.block.Handle = handle;
        call.Run();
        handleAfter_ = call.block.Handle;
        nameAfter_ = call.fileName;
        return call.block.Status;
    }

    std::vector<int32_t> Writes() const {
        std::vector<int32_t> out;
        for (const LoggedRequest& r : engine_.Log())
            if (r.code == REQ_WRITE)
                out.push_back(static_cast<int32_t>(r.p[2]));
        return out;
    }

    int32_t handleAfter_ = 0;
    std::string nameAfter_;
};

// A routine that writes 16 bytes where the file stands, then answers al.
std::vector<uint8_t> WritingRoutine(uint8_t al) {
    return {0xFC,                         // cld
            0xB8, 0x00, 0x40, 0x00, 0x00, // mov eax, 4000h (write)
            0xB9, 0x10, 0x00, 0x00, 0x00, // mov ecx, 16
            0x89, 0xF2,                   // mov edx, esi (the record)
            0xFF, 0xD5,                   // call ebp
            0xB8, al,   0x00, 0x00, 0x00, // mov eax, al
            0xC3};
}

TEST_F(FileRepair, GenericMethodsGiveBackTheProgram) {
    const std::string com = Program(1000);
    const std::string big = Program(19000);
    const std::string exe1025 = Exe(1025, 0x0001, 0x0002, 0x0030, 0x0100);
    const std::string exe1024 = Exe(1024, 0x0003, 0x0004, 0x0020, 0x0200);
    const std::string exe1500 = Exe(1500, 0x0010, 0x0000, 0x0040, 0x0080);
    std::string savedBefore = com + com.substr(0, 3) + Body(200);
    savedBefore[0] = '\xE9';
    Put16(savedBefore, 1, 1000);
    std::string savedEnd = Body(300) + com.substr(300) + com.substr(0, 300);
    // A body at the end, but a program start that is no jump: found from the start,
    // repaired from the window at the end.
    std::string reload = com + Body(200);
    reload.replace(1000 + 42, 3, com.substr(0, 3));
    reload.replace(0, 3, "XYZ");
    const std::vector<uint8_t> leavesIt = {0xFC, 0x31, 0xC0, 0xC3}; // answers 0
    struct Case {
        const char* what;
        uint32_t flags;
        uint16_t virusSize;
        RepairData data;
        std::vector<uint8_t> routine;
        const char* path;
        std::string infected;
        std::string clean;
    };
    const Case cases[] = {
        {"saved bytes in the body",
         rf::kCom,
         200,
         kComData,
         {},
         "C:\\P.COM",
         InfectComAppended(com),
         com},
        {"saved bytes just before the entry",
         rf::kCom,
         0,
         {-3, 3, 0, -3},
         {},
         "C:\\P.COM",
         savedBefore,
         com},
        {"a length counted from the size",
         rf::kCom | rf::kLengthFromSize,
         200,
         {42, 3, 0, -200},
         {},
         "C:\\P.COM",
         InfectComAppended(com),
         com},
        {"the entry window reloaded from the end",
         rf::kCom | rf::kFromEntry,
         200,
         kComData,
         {},
         "C:\\P.COM",
         reload,
         com},
        {"a routine that leaves it to the library", rf::kCom, 200, kComData, leavesIt, "C:\\P.COM",
         InfectComAppended(com), com},
        {"a virus in front",
         rf::kCom | rf::kVirusInFront,
         1000,
         {},
         {},
         "C:\\P.COM",
         Body(1000) + big,
         big},
        {"the start saved at the end",
         rf::kCom | rf::kStartSavedAtEnd,
         300,
         {},
         {},
         "C:\\P.COM",
         savedEnd,
         com},
        {"an EXE of 1,025 bytes",
         rf::kExe,
         0,
         kExeData,
         {},
         "C:\\P.EXE",
         InfectExe(exe1025),
         exe1025},
        {"an EXE of 1,024 bytes",
         rf::kExe,
         0,
         kExeData,
         {},
         "C:\\P.EXE",
         InfectExe(exe1024),
         exe1024},
        {"an EXE whose segments were raised",
         rf::kExe | rf::kLowerSegments,
         0,
         kExeData,
         {},
         "C:\\P.EXE",
         InfectExe(exe1500, 0x10),
         exe1500},
    };
    for (const Case& c : cases) {
        LoadCase(c.flags, c.virusSize, c.data, c.routine);
        EXPECT_EQ(Clean(c.path, c.infected), status::kClean) << c.what;
        EXPECT_TRUE(engine_.File(c.path) == c.clean) << c.what;
        EXPECT_EQ(engine_.LiveHandles(), 0u) << c.what;
        // Only the last write, the cut, writes nothing.
        std::vector<int32_t> writes = Writes();
        ASSERT_FALSE(writes.empty()) << c.what;
        EXPECT_EQ(writes.back(), 0) << c.what;
        for (size_t i = 0; i + 1 < writes.size(); ++i)
            EXPECT_GT(writes[i], 0) << c.what;
    }
    // The program moves down in pieces of 8,192 bytes, then the cut.
    LoadCase(rf::kCom | rf::kVirusInFront, 1000, {});
    engine_.ClearLog();
    Clean("C:\\P.COM", Body(1000) + big);
    EXPECT_EQ(Writes(), (std::vector<int32_t>{8192, 8192, 2616, 0}));
}

// Nothing is written when the record does not fit the file; the status stays 1.
TEST_F(FileRepair, RefusedRecords) {
    const std::string com = Program(3000);
    std::string withBody = com;
    withBody.replace(100, kPattern.size(), kPattern);
    const std::string exe = InfectExe(Exe(1500, 1, 2, 3, 4));
    struct Case {
        const char* what;
        uint32_t flags;
        uint16_t virusSize;
        RepairData data;
        const char* path;
        std::string infected;
    };
    RepairData farCs = kExeData;
    farCs.csFrom = 0x1800; // past the data area
    RepairData exeTooLong = kExeData;
    exeTooLong.exeEndAdjust = 300;
    const Case cases[] = {
        {"a virus in front as large as the file",
         rf::kCom | rf::kVirusInFront,
         3000,
         {},
         "C:\\P.COM",
         withBody},
        {"a start saved at the end of no size",
         rf::kCom | rf::kStartSavedAtEnd,
         0,
         {},
         "C:\\P.COM",
         withBody},
        {"a start saved at the end as large as the file",
         rf::kCom | rf::kStartSavedAtEnd,
         3000,
         {},
         "C:\\P.COM",
         withBody},
        {"a start saved at the end above 8,192 bytes",
         rf::kCom | rf::kStartSavedAtEnd,
         9000,
         {},
         "C:\\P.COM",
         com + withBody + com + com},
        {"saved bytes of none", rf::kCom, 0, {0, 0, 0, 100}, "C:\\P.COM", withBody},
        {"saved bytes outside the buffer", rf::kCom, 0, {6100, 200, 0, 100}, "C:\\P.COM", withBody},
        {"a new length of 0", rf::kCom, 0, {-1, 0, 0, 0}, "C:\\P.COM", withBody},
        {"a new length past the end",
         rf::kCom | rf::kLengthFromSize,
         0,
         {-1, 0, 0, 1},
         "C:\\P.COM",
         withBody},
        {"an EXE word outside the buffer", rf::kExe, 0, farCs, "C:\\P.EXE", exe},
        {"an EXE length past the end", rf::kExe, 0, exeTooLong, "C:\\P.EXE", exe},
    };
    for (const Case& c : cases) {
        LoadCase(c.flags, c.virusSize, c.data);
        engine_.ClearLog();
        EXPECT_EQ(Clean(c.path, c.infected), status::kFailed) << c.what;
        EXPECT_TRUE(Writes().empty()) << c.what;
        EXPECT_TRUE(engine_.File(c.path) == c.infected) << c.what;
        EXPECT_EQ(engine_.LiveHandles(), 0u) << c.what;
    }
}

// A repair that fails after it wrote puts the original back; when that fails as well,
// the status says so.
TEST_F(FileRepair, TheOriginalGoesBack) {
    const std::string big = Program(19000);
    const std::string infected = Body(1000) + big;
    const std::string com = InfectComAppended(Program(1000));
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<uint8_t> routine;
        std::string file;
        std::function<void(FakeEngine&)> fault;
        uint32_t status;
        bool restored;
    };
    auto none = [](FakeEngine&) {};
    const Case cases[] = {
        {"a routine that wrote and failed", rf::kCom, WritingRoutine(3), com, none, status::kFailed,
         true},
        {"a routine that wrote and cannot remove it", rf::kCom, WritingRoutine(2), com, none,
         status::kCannotRemove, true},
        {"the routine of an overwriting virus", rf::kCom, ModuleCode("repair_overwritten"), com,
         none, status::kCannotRemove, true},
        {"a write that fails half-way",
         rf::kCom | rf::kVirusInFront,
         {},
         infected,
         [](FakeEngine& e) { e.FailNth(REQ_WRITE, 2); },
         status::kFailed,
         true},
        {"the cut fails",
         rf::kCom | rf::kVirusInFront,
         {},
         infected,
         [](FakeEngine& e) { e.FailNth(REQ_WRITE, 4); },
         status::kFailed,
         true},
        {"putting it back fails too",
         rf::kCom | rf::kVirusInFront,
         {},
         infected,
         [](FakeEngine& e) {
             e.FailNth(REQ_WRITE, 2);
             e.FailNth(REQ_WRITE, 2);
         },
         status::kFailed,
         false},
        {"no memory for the original",
         rf::kCom | rf::kVirusInFront,
         {},
         infected,
         [](FakeEngine& e) { e.FailNth(REQ_ALLOC, 1); },
         status::kFailed,
         true},
        {"the reopen fails",
         rf::kCom | rf::kVirusInFront,
         {},
         infected,
         [](FakeEngine& e) { e.FailNth(REQ_OPEN_RW, 1); },
         status::kFailed,
         true},
    };
    for (const Case& c : cases) {
        if (c.flags & rf::kVirusInFront)
            LoadCase(c.flags, 1000, {}, c.routine);
        else
            LoadCase(c.flags, 200, kComData, c.routine);
        c.fault(engine_);
        EXPECT_EQ(Clean("C:\\P.COM", c.file), c.status) << c.what;
        EXPECT_EQ(engine_.File("C:\\P.COM") == c.file, c.restored) << c.what;
        EXPECT_EQ(engine_.LiveHandles(), 0u) << c.what;
    }
    EXPECT_EQ(handleAfter_, -1) << "a failed reopen leaves no handle";
}

// A file larger than the repair can keep a copy of is not repaired.
TEST_F(FileRepair, TooLargeToKeep) {
    LoadCase(rf::kCom | rf::kVirusInFront, 1000, {});
    std::string huge = Body(1000) + std::string(kRepairBackupLimit, 'p');
    engine_.ClearLog();
    EXPECT_EQ(Clean("C:\\P.COM", huge), status::kCannotRemove);
    EXPECT_EQ(engine_.File("C:\\P.COM").size(), huge.size());
    for (const LoggedRequest& r : engine_.Log())
        EXPECT_NE(r.code, REQ_OPEN_RW);
}

// Date, time and attributes are taken before the repair and put back on the new handle;
// a file given by handle comes back under the new one, the caller's closed.
TEST_F(FileRepair, TimesAndHandles) {
    LoadCase(rf::kCom, 200, kComData);
    const std::string com = Program(1000);
    const FakeEngine::FileTimes times{0x01D0000000000001, 0x01D0000000000002, 0x21};
    engine_.AddFile("C:\\P.COM", InfectComAppended(com));
    engine_.SetTimes("C:\\P.COM", times);
    ScanCall call(SF_CLEAN_FILE);
    int32_t given = 0;
    {
        DirectCall direct(call);
        given = EngineOpen("C:\\P.COM", REQ_OPEN);
    }
    std::strcpy(call.fileName, "ignored: the handle's name is used");
    call.block.Handle = given;
    engine_.ClearLog();
    call.Run();
    EXPECT_EQ(call.block.Status, status::kClean);
    EXPECT_TRUE(engine_.File("C:\\P.COM") == com);
    EXPECT_NE(call.block.Handle, given);
    EXPECT_EQ(engine_.LiveHandles(), 1u) << "the new handle is the caller's to close";
    int32_t got = -1, set = -1;
    for (const LoggedRequest& r : engine_.Log()) {
        if (r.code == REQ_GET_FILE_TIME)
            got = static_cast<int32_t>(r.p[0]);
        if (r.code == REQ_SET_FILE_TIME)
            set = static_cast<int32_t>(r.p[0]);
    }
    EXPECT_EQ(got, given);
    EXPECT_EQ(set, call.block.Handle);
    EXPECT_TRUE(engine_.Times("C:\\P.COM") == times);
}

// A repair that says it removed the virus is believed only when a rescan no longer finds
// it there: otherwise the original goes back and the status is 1.
TEST_F(FileRepair, ARepairThatLeavesTheVirusIsUndone) {
    const std::string infected = InfectComAppended(Program(1000));
    RepairData cutAfterBody = kComData;
    cutAfterBody.endAdjust = 100; // the body lies at the entry: it stays
    struct Case {
        const char* what;
        std::vector<uint8_t> routine;
        RepairData data;
    };
    const Case cases[] = {
        {"a routine that answers 1 and changes nothing", {0xFC, 0xB0, 0x01, 0xC3}, kComData},
        {"a routine that answers 1 after it wrote over the program's start",
         {0xFC,                         // cld
          0xB8, 0x00, 0x42, 0x00, 0x00, // mov eax, 4200h (seek from the start)
          0x31, 0xC9,                   // xor ecx, ecx
          0xFF, 0xD5,                   // call ebp
          0xB8, 0x00, 0x40, 0x00, 0x00, // mov eax, 4000h (write)
          0xB9, 0x10, 0x00, 0x00, 0x00, // mov ecx, 16
          0x89, 0xF2,                   // mov edx, esi (the record)
          0xFF, 0xD5,                   // call ebp
          0xB0, 0x01,                   // mov al, 1
          0xC3},
         kComData},
        {"a generic method that cuts the file behind the virus", {}, cutAfterBody},
    };
    for (const Case& c : cases) {
        LoadCase(rf::kCom, 200, c.data, c.routine);
        EXPECT_EQ(Clean("C:\\P.COM", infected), status::kFailed) << c.what;
        EXPECT_TRUE(engine_.File("C:\\P.COM") == infected) << c.what;
        EXPECT_EQ(engine_.LiveHandles(), 0u) << c.what;
    }
}

// An archive member is scanned with the type of its own name (GAME.COM.wdz as GAME.COM),
// and the block's name is left cut; the repair writes the member, never the file that the
// cut name names.
TEST_F(FileRepair, AMemberIsRepairedUnderItsOwnName) {
    LoadCase(rf::kCom, 200, kComData);
    const std::string com = Program(1000);
    const std::string infected = InfectComAppended(com);
    engine_.AddFile("C:\\WDUNZIP.TMP\\GAME.COM", infected);
    EXPECT_EQ(Clean("C:\\WDUNZIP.TMP\\GAME.COM.wdz", infected), status::kClean);
    EXPECT_TRUE(engine_.File("C:\\WDUNZIP.TMP\\GAME.COM.wdz") == com);
    EXPECT_TRUE(engine_.File("C:\\WDUNZIP.TMP\\GAME.COM") == infected);
    EXPECT_EQ(nameAfter_, "C:\\WDUNZIP.TMP\\GAME.COM");
}

// Before format version 2 a record's byte 82 means nothing: the routine offset is the
// low word alone.
TEST_F(FileRepair, RoutineOffsetByFormatVersion) {
    for (uint16_t format : {uint16_t{1}, uint16_t{2}}) {
        LoadCase(rf::kCom, 200, kComData, {0xFC, 0xB0, 0x02, 0xC3} /* answers 2 */, format);
        // A high byte that only the later format reads: a routine that is not there.
        std::string table1 = engine_.File(call_.table1);
        auto* record = reinterpret_cast<uint8_t*>(table1.data());
        tables::ScrambleRecord(record, 0);
        record[tables::rec::kRepairOffsetHigh] = 0x01;
        tables::ScrambleRecord(record, 0);
        engine_.AddFile(call_.table1, table1);
        const std::string infected = InfectComAppended(Program(1000));
        EXPECT_EQ(Clean("C:\\P.COM", infected),
                  format == 1 ? status::kCannotRemove : status::kFailed)
            << format;
        EXPECT_TRUE(engine_.File("C:\\P.COM") == infected) << "answered 2 without writing";
    }
}

} // namespace
} // namespace wd::engine::test
