// The file scan of functions 2, 3, 8, 12 and 13 on the reference scan module: which hit is
// reported with which status, exact matches, the archive-member rule, the scan module's
// answers, failures, the trace lines and the macro pass of function 13.
#include "debug_log.h"
#include "debug_log_fixture.h"
#include "filescan.h"
#include "module_fixtures.h"

#include "wd/platform/registry.h"

#include <cstring>
#include <filesystem>
#include <functional>

#include "test_env.h"

namespace wd::engine::test {
namespace {

namespace plat = wd::platform;
namespace rf = tables::recflag;

// Inert patterns, each 8 bytes, each of its own key.
struct Sig {
    const char* name;
    uint32_t flags;
    const char* pattern;
    // Passed as the signature's exactCom. The cases show a hit of Exact-At-100 at position 100
    // counts as exact, while one at 50 does not.
    uint16_t exactCom = 0xFFFF;
    // When set, the signature gets the repair routine "answers-two".
    bool routine = false;
};
// With keepSourceOrder the record numbers follow this order, so Exact-At-100 is record 2 in the
// trace.
const Sig kSigs[] = {
    {"Plain", rf::kCom, "Aa-PLAIN"},
    {"Exact-At-100", rf::kCom | rf::kExactPossible, "Bb-EXACT", 100},
    {"Exact-Routine", rf::kCom | rf::kExactPossible, "Cc-ROUTN", 0xFFFF, true},
    {"Files-Only", rf::kCom | rf::kFilesOnly, "Dd-SIDE!"},
    {"gBHarmless", rf::kCom, "Ee-HARML"},
    {"Trojan", rf::kCom | rf::kTrojan, "Ff-TROJN"},
    {"Destructive", rf::kCom | rf::kDestructive, "Gg-DESTR"},
    {"Boot", rf::kDosBoot, "Hh-BOOT!"},
    {"Boot-And-Com", rf::kDosBoot | rf::kCom, "Ii-BOTCM"},
    {"Not-Program", 0, "Jj-NOPRG"},
};

std::string Pattern(const char* name) {
    for (const Sig& s : kSigs)
        if (std::strcmp(s.name, name) == 0)
            return s.pattern;
    // An unknown name throws, so a misspelt name in a case stops the test instead of planting
    // nothing.
    throw std::runtime_error(name);
}

// A file of size bytes of filler with patterns at the given positions.
std::string FileWith(size_t size, std::initializer_list<std::pair<size_t, const char*>> hits,
                     std::string head = {}) {
    // The filler is 0x90 bytes. head overwrites the start, then each hit replaces 8 bytes at its
    // position, over head if they overlap.
    std::string s(size, '\x90');
    s.replace(0, head.size(), head);
    for (const auto& [at, name] : hits)
        s.replace(at, 8, Pattern(name));
    return s;
}

// Put at the start of a file by FileWith, these eight bytes make the .DOC cases scan as a compound
// document.
const std::string kDocumentHead = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// The stand-in for the whole-document mode of function 13.
uint32_t MacroCount = 0;
uint32_t MacroPassStatus = 0;
int MacroPassCalls = 0;
// Counts every call. Only when clean is 0 does it report MacroCount in ParamA and MacroPassStatus
// in Status; otherwise the block is left as the file scan set it.
void MacroPassStandIn(uint16_t clean, ScanBlock* block) {
    ++MacroPassCalls;
    if (clean != 0)
        return;
    block->ParamA = MacroCount;
    block->Status = MacroPassStatus;
}

class FileScan : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngineForTest();
        // Removing the registry file keeps settings of earlier runs from reaching the scan.
        std::filesystem::remove(plat::RegistryFile());
        ResetDebugLog();
        Load(ModuleCode("scan_module"));
    }
    void TearDown() override {
        SetOfficeScanner(nullptr);
        ResetDebugLog();
        ReleaseModuleMemory();
    }

    void Load(std::vector<uint8_t> scanModule) {
        // Starting again from ResetEngineForTest lets a test call Load once per case to replace
        // the scan module.
        ResetEngineForTest();
        tables::TableSource src = SmallSource(0);
        src.scanModule.code = std::move(scanModule);
        src.repairRoutines.push_back({"answers-two", ModuleCode("repair_overwritten")});
        for (const Sig& s : kSigs) {
            tables::SignatureSource sig;
            sig.name = s.name;
            sig.flags = s.flags;
            sig.pattern.assign(s.pattern, s.pattern + 8);
            sig.exactCom = s.exactCom;
            if (s.routine)
                sig.repair = "answers-two";
            src.signatures.push_back(sig);
        }
        tables::BuildOptions options;
        options.keepSourceOrder = true; // record numbers in the order of kSigs
        // An ASSERT in this helper returns only from Load, so the calling test goes on after a
        // failed load.
        ASSERT_EQ(LoadForSearch(BuildSet(src, options)), status::kClean);
    }

