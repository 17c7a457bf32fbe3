// wdscan's commands against an engine shell stand-in in this process: what goes into
// the records, what comes out on the lines, and the exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scan_commands.h"
#include "test_env.h"
#include "wd/engine/limits.h"

namespace wd::tools {
namespace {

using namespace wd::engine;

// Answer is one scripted reply that FakeScan writes into the block and the request. Its arguments
// are positional, so {0x10000, 0, "name", flags, handle} sets the fields in order and {c.status}
// sets only the status. The defaults are status 0, no name and handle 0.
struct Answer {
    Answer(uint32_t s = 0, int32_t e = 0, std::string n = {}, uint32_t f = 0, int32_t h = 0)
        : status(s), error(e), name(std::move(n)), flags(f), handle(h) {}
    uint32_t status;
    int32_t error;
    std::string name;
    uint32_t flags;
    int32_t handle;
    // Zero leaves the block's ParamA as the command set it, because FakeScan overwrites ParamA
    // only when this is non-zero.
    uintptr_t paramA = 0;
};

// Seen holds what one call received. It is taken before the answer is written back, so tests check
// the command's inputs and not the scripted outputs.
struct Seen {
    uint32_t function;
    int32_t handle;
    std::string file, table1, table2, table3;
    uint32_t blockMarker, requestMarker;
    uintptr_t paramA;
    uint32_t paramB;
    std::string sector; // the 512 bytes at ParamA for function 11
    // True only when both the VirusName and the Version pointers are set.
    bool buffers;
};

// Both are globals because FakeScan is a plain function pointer with no context. The fixture
// clears them in SetUp and again in each Run.
std::vector<Seen> seen;
std::deque<Answer> answers;

// Each call first copies what the command put into the block and request, then takes the next
// scripted answer and writes it back; it returns 0 whatever the answer is.
intptr_t FakeScan(EngineRequest* r, ScanBlock* b) {
    Seen s{b->Function,   b->Handle,     b->FileName, b->Table1Path,
           b->Table2Path, b->Table3Path, b->Marker,   r->Marker,
           b->ParamA,     b->ParamB,     {},          b->VirusName && b->Version};
    // Function 11 gets exactly 512 bytes copied from ParamA, so the command must hand over at
    // least 512 bytes there, zero-padded for short images.
    if (b->Function == SF_CHECK_SECTOR && b->ParamA)
        s.sector.assign(reinterpret_cast<const char*>(b->ParamA), 512);
    seen.push_back(s);
    // An empty queue yields the default Answer, so a script only lists calls up to the one of
    // interest. For example, {{}, found} answers function 0 with defaults, the command with found,
    // and function 1 with defaults.
    Answer a = answers.empty() ? Answer{} : answers.front();
    if (!answers.empty())
        answers.pop_front();
    b->Status = a.status;
    r->Error = a.error;
    b->Flags = a.flags;
    b->Handle = a.handle;
    if (a.paramA)
        b->ParamA = a.paramA;
    if (!a.name.empty())
        std::strncpy(b->VirusName, a.name.c_str(), 20); // 20 bytes, NUL-padded
    if (b->Function == SF_INIT)
        std::memcpy(b->Version, "19990412", 9);
    return 0;
}

class ScanCommands : public ::testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        answers.clear();
        engine.scan = FakeScan;
    }
    // Resets all state and parses the arguments. A parse failure returns the usage code before any
    // scan function runs. Otherwise it runs with "/product" as the program folder, which is where
    // the tables are taken from when --tables is absent.
    int Run(std::vector<std::string> args, std::vector<Answer> script = {}) {
        seen.clear();
        answers.assign(script.begin(), script.end());
        out.str("");
        err.str("");
        ScanOptions options;
        std::string error;
        if (!ParseScanArguments(args, &options, &error)) {
            err << error;
            return kExitUsage;
        }
        return RunScanCommand(engine, options, "/product", out, err);
    }
    // The function numbers of the calls, in call order.
    std::vector<uint32_t> Functions() const {
        std::vector<uint32_t> f;
        for (const auto& s : seen)
            f.push_back(s.function);
        return f;
    }

    EngineExports engine;
    std::ostringstream out, err;
};