    struct Result {
        uint32_t status;
        std::string name;
        uint32_t flags;
        int32_t handle;
        uintptr_t paramA;
    };

    Result Scan(const std::string& path, const std::string& bytes, uint32_t function = SF_SCAN_FILE,
                int32_t handle = 0) {
        // Adding under the same path replaces the bytes of an earlier case.
        engine.AddFile(path, bytes);
        ScanCall call(function);
        // Copies the path with its terminator, cut to the 256-byte buffer.
        std::memcpy(call.fileName, path.c_str(), std::min(path.size() + 1, sizeof call.fileName));
        call.block.Handle = handle;
        call.Run();
        // Kept because the scan may rewrite FileName, as ExtensionAndArchiveMembers checks.
        lastFileName = call.fileName;
        return {call.block.Status, call.virusName, call.block.Flags, call.block.Handle,
                call.block.ParamA};
    }

    // Every line of level 1 goes to a log file.
    std::string TraceToFile() {
        // Inside the test's temporary directory, so each test starts without a trace.
        std::string file = (dir / "trace.log").string();
        LogDebugTo(file, 1);
        return file;
    }

    size_t Count(int32_t code) const {
        size_t n = 0;
        // Counts only what was logged since the last ClearLog or Reset.
        for (const LoggedRequest& r : engine.Log())
            n += r.code == code;
        return n;
    }

    // The process-wide engine from Get, shared by every test.
    FakeEngine& engine = FakeEngine::Get();
    wd::test::TempDir dir;
    std::string lastFileName;
};

TEST_F(FileScan, StatusOfWhatIsFound) {
    struct Case {
        const char* what;
        const char* path;
        std::string bytes;
        uint32_t status;
        const char* name;
    };
    const Case cases[] = {
        {"nothing", "C:\\A.COM", FileWith(3000, {}), status::kClean, ""},
        {"a virus in a program", "C:\\A.COM", FileWith(3000, {{500, "Plain"}}), found::kVirus,
         "Plain"},
        {"a virus in a file of no known type", "C:\\A.TXT", FileWith(3000, {{500, "Plain"}}),
         found::kVirusInType0, "Plain"},
        {"a boot virus in a file of no known type", "C:\\A.TXT", FileWith(3000, {{9, "Boot"}}),
         found::kBootVirusInType0, "Boot"},
        {"a files-only signature in a file of no known type", "C:\\A.TXT",
         FileWith(3000, {{9, "Files-Only"}}), status::kClean, "Files-Only"},
        {"a Trojan", "C:\\A.COM", FileWith(3000, {{700, "Trojan"}}), found::kTrojan, "Trojan"},
        {"a destructive virus", "C:\\A.COM", FileWith(3000, {{700, "Destructive"}}),
         found::kDestructive, "Destructive"},
        {"a files-only signature", "C:\\A.COM", FileWith(3000, {{700, "Files-Only"}}),
         found::kFlagged4000, "Files-Only"},
        {"a boot virus in a program", "C:\\A.COM", FileWith(3000, {{700, "Boot"}}),
         found::kBootVirusInFile, "Boot"},
        {"a boot virus that infects programs too", "C:\\A.COM",
         FileWith(3000, {{700, "Boot-And-Com"}}), found::kVirus, "Boot-And-Com"},
        {"a signature of neither programs nor boot sectors", "C:\\A.COM",
         FileWith(3000, {{700, "Not-Program"}}), status::kClean, "Not-Program"},
        {"exact possible, but not at this offset", "C:\\A.COM",
         FileWith(3000, {{50, "Exact-At-100"}}), found::kNotExact, "Exact-At-100"},
        // Twice: the first place does not fit, the second does.
        {"exact where its offset fits", "C:\\A.COM",
         FileWith(3000, {{50, "Exact-At-100"}, {100, "Exact-At-100"}}), found::kExactNoRoutine,
         "Exact-At-100"},
        {"exact, with a repair routine", "C:\\A.COM", FileWith(3000, {{9, "Exact-Routine"}}),
         found::kExactWithRoutine, "Exact-Routine"},
        // A program hit wins over a later files-only one, the later program hit over both.
        {"a files-only hit after a virus", "C:\\A.COM",
         FileWith(3000, {{100, "Plain"}, {200, "Files-Only"}}), found::kVirus, "Plain"},
        {"a virus after a hit of no program", "C:\\A.COM",
         FileWith(3000, {{100, "Not-Program"}, {200, "Trojan"}}), found::kTrojan, "Trojan"},
        {"the last program hit when the last hit is no program's", "C:\\A.COM",
         FileWith(3000, {{100, "Trojan"}, {200, "Files-Only"}, {300, "Not-Program"}}),
         found::kTrojan, "Trojan"},
        {"a harmless match after a virus", "C:\\A.COM",
         FileWith(3000, {{100, "Plain"}, {200, "gBHarmless"}}), status::kClean, ""},
        {"a harmless match before a virus", "C:\\A.COM",
         FileWith(3000, {{100, "gBHarmless"}, {200, "Trojan"}}), status::kClean, ""},
        // In a compound document every hit is exact.
        {"a document", "C:\\A.DOC", FileWith(3000, {{700, "Plain"}}, kDocumentHead),
         found::kExactNoRoutine, "Plain"},
        {"a document, with a repair routine", "C:\\A.DOC",
         FileWith(3000, {{700, "Exact-Routine"}}, kDocumentHead), found::kExactWithRoutine,
         "Exact-Routine"},
        {"a document with a hit of no program", "C:\\A.DOC",
         FileWith(3000, {{700, "Not-Program"}}, kDocumentHead), found::kExactNoRoutine,
         "Not-Program"},
    };
    // Every case runs on the same loaded tables. Zero live handles shows each scan closed what it
    // opened.
    for (const Case& c : cases) {
        Result r = Scan(c.path, c.bytes);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.name, c.name) << c.what;
        EXPECT_EQ(engine.LiveHandles(), 0u) << c.what;
    }
    // The flags of the record named.
    Result trojan = Scan("C:\\T.COM", FileWith(3000, {{700, "Trojan"}}));
    // Flags are those of the named record, here kCom with kTrojan.
    EXPECT_EQ(trojan.flags, rf::kCom | rf::kTrojan);
}