// Each case is accepted only when its expected error is empty, and a rejection must contain that
// text.
TEST_F(ScanCommands, ArgumentsAreCheckedBeforeAnythingRuns) {
    struct Case {
        std::vector<std::string> args;
        std::string error; // empty: accepted
    } cases[] = {
        {{"init"}, ""},
        {{"--tables", "/t", "--disk-map", "m", "--memory-image", "/i", "scan-memory"}, ""},
        {{"scan", "x.com"}, ""},
        {{"scan-boot", "0x80"}, ""},
        {{"clean-boot", "255"}, ""},
        {{}, "no command"},
        {{"--tables"}, "--tables needs a value"},
        {{"--verbose", "init"}, "unknown option --verbose"},
        {{"format", "c:"}, "unknown command format"},
        {{"scan"}, "scan needs a file"},
        {{"scan", ""}, "scan needs a file"},
        {{"scan-boot"}, "scan-boot needs a drive number"},
        {{"scan-boot", "256"}, "drive must be a number from 0 to 255"},
        {{"scan-boot", "0x"}, "drive must be a number"},
        {{"scan-boot", "-1"}, "drive must be a number"},
        {{"init", "extra"}, "unexpected extra"},
        {{"scan", "a", "b"}, "unexpected b"},
    };
    for (const auto& c : cases) {
        ScanOptions options;
        std::string error;
        bool ok = ParseScanArguments(c.args, &options, &error);
        EXPECT_EQ(ok, c.error.empty()) << error;
        if (!c.error.empty()) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    ScanOptions options;
    std::string error;
    // The disk map path is made absolute against the working directory and normalised, so
    // "maps/../d.map" becomes cwd/d.map. The empty seen shows that parsing calls no scan function.
    ASSERT_TRUE(ParseScanArguments({"--disk-map", "maps/../d.map", "init"}, &options, &error));
    EXPECT_EQ(options.diskMap, (std::filesystem::current_path() / "d.map").string());
    EXPECT_TRUE(seen.empty());
}

TEST_F(ScanCommands, ScanFillsTheRecordsAsTheConsoleDoes) {
    Answer found{0x10000, 0, "Cascade.1701", 0x4000, -1};
    // Status 0x10000 on the scan call makes the exit code kExitFound.
    EXPECT_EQ(Run({"--tables", "/tables", "scan", "dir/PROG.COM"}, {{}, found}), kExitFound);
    ASSERT_EQ(Functions(), (std::vector<uint32_t>{SF_INIT, SF_SCAN_FILE, SF_TERMINATE}));
    for (const auto& s : seen) {
        // Every call, including 0 and 1, names the three table files inside the --tables
        // directory.
        EXPECT_EQ(s.table1, "/tables/WDDRV1.OXN");
        EXPECT_EQ(s.table2, "/tables/WDDRV2.OXN");
        EXPECT_EQ(s.table3, "/tables/WDDRV3.OXN");
        EXPECT_EQ(s.blockMarker, kBlockMarker);
        EXPECT_EQ(s.requestMarker, kBlockMarker);
        EXPECT_TRUE(s.buffers);
    }
    // The file scan is issued with handle -1.
    EXPECT_EQ(seen[1].handle, -1);
    // A relative file is prefixed with the working directory.
    EXPECT_EQ(seen[1].file, (std::filesystem::current_path() / "dir/PROG.COM").string());
    // Status and flags print as eight hex digits, and the handle prints signed, as -1.
    EXPECT_EQ(out.str(),
              "function=0 status=0x00000000 error=0 name=\"\" flags=0x00000000 handle=0 "
              "version=\"19990412\"\n"
              "function=2 status=0x00010000 error=0 name=\"Cascade.1701\" flags=0x00004000 "
              "handle=-1\n"
              "function=1 status=0x00000000 error=0 name=\"\" flags=0x00000000 handle=0\n");
}

TEST_F(ScanCommands, TablesComeFromTheProgramFolderAndPathsStayAsGiven) {
    // A drive-letter path with backslashes is passed through unchanged, unlike dir/PROG.COM above.
    Run({"scan", "C:\\DOS\\FORMAT.COM"});
    EXPECT_EQ(seen[1].file, "C:\\DOS\\FORMAT.COM");
    // Without --tables the tables come from the program folder given to RunScanCommand.
    EXPECT_EQ(seen[1].table1, "/product/WDDRV1.OXN");
    Run({"check-file", "/abs/applet.class"});
    EXPECT_EQ(seen.back().function, SF_TERMINATE);
    EXPECT_EQ(seen[seen.size() - 2].function, SF_CHECK_FILE);
    EXPECT_EQ(seen[seen.size() - 2].file, "/abs/applet.class");
}

// Statuses 1, 3 and 16 count as failures. Zero is clean, and the other listed statuses count as
// found. Each is checked both through a clean command and through ExitCodeOf directly.
TEST_F(ScanCommands, ExitCodeFollowsTheStatus) {
    struct Case {
        uint32_t status;
        int exit;
    } cases[] = {{0, kExitClean},         {1, kExitFailed},       {3, kExitFailed},
                 {16, kExitFailed},       {48, kExitFound},       {0x100, kExitFound},
                 {0x10000, kExitFound},   {0x200030, kExitFound}, {0x80000000, kExitFound},
                 {0x1000000, kExitFound}, {0x4000000, kExitFound}};
    for (const auto& c : cases) {
        EXPECT_EQ(Run({"clean", "/x.com"}, {{}, {c.status}}), c.exit) << c.status;
        // The command is the call just before the terminating function 1.
        EXPECT_EQ(seen[seen.size() - 2].function, SF_CLEAN_FILE);
        EXPECT_EQ(ExitCodeOf(c.status), c.exit);
    }
}

// "macros FILE" is scan function 13 on the file; its line carries the macro count.
TEST_F(ScanCommands, MacrosCountsADocumentsMacros) {
    // ParamA 3 in the answer must appear as macro_entries=3, and status 0x4000000 gives
    // kExitFound.
    Answer counted{0x4000000};
    counted.paramA = 3;
    EXPECT_EQ(Run({"macros", "/docs/a.doc"}, {{}, counted}), kExitFound);
    EXPECT_EQ(Functions(), (std::vector<uint32_t>{SF_INIT, SF_SCAN_FILE_MACROS, SF_TERMINATE}));
    EXPECT_EQ(seen[1].file, "/docs/a.doc");
    // Like scan, macros passes handle -1.
    EXPECT_EQ(seen[1].handle, -1);
    EXPECT_NE(out.str().find("function=13 status=0x04000000 "), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(" macro_entries=3\n"), std::string::npos) << out.str();
    EXPECT_EQ(Run({"macros"}), kExitUsage) << "a file is needed";
}

// A cleaning refused for a file over the size a cleaning keeps a copy of is explained;
// the size comes from the engine, as the library sees the file.
int64_t EngineSize = -1;
// EngineSize below zero makes FakeRequest refuse the open.
std::vector<int32_t> EngineCodes;

// On open, it fails with error 2 and P1 -1 when EngineSize is negative, and otherwise returns
// handle 7. The size request reports EngineSize in P2. The return value is 1 exactly when Error is
// 0.
intptr_t FakeRequest(EngineRequest* r) {
    EngineCodes.push_back(r->Code);
    r->Error = r->Code == REQ_OPEN && EngineSize < 0 ? 2 : 0;
    if (r->Code == REQ_OPEN)
        r->P1 = r->Error == 0 ? 7 : -1;
    if (r->Code == REQ_FILE_SIZE)
        r->P2 = static_cast<intptr_t>(EngineSize);
    return r->Error == 0;
}

TEST_F(ScanCommands, ARefusedCleaningOfALargeFileIsExplained) {
    engine.handleRequest = FakeRequest;
    // One byte over the limit. The case at exactly the limit must stay silent.
    const int64_t large = int64_t{kRepairBackupLimit} + 1;
    // The explanation is expected only for clean answered with kCannotRemove, or macros answered
    // with kFailed, on a file whose engine-reported size exceeds the limit. A failed open, another
    // status or the scan command stays silent.
    const struct {
        const char* command;
        uint32_t status;
        int64_t size;
        bool told;
    } cases[] = {
        {"clean", status::kCannotRemove, large, true},
        {"macros", status::kFailed, large, true},
        {"clean", status::kCannotRemove, kRepairBackupLimit, false},
        {"clean", status::kCannotRemove, -1, false}, // the engine cannot open it
        {"clean", status::kFailed, large, false},
        {"macros", found::kMacroVirus, large, false},
        {"scan", status::kCannotRemove, large, false},
    };
    for (const auto& c : cases) {
        EngineSize = c.size;
        EngineCodes.clear();
        Run({c.command, "/docs/big.doc"}, {{}, {c.status}});
        EXPECT_EQ(err.str().find("/docs/big.doc is larger than 16 MiB: files that large are not "
                                 "cleaned") != std::string::npos,
                  c.told)
            << c.command << " " << c.status << " " << c.size << ": " << err.str();
        // Whenever the size was asked for, the command opens, asks and closes, in that order.
        if (c.size >= 0 && !EngineCodes.empty()) {
            EXPECT_EQ(EngineCodes, (std::vector<int32_t>{REQ_OPEN, REQ_FILE_SIZE, REQ_CLOSE}));
        }
    }
}

TEST_F(ScanCommands, FailedInitialisationStopsThere) {
    // Init answers status 34 (0x22, printed as such) with error 771. Nothing else is called, not
    // even function 1, and the exit is kExitFailed.
    EXPECT_EQ(Run({"scan-memory"}, {{34, 771}}), kExitFailed);
    EXPECT_EQ(Functions(), std::vector<uint32_t>{SF_INIT});
    EXPECT_EQ(out.str().substr(0, 39), "function=0 status=0x00000022 error=771 ");
}

TEST_F(ScanCommands, ListWalksToTheEnd) {
    EXPECT_EQ(Run({"list"}, {{}, {0, 0, "Alpha", 1}, {0, 0, "Beta\"2\\", 2}, {64}}), kExitClean);
    EXPECT_EQ(Functions(), (std::vector<uint32_t>{0, 6, 7, 7, 1}));
    std::istringstream lines(out.str());
    std::vector<std::string> l;
    for (std::string line; std::getline(lines, line);)
        l.push_back(line);
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[1],
              "function=6 status=0x00000000 error=0 name=\"Alpha\" flags=0x00000001 handle=0");
    EXPECT_EQ(
        l[2],
        "function=7 status=0x00000000 error=0 name=\"Beta\\\"2\\\\\" flags=0x00000002 handle=0");
    EXPECT_EQ(l[3].substr(0, 28), "function=7 status=0x00000040");

    // Status 1 from function 7 also ends the walk, but it makes the exit kExitFailed.
    EXPECT_EQ(Run({"list"}, {{}, {0, 0, "Alpha"}, {1}}), kExitFailed);
    EXPECT_EQ(Functions(), (std::vector<uint32_t>{0, 6, 7, 1}));
}

TEST_F(ScanCommands, NamesOfTwentyBytesAndOddBytesPrintSafely) {
    Run({"scan", "/x"}, {{}, {0x10000, 0, std::string("ABCDEFGHIJKLMNOPQRST")}});
    EXPECT_NE(out.str().find("name=\"ABCDEFGHIJKLMNOPQRST\" "), std::string::npos);
    // The bytes 0x01 and 0xE9 print as \x01 and \xE9 in uppercase hex, while the blank is kept.
    Run({"scan", "/x"}, {{}, {0x10000, 0, std::string("a\x01\xE9 b")}});
    EXPECT_NE(out.str().find("name=\"a\\x01\\xE9 b\" "), std::string::npos);
}

// The drive may be decimal or 0x hex, and its value becomes the block's Handle.
TEST_F(ScanCommands, BootCommandsPassTheDrive) {
    struct Case {
        std::string command, drive;
        uint32_t function;
        int32_t handle;
    } cases[] = {{"scan-boot", "0", SF_SCAN_BOOT, 0},
                 {"scan-boot", "0x80", SF_SCAN_BOOT, 0x80},
                 {"clean-boot", "1", SF_CLEAN_BOOT, 1},
                 {"clean-boot", "2", SF_CLEAN_BOOT, 2}};
    for (const auto& c : cases) {
        Run({c.command, c.drive});
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[1].function, c.function);
        EXPECT_EQ(seen[1].handle, c.handle);
        seen.clear();
    }
}