TEST_F(FileScan, SizeLimitAndFailures) {
    struct Case {
        const char* what;
        std::string bytes;
        std::function<void(FakeEngine&)> fault;
        uint32_t status;
        bool moduleCalled;
    };
    const std::string plain = FileWith(3000, {{500, "Plain"}});
    // For cases that plant no fault.
    auto none = [](FakeEngine&) {};
    const Case cases[] = {
        {"19 bytes are clean without a look", FileWith(19, {{0, "Plain"}}), none, status::kClean,
         false},
        {"20 bytes are scanned", FileWith(20, {{0, "Plain"}}), none, found::kVirus, true},
        {"the size is not to be had", plain, [](FakeEngine& e) { e.FailNth(REQ_FILE_SIZE, 1); },
         status::kClean, false},
        {"the file cannot be opened", plain, [](FakeEngine& e) { e.FailNth(REQ_OPEN, 1); },
         status::kFailed, false},
        {"a record cannot be read", plain, [](FakeEngine& e) { e.FailNth(REQ_OPEN, 2); },
         status::kFailed, true},
        {"the reported record cannot be read again", plain,
         [](FakeEngine& e) { e.FailNth(REQ_OPEN, 3); }, status::kFailed, true},
        {"the close fails after a find", plain, [](FakeEngine& e) { e.FailNth(REQ_CLOSE, 3); },
         status::kFailed, true},
        {"the close fails on a small file", FileWith(5, {}),
         [](FakeEngine& e) { e.FailNth(REQ_CLOSE, 1); }, status::kFailed, false},
    };
    for (const Case& c : cases) {
        // Clearing the log makes Count see only this case's requests.
        engine.ClearLog();
        c.fault(engine);
        Result r = Scan("C:\\A.COM", c.bytes);
        EXPECT_EQ(r.status, c.status) << c.what;
        // The reference module seeks to the end first.
        EXPECT_EQ(Count(REQ_SEEK_END) != 0, c.moduleCalled) << c.what;
        // After each case, failures included, the library holds no current handle.
        EXPECT_EQ(Library.CurrentHandle, -1) << c.what;
    }
    // A file never added cannot be opened, so the scan fails and hands back -1 as the handle.
    ScanCall missing(SF_SCAN_FILE);
    std::strcpy(missing.fileName, "C:\\NONE.COM");
    missing.Run();
    EXPECT_EQ(missing.block.Status, status::kFailed);
    EXPECT_EQ(missing.block.Handle, -1);
}

TEST_F(FileScan, ExtensionAndArchiveMembers) {
    struct Case {
        const char* path;
        const char* before; // at data offset 2048 before the scan
        uint32_t status;    // 0x10000 scanned as a program, 0x400000 as no known type
        const char* nameAfter;
    };
    const Case cases[] = {
        {"C:\\WDUNZIP.TMP\\GAME.EXE.wdz", "TXT", found::kVirus, "C:\\WDUNZIP.TMP\\GAME.EXE"},
        {"C:\\WDUNZIP.TMP\\GAME.EXE.WDZ", "COM", found::kVirusInType0,
         "C:\\WDUNZIP.TMP\\GAME.EXE.WDZ"},
        {"C:\\OTHER\\GAME.EXE.wdz", "COM", found::kVirusInType0, "C:\\OTHER\\GAME.EXE.wdz"},
        {"C:\\WDUNZIP.TMP\\GAME.wdz", "TXT", found::kVirusInType0, "C:\\WDUNZIP.TMP\\GAME"},
        {"C:\\GAME.COM", "TXT", found::kVirus, "C:\\GAME.COM"},
        {"C:\\GAME.CoM", "TXT", found::kVirus, "C:\\GAME.CoM"},
        // Nothing to take: what the buffer held stays, and the module classifies by it.
        {"C:\\NODOT", "COM", found::kVirus, "C:\\NODOT"},
        {"C:\\NODOT", "TXT", found::kVirusInType0, "C:\\NODOT"},
        {".TXT", "COM", found::kVirus, ".TXT"},
        {"C:\\A.TX", "COM", found::kVirus, "C:\\A.TX"},
    };
    for (const Case& c : cases) {
        // Seeds the 3 bytes at kWorkExtensionOffset before each scan. A case then shows whether
        // the scan replaced them: "C:\\NODOT" keeps COM and scans as a program, while with TXT it
        // gives kVirusInType0.
        std::memcpy(Library.Tables.WorkBuffer.data() + kWorkExtensionOffset, c.before, 3);
        Result r = Scan(c.path, FileWith(3000, {{500, "Plain"}}));
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.before;
        // Only the lowercase .wdz suffix inside WDUNZIP.TMP is taken off the name; .WDZ and other
        // directories keep it.
        EXPECT_EQ(lastFileName, c.nameAfter) << c.path;
    }
}

TEST_F(FileScan, ScanModuleAnswers) {
    // Each module counts its calls in the dword at buffer offset 4096.
    const uint8_t count[] = {0xFF, 0x86, 0x00, 0x10, 0x00, 0x00}; // inc dword [esi+4096]
    // Prepends the counting instruction to each module's own code.
    auto module = [&](std::vector<uint8_t> rest) {
        std::vector<uint8_t> code(std::begin(count), std::end(count));
        code.insert(code.end(), rest.begin(), rest.end());
        return code;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        uint32_t status;
        uint32_t calls;
    };
    const Case cases[] = {
        {"clean at once", module({0x66, 0xB8, 0xFF, 0xFF, 0xC3}), status::kClean, 1},
        {"decide on an empty window", module({0x66, 0x31, 0xC0, 0xC3}), status::kClean, 1},
        // mode 1 asks for pass 7; mode 7 decides.
        {"two passes",
         module({0x66, 0x83, 0xF8, 0x01, 0x75, 0x05, 0x66, 0xB8, 0x07, 0x00, 0xC3, 0x66, 0x31, 0xC0,
                 0xC3}),
         status::kClean, 2},
        {"never settles", module({0x66, 0xB8, 0x05, 0x00, 0xC3}), status::kFailed, kMaxScanPasses},
        {"faults", module({0x0F, 0x0B}), status::kFailed, 1},
        // FileType 6 with no name tables loaded: nothing to check against.
        {"a file for the name tables",
         module({0xC6, 0x86, 0x2E, 0x02, 0x00, 0x00, 0x06, 0x66, 0x31, 0xC0, 0xC3}), status::kClean,
         1},
    };
    for (const Case& c : cases) {
        // A fresh Load per case replaces the scan module and resets the engine.
        Load(c.code);
        // The call counter starts at 0 each case, so its value after the scan equals the passes
        // made.
        tables::Store32(Library.Tables.WorkBuffer.data() + 4096, 0);
        Result r = Scan("C:\\A.COM", FileWith(3000, {{500, "Plain"}}));
        EXPECT_EQ(r.status, c.status) << c.what;
        // "never settles" runs kMaxScanPasses times before the scan gives up as failed.
        EXPECT_EQ(tables::Load32(Library.Tables.WorkBuffer.data() + 4096), c.calls) << c.what;
        EXPECT_EQ(engine.LiveHandles(), 0u) << c.what;
    }
}