// ParamB carries the image size capped at 8193, so the 10000-byte file gives 8193. ParamA points
// at its first 512 bytes, and a 2-byte file is zero-padded to 512.
TEST_F(ScanCommands, CheckSectorHandsTheImageOver) {
    wd::test::TempDir dir;
    std::string sector(512, '\0');
    for (size_t i = 0; i < sector.size(); ++i)
        sector[i] = static_cast<char>(i);
    wd::test::WriteFile(dir / "boot.bin", sector);
    wd::test::WriteFile(dir / "big.bin", std::string(10000, 'x'));
    wd::test::WriteFile(dir / "short.bin", "\xEB\x3C");
    struct Case {
        std::string file;
        uint32_t size;
        std::string first;
    } cases[] = {{"boot.bin", 512, sector},
                 {"big.bin", 8193, std::string(512, 'x')},
                 {"short.bin", 2, std::string("\xEB\x3C", 2) + std::string(510, '\0')}};
    for (const auto& c : cases) {
        seen.clear();
        EXPECT_EQ(Run({"check-sector", (dir / c.file).string()}), kExitClean);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[1].function, SF_CHECK_SECTOR);
        EXPECT_EQ(seen[1].paramB, c.size);
        EXPECT_NE(seen[1].paramA, 0u);
        EXPECT_TRUE(seen[1].sector == c.first) << c.file;
    }
    seen.clear();
    // A missing image is refused as wrong arguments before even function 0 runs, with "cannot
    // read" on the error stream.
    EXPECT_EQ(Run({"check-sector", (dir / "none.bin").string()}), kExitUsage);
    EXPECT_TRUE(seen.empty());
    EXPECT_NE(err.str().find("cannot read"), std::string::npos);
}