// Function 12 takes Handle as given and never closes it; a name that does not fit the
// 256-byte buffer fails the scan and leaves the handle open.
TEST_F(FileScan, ByHandle) {
    const std::string path = "C:\\BY\\HANDLE.COM";
    engine.AddFile(path, FileWith(3000, {{500, "Plain"}}));
    ScanCall call(SF_SCAN_HANDLE);
    call.request.Handler = &FakeEngine::Handle;
    int32_t handle = 0;
    {
        DirectCall direct(call);
        // The handle is opened through the engine before the scan, and the scan is given it as
        // Handle.
        handle = EngineOpen(path.c_str(), REQ_OPEN);
    }
    call.block.Handle = handle;
    call.Run();
    EXPECT_EQ(call.block.Status, found::kVirus);
    EXPECT_STREQ(call.fileName, path.c_str());
    EXPECT_EQ(call.block.Handle, handle);
    // The handle opened above is still open after the scan.
    EXPECT_EQ(engine.LiveHandles(), 1u);

    for (size_t length : {size_t{255}, size_t{256}}) {
        // The name's length is exactly length: 3 + (length - 7) + 4, so 255 gives 248 L's and fits
        // the buffer with its NUL, while 256 does not.
        std::string name = "C:\\" + std::string(length - 7, 'L') + ".COM";
        engine.AddFile(name, FileWith(3000, {{500, "Plain"}}));
        ScanCall named(SF_SCAN_HANDLE);
        {
            DirectCall direct(named);
            named.block.Handle = EngineOpen(name.c_str(), REQ_OPEN);
        }
        // A marker showing whether the scan wrote the name into the buffer.
        std::strcpy(named.fileName, "as it was");
        size_t open = engine.LiveHandles();
        named.Run();
        EXPECT_EQ(named.block.Status, length == 255 ? found::kVirus : status::kFailed) << length;
        EXPECT_EQ(std::string(named.fileName), length == 255 ? name : "as it was") << length;
        // On both lengths the scan opens and closes nothing of its own.
        EXPECT_EQ(engine.LiveHandles(), open) << length;
    }

    // Handle 0 is a handle for function 12, and "open FileName" for function 2.
    ScanCall zero(SF_SCAN_HANDLE);
    std::strcpy(zero.fileName, path.c_str());
    zero.Run();
    EXPECT_EQ(zero.block.Status, status::kFailed);
    EXPECT_EQ(Scan(path, FileWith(3000, {{500, "Plain"}})).status, found::kVirus);
}

// Tracing at DebugInfoLevel 2 follows the hits after an exact one, but the verdict is the
// one of level 0, also when a later hit's record cannot be read.
TEST_F(FileScan, TracingNeverChangesTheResult) {
    const std::string bytes = FileWith(3000, {{100, "Exact-At-100"}, {400, "Trojan"}});
    struct Case {
        int level;
        bool failLaterRecord;
    };
    std::string trace = TraceToFile();
    // Level 0 writes no trace, level 2 adds hit lines, level 3 adds extension and Specscan lines,
    // and level 2 is also run with the Trojan's record unreadable.
    for (const Case& c : {Case{0, false}, Case{2, false}, Case{2, true}, Case{3, false}}) {
        Library.DebugInfoLevel = c.level;
        std::filesystem::remove(trace);
        // The fault strikes on the third open of this scan and is gone after it.
        if (c.failLaterRecord)
            engine.FailNth(REQ_OPEN, 3); // the file, the exact hit, then the Trojan's record
        Result r = Scan("C:\\A.COM", bytes);
        EXPECT_EQ(r.status, found::kExactNoRoutine) << c.level;
        EXPECT_EQ(r.name, "Exact-At-100") << c.level;
        // A trace file that was never made counts as empty.
        std::string text = std::filesystem::exists(trace) ? wd::test::ReadFile(trace) : "";
        if (c.level < 2) {
            EXPECT_EQ(text, "");
            continue;
        }
        EXPECT_NE(text.find("Scanning file: 0x"), std::string::npos) << text;
        EXPECT_NE(text.find(", C:\\A.COM\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Last virus was exact match (removable)\r\n"), std::string::npos);
        // The Trojan's line appears only when its record could be read.
        EXPECT_EQ(text.find("Trojan") != std::string::npos, !c.failLaterRecord) << text;
        EXPECT_EQ(text.find("Detected extension: ") != std::string::npos, c.level > 2) << text;
        EXPECT_EQ(text.find("Specscan result: 0x0, FileType: 0x1, Handle: ") != std::string::npos,
                  c.level > 2)
            << text;
    }
    Library.DebugInfoLevel = 3;
    std::filesystem::remove(trace);
    Scan("C:\\A.COM", bytes);
    std::string text = wd::test::ReadFile(trace);
    EXPECT_NE(text.find("Detected extension: 0x"), std::string::npos);
    EXPECT_NE(text.find(", COM\r\n"), std::string::npos) << text;
    // Record 2 is Exact-At-100 because the tables keep the order of kSigs.
    EXPECT_NE(text.find("Found: 2    , Exact-At-100        , Flags: 0x101\r\n"), std::string::npos)
        << text;
}