// Peak memory of this process so far (VmHWM), in KiB.
long PeakMemoryKb() {
    // stol skips the blanks after "VmHWM:" and stops at " kB". The function returns -1 if no such
    // line exists.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The image is read no further than what is kept: a huge file costs no more than a small
// one. Only a regular file is read, so a device or a FIFO cannot block the command or
// feed it without end.
TEST_F(ScanCommands, CheckSectorReadsOnlyWhatItKeeps) {
    wd::test::TempDir dir;
    const std::filesystem::path sparse = dir / "huge.img";
    wd::test::WriteFile(sparse, "");
    // A 4 GiB sparse file still gives ParamB 8193 and must raise the peak by under 64 MiB.
    std::filesystem::resize_file(sparse, 4ull << 30);
    // A FIFO with no writer, and /dev/zero below, are not regular files, so both must be refused
    // with no scan function called.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const long before = PeakMemoryKb();
    EXPECT_EQ(Run({"check-sector", sparse.string()}), kExitClean);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].paramB, 8193u);
    EXPECT_LT(PeakMemoryKb() - before, 64 * 1024) << "KiB more at the peak";
    for (const std::string& file : {std::string("/dev/zero"), (dir / "pipe").string()}) {
        EXPECT_EQ(Run({"check-sector", file}), kExitUsage) << file;
        EXPECT_TRUE(seen.empty()) << file;
        EXPECT_NE(err.str().find("cannot read"), std::string::npos) << file;
    }
}

TEST_F(ScanCommands, InfoPrintsTheInformationBlock) {
    // ParamA in the answer points at these 18 bytes, which print as two uppercase hex digits each
    // with no separators.
    static const uint8_t info[18] = {1,  2,  3,  4,  5,  6,  7,  8,    9,
                                     10, 11, 12, 13, 14, 15, 16, 0xFE, 0xFF};
    Answer a;
    a.paramA = reinterpret_cast<uintptr_t>(info);
    EXPECT_EQ(Run({"info"}, {{}, a}), kExitClean);
    EXPECT_EQ(seen[1].function, SF_INFO_BLOCK);
    EXPECT_NE(out.str().find(" info=0102030405060708090A0B0C0D0E0F10FEFF\n"), std::string::npos);
}

} // namespace
} // namespace wd::tools