// Function 13 on a compound document: the whole-document mode (a stand-in here, with a
// given macro count) turns macros into 0x4000000 with the file scan's low 16 bits.
TEST_F(FileScan, MacroPassOfFunction13) {
    // Installed for the whole test; TearDown removes it.
    SetOfficeScanner(&MacroPassStandIn);
    struct Case {
        const char* what;
        const char* path;
        std::string bytes;
        uint32_t macros;
        uint32_t passStatus;
        uint32_t status;
        int calls;
    };
    const std::string clean = FileWith(3000, {}, kDocumentHead);
    const std::string infected = FileWith(3000, {{700, "Plain"}}, kDocumentHead);
    const std::string withRoutine = FileWith(3000, {{700, "Exact-Routine"}}, kDocumentHead);
    const Case cases[] = {
        {"macros, no file virus", "C:\\A.DOC", clean, 3, 0, found::kMacroVirus, 1},
        {"macros and an exact file virus", "C:\\A.DOC", infected, 2, 0,
         found::kMacroVirus | found::kExactNoRoutine, 1},
        {"macros and a file virus with a routine", "C:\\A.DOC", withRoutine, 1, 0,
         found::kMacroVirus | found::kExactWithRoutine, 1},
        // No macros: the file virus is still reported.
        {"a file virus, no macros", "C:\\A.DOC", infected, 0, 0, found::kExactNoRoutine, 1},
        {"nothing at all", "C:\\A.DOC", clean, 0, 0, status::kClean, 1},
        // A virus taken out of a document whose macros could not be counted.
        {"a macro virus, no count", "C:\\A.DOC", clean, 0, found::kMacroVirus, found::kMacroVirus,
         1},
        {"a macro virus, no count, and a file virus", "C:\\A.DOC", infected, 0, found::kMacroVirus,
         found::kMacroVirus | found::kExactNoRoutine, 1},
        {"the pass fails on a clean document", "C:\\A.DOC", clean, 0, status::kFailed,
         status::kFailed, 1},
        // A failed pass left the macros where they were: no found bit, and its count.
        {"the pass fails after counting macros", "C:\\A.DOC", clean, 3, status::kFailed,
         status::kFailed, 1},
        {"the pass fails on an infected document", "C:\\A.DOC", infected, 2, status::kFailed,
         status::kFailed, 1},
        {"a program is no document", "C:\\A.COM", FileWith(3000, {{700, "Plain"}}), 5, 0,
         found::kVirus, 0},
    };
    for (const Case& c : cases) {
        MacroCount = c.macros;
        MacroPassStatus = c.passStatus;
        MacroPassCalls = 0;
        Result r = Scan(c.path, c.bytes, SF_SCAN_FILE_MACROS);
        EXPECT_EQ(r.status, c.status) << c.what;
        // ParamA holds the macro count only when the pass ran; for the program the pass is not
        // made and ParamA stays 0.
        EXPECT_EQ(r.paramA, c.calls ? c.macros : 0u) << c.what;
        EXPECT_EQ(MacroPassCalls, c.calls) << c.what;
    }
    // Functions 2 and 12 make no macro pass.
    MacroPassCalls = 0;
    Scan("C:\\A.DOC", infected, SF_SCAN_FILE);
    EXPECT_EQ(MacroPassCalls, 0);
}

} // namespace
} // namespace wd::engine::test
