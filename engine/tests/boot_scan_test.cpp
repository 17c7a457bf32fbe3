// The boot-sector scan and repair inside the process: sectors of the in-process engine,
// table sets the tests build, and the code modules tables/modules assembles.
#include "boot_expectations.h"
#include "boot_images.h"
#include "boot_scan.h"
#include "fake_engine.h"
#include "library_state.h"
#include "module_fixtures.h"
#include "module_host.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace wd::engine::test {
namespace {

// Exercises the engine's boot-sector scan in-process against a fake engine, which serves 512-byte
// sectors by drive number and logs each request. The BootScan fixture resets the engine and builds
// a small table set with test signatures, plus optional repair routines and a scan module. Run
// issues one scan call with a drive handle or a sector image, and SectorRequests then lists which
// drives that call read and wrote. The free tests call BootHeuristic and PlausibleParameterBlock
// directly on Library's sector buffer or on a built sector. Test sectors come from DisketteSector
// and MasterBootRecord, with patterns patched in by With.
constexpr size_t kSector = 512;
constexpr uint32_t kDiskette = boot::kBootRecord + boot::kOnDiskette;    // 0x101000
constexpr uint32_t kDriveRecord = boot::kBootRecord + boot::kOnHardDisk; // 0x110000
constexpr uint32_t kMbr = boot::kMasterBootRecord + boot::kOnHardDisk;   // 0x210000
// Clean mode's result for a found boot record that is left in place. It carries no location bit,
// and the hard-disk clean-mode case expects the same sum.
constexpr uint32_t kDisketteStays = boot::kBootRecord + status::kCannotRemove;

// Inert 24-byte patterns of the test set.
const std::string kVirus = "Bt-TEST-BOOT-VIRUS-INERT";
// Every pattern here is 24 bytes long, the same length as the one RoutinePattern builds.
const std::string kMbrVirus = "Mb-TEST-MBR-VIRUS-INERT!";
const std::string kFixed = "Bf-TEST-BOOT-FIXED-INERT";
const std::string kFixedOther = "Bg-TEST-BOOT-FIXED-OTHER";
const std::string kHarmless = "Hb-TEST-BOOT-HARMLESS-IN";
const std::string kSide = "Sb-TEST-BOOT-SIDE-INERT!";
// Pattern of the signature that names routine n.
std::string RoutinePattern(size_t n) {
    // n = 0 gives "Rp-TEST-BOOT-ROUTINE-A!!", again 24 bytes. Only n below 26 yields a letter.
    return "Rp-TEST-BOOT-ROUTINE-" + std::string(1, static_cast<char>('A' + n)) + "!!";
}
// Code that lowers the BIOS memory size.
const std::string kLowersMemory = "\x83\x2E\x13\x04";
// The trailing NUL is part of the expected name. Name pads it to 20 bytes for the comparison.
const std::string kUnknownName = std::string("Unknown Boot Virus") + '\0';

// Stores v little-endian, low byte first, as the FAT parameter block stores its words.
void Put16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

// Overwrites bytes.size() bytes at offset at. The length is kept when the bytes fit.
std::string With(std::string s, size_t at, const std::string& bytes) {
    s.replace(at, bytes.size(), bytes);
    return s;
}

// A 1.44 MB diskette's first sector with this system name.
std::string DisketteSector(const std::string& systemName = "MSDOS5.0") {
    // Parameter block of a 1.44 MB diskette: 512-byte sectors, 1 sector per cluster, 1 reserved
    // sector, 2 FATs, 224 root entries, 2880 sectors, media F0h, 9 sectors per FAT, 18 sectors per
    // track and 2 heads.
    std::string s(kSector, '\0');
    // The jump at offset 0 precedes the system name. The reference images' first three bytes are
    // compared against it later.
    s[0] = '\xEB';
    s[1] = '\x3C';
    s[2] = '\x90';
    // A longer name is cut to 8 bytes. A shorter one overwrites only its own length, leaving zeros
    // after it.
    s.replace(3, 8, systemName.substr(0, 8));
    Put16(s, 11, 512);
    s[13] = 1;
    Put16(s, 14, 1);
    s[16] = 2;
    Put16(s, 17, 224);
    Put16(s, 19, 2880);
    s[21] = '\xF0';
    Put16(s, 22, 9);
    Put16(s, 24, 18);
    Put16(s, 26, 2);
    // 0x29 marks the extended fields: label and file-system type at 43, which end where the boot
    // code starts at 62.
    s[38] = 0x29;
    s.replace(43, 19, "NO NAME    FAT12   ");
    // Fills the boot code area from 62 to 509 with one repeated byte, so only the patched patterns
    // stand out in it.
    for (size_t i = 62; i < 510; ++i)
        s[i] = static_cast<char>(0x90);
    s[510] = '\x55';
    s[511] = '\xAA';
    return s;
}

// A master boot record with one partition.
std::string MasterBootRecord() {
    // One active partition entry at 0x1BE, with its type at 0x1C2 and its first sector, 63, at
    // 0x1C6. The rest of the sector is zeros apart from the signature.
    std::string s(kSector, '\0');
    s[0x1BE] = '\x80';
    s[0x1C2] = 0x01;
    Put16(s, 0x1C6, 63);
    s[510] = '\x55';
    s[511] = '\xAA';
    return s;
}

struct Outcome {
    uint32_t status = 0;
    std::string name;
    uint32_t flags = 0;
};

struct SetOptions {
    // Format 2 by default. Only format 3 and up runs the scan module on boot sectors.
    uint16_t format = 2;
    std::string scanModule; // a test module's name; empty: answers 0 at once
    // Names of test modules, one repair routine each. Routine i is named by the signature
    // "Boot-Repaired-i".
    std::vector<std::string> routines;
    // Copied into every routine signature's repair data.
    std::vector<uint8_t> routineData; // repair data of the routines' signatures
};

SetOptions ScanModuleSet(uint16_t format, const std::string& module) {
    SetOptions options;
    options.format = format;
    options.scanModule = module;
    return options;
}

class BootScan : public ::testing::Test {
protected:
    // Each test starts from an engine with no tables and an empty log.
    void SetUp() override { ResetEngineForTest(); }
    void TearDown() override { ReleaseModuleMemory(); }

    void Load(const SetOptions& options = {}) {
        // Starts from the small table set of SmallSource(0) and overrides its format, its scan
        // module and its signatures.
        tables::TableSource src = SmallSource(0);
        src.format = options.format;
        if (!options.scanModule.empty())
            src.scanModule.code = ModuleCode(options.scanModule);
        // The returned pointer points into src.signatures and stays valid only until the next add.
        // Each use writes through it immediately.
        auto add = [&](const std::string& name, uint32_t flags, const std::string& pattern) {
            tables::SignatureSource s;
            s.name = name;
            s.flags = flags;
            s.pattern.assign(pattern.begin(), pattern.end());
            src.signatures.push_back(s);
            return &src.signatures.back();
        };
        // Boot-Fixed and Boot-Fixed-Other differ from Boot-Virus only by an extra flag bit each,
        // and Boot-Side likewise.
        add("Boot-Virus", 0x4, kVirus);
        add("Mbr-Virus", 0x8, kMbrVirus);
        add("Boot-Fixed", 0x80004, kFixed);
        add("Boot-Fixed-Other", 0x100004, kFixedOther);
        // Its flags equal Boot-Virus's, so its harmless result can only come from its name.
        add("gBBoot-Harmless", 0x4, kHarmless);
        add("Boot-Side", 0x4004, kSide);
        for (size_t i = 0; i < options.routines.size(); ++i) {
            std::string name = "routine" + std::to_string(i);
            src.repairRoutines.push_back({name, ModuleCode(options.routines[i])});
            auto* s = add("Boot-Repaired-" + std::to_string(i), 0x4, RoutinePattern(i));
            s->repair = name;
            s->repairData = options.routineData;
        }
        // ASSERT_EQ returns from Load alone. A failed build still leaves the calling test to run
        // on.
        ASSERT_EQ(LoadForSearch(BuildSet(src)), status::kClean);
    }

    // Clears the request log first, so SectorRequests covers this call only.
    Outcome Run(uint32_t function, int32_t drive, const std::string* image = nullptr) {
        engine_.ClearLog();
        ScanCall call(function);
        call.block.Handle = drive;
        std::string copy;
        if (image) {
            // The engine gets a copy, so the caller's sector string is never changed. ParamA and
            // ParamB carry its address and length.
            copy = *image;
            call.block.ParamA = reinterpret_cast<uintptr_t>(copy.data());
            call.block.ParamB = static_cast<uint32_t>(copy.size());
        }
        call.Run();
        // The first 20 bytes of the virus name buffer, NULs included.
        return {call.block.Status, std::string(call.virusName, 20), call.block.Flags};
    }

    // The drives of the sector requests since the last Run, writes marked by a minus.
    std::vector<int> SectorRequests() const {
        std::vector<int> drives;
        for (const auto& r : engine_.Log())
            if (r.code == REQ_SECTOR_IO)
                drives.push_back(r.p[2] ? -static_cast<int>(r.p[0]) : static_cast<int>(r.p[0]));
        return drives;
    }

    // The engine's work buffer, where the test modules find their answer and leave their register
    // dump.
    uint8_t* Work() const { return Library.Tables.WorkBuffer.data(); }

    static std::string Name(const std::string& name) {
        std::string padded = name;
        // Pads with NULs to the 20 bytes Run returns.
        padded.resize(20, '\0');
        return padded;
    }

    FakeEngine& engine_ = FakeEngine::Get();
};

// ---------------------------------------------------------------------------------------
// The heuristic.

struct HeuristicCase {
    const char* what;
    bool mbrPass;
    std::vector<std::pair<size_t, std::string>> bytes;
    int suspicious;
    int matchOffset;
};

// BootHeuristic returns 1 for a suspicious sector and stores the lowest suspicious offset in
// MatchOffset. The value 0x0FFF stands for no match. A sequence ending at byte 510 or 511 (offsets
// 507 and 508) is still found.
TEST(BootHeuristicRules, EachRuleAndItsExemptions) {
    const std::string decrement = "\xFF\x0E\x13\x04";
    // Exemptions depend on the pass: ZDS at 5 exempts only a boot record, while SFR at 248 and EY
    // at 168 exempt only a master boot record. IBM 2.1 (with either spacing) may decrement but may
    // not subtract.
    const HeuristicCase cases[] = {
        {"empty sector", false, {}, 0, 0x0FFF},
        {"subtract from 0413h", false, {{100, kLowersMemory}}, 1, 100},
        {"subtract from 0013h", false, {{100, std::string("\x83\x2E\x13\x00", 4)}}, 1, 100},
        {"subtract at the last offset", false, {{507, kLowersMemory}}, 1, 507},
        {"decrement", false, {{120, decrement}}, 1, 120},
        {"IBM 2.1 decrements its own", false, {{3, "IBM 2.1 "}, {120, decrement}}, 0, 0x0FFF},
        {"IBM  2.1 as the system writes it", false, {{3, "IBM  2.1"}, {120, decrement}}, 0, 0x0FFF},
        {"IBM 2.1 still may not subtract", false, {{3, "IBM 2.1 "}, {130, kLowersMemory}}, 1, 130},
        {"IBM  3.3 may not decrement", false, {{3, "IBM  3.3"}, {120, decrement}}, 1, 120},
        {"ZDS exempts a boot record", false, {{5, "ZDS"}, {100, kLowersMemory}}, 0, 0x0FFF},
        {"ZDS does not exempt a master boot record",
         true,
         {{5, "ZDS"}, {100, kLowersMemory}},
         1,
         100},
        {"SFR exempts a master boot record", true, {{248, "SFR"}, {100, kLowersMemory}}, 0, 0x0FFF},
        {"EY exempts a master boot record", true, {{168, "EY"}, {100, kLowersMemory}}, 0, 0x0FFF},
        {"EY does not exempt a boot record", false, {{168, "EY"}, {100, kLowersMemory}}, 1, 100},
        {"read and write 9 apart", false, {{100, "\xA1\x13\x04"}, {109, "\xA3\x13\x04"}}, 1, 100},
        {"read and write 10 apart",
         false,
         {{100, "\xA1\x13\x04"}, {110, "\xA3\x13\x04"}},
         0,
         0x0FFF},
        {"write before read", false, {{100, "\xA3\x13\x04"}, {105, "\xA1\x13\x04"}}, 0, 0x0FFF},
        {"only the last read counts",
         false,
         {{90, "\xA1\x13\x04"}, {300, "\xA1\x13\x04"}, {99, "\xA3\x13\x04"}},
         0,
         0x0FFF},
        {"register move pair",
         false,
         {{200, "\x8B\x1E\x13\x04"}, {205, "\x89\x1E\x13\x04"}},
         1,
         200},
        {"register move pair too far",
         false,
         {{200, "\x8B\x1E\x13\x04"}, {210, "\x89\x1E\x13\x04"}},
         0,
         0x0FFF},
        {"disk vector read", false, {{300, std::string("\xA1\x4C\x00", 3)}}, 1, 300},
        {"disk vector written", false, {{301, std::string("\xA3\x4C\x00", 3)}}, 1, 301},
        {"disk vector to a register", false, {{302, std::string("\x8B\x1E\x4C\x00", 4)}}, 1, 302},
        {"disk vector from a register", false, {{508, std::string("\x89\x1E\x4C\x00", 4)}}, 1, 508},
        {"disk vector set", false, {{400, std::string("\xC7\x06\x4C\x00", 4)}}, 1, 400},
        {"the lowest offset wins",
         false,
         {{150, kLowersMemory}, {80, std::string("\xC7\x06\x4C\x00", 4)}},
         1,
         80},
    };
    for (const auto& c : cases) {
        // A fresh LibraryState clears the sector buffer and MatchOffset, so each case sees only
        // its own bytes.
        Library = LibraryState{};
        Library.MbrPass = c.mbrPass;
        for (const auto& [at, bytes] : c.bytes)
            std::memcpy(Library.SectorBuffer.data() + at, bytes.data(), bytes.size());
        // In "only the last read counts", the read at 300 is the one that pairs, and the write at
        // 99 lies before it, so nothing is flagged even though the read at 90 is 9 bytes back.
        EXPECT_EQ(BootHeuristic(), c.suspicious) << c.what;
        EXPECT_EQ(Library.MatchOffset, c.matchOffset) << c.what;
    }
}

// A cleaned diskette must not be flagged again.
TEST(BootHeuristicRules, ReferenceImagesAreNotSuspicious) {
    // Every reference image, in both passes, so that writing one back cannot trigger the heuristic
    // on a later scan.
    for (int n = 0; n < kReferenceImageCount; ++n) {
        for (bool mbr : {false, true}) {
            Library = LibraryState{};
            Library.MbrPass = mbr;
            std::memcpy(Library.SectorBuffer.data(), ReferenceBootImage(n), kSector);
            EXPECT_EQ(BootHeuristic(), 0) << "image " << n;
            EXPECT_EQ(Library.MatchOffset, kNoSuspiciousCode) << "image " << n;
        }
    }
}

TEST(BootParameterBlock, PlausibleOnlyWhenAVolumeCanBeRead) {
    struct Case {
        const char* what;
        size_t at;
        std::string bytes;
        bool plausible;
    };
    // "areas larger than the volume": 1 reserved + 2 × 9 FAT + 14 root-directory sectors make 33,
    // more than 16 total. "FAT too small": about 2847 clusters at 1.5 bytes each need 9 sectors,
    // not 1.
    const Case cases[] = {
        {"as formatted", 0, "", true},
        {"1024-byte sectors", 11, std::string("\x00\x04", 2), false},
        {"no sectors per cluster", 13, std::string("\x00", 1), false},
        {"three sectors per cluster", 13, "\x03", false},
        {"no reserved sector", 14, std::string("\x00\x00", 2), false},
        {"one FAT", 16, "\x01", true},
        {"three FATs", 16, "\x03", false},
        {"media byte F8h", 21, "\xF8", true},
        {"no media byte", 21, "\x2E", false},
        {"no root directory", 17, std::string("\x00\x00", 2), false},
        {"FAT too small", 22, std::string("\x01\x00", 2), false},
        {"areas larger than the volume", 19, std::string("\x10\x00", 2), false},
        {"size in the 32-bit field", 19, std::string("\x00\x00", 2), false},
        {"bytes over the parameter block", 11, std::string(24, 'X'), false},
    };
    for (const auto& c : cases) {
        std::string s = With(DisketteSector(), c.at, c.bytes);
        EXPECT_EQ(PlausibleParameterBlock(reinterpret_cast<const uint8_t*>(s.data())), c.plausible)
            << c.what;
    }
    // With the 16-bit total set to 0, the block is plausible only once the 32-bit field at 32
    // holds the size.
    std::string big = DisketteSector();
    Put16(big, 19, 0);
    big.replace(32, 4, std::string("\x40\x0B\x00\x00", 4)); // 2880 in the 32-bit field
    EXPECT_TRUE(PlausibleParameterBlock(reinterpret_cast<const uint8_t*>(big.data())));
}

// ---------------------------------------------------------------------------------------
// Scans (function 4) and cleaning of hard disks (function 5).

struct ScanCase {
    const char* what;
    uint32_t function;
    int32_t drive;
    std::optional<std::string> mbr; // drive 0x80
    std::optional<std::string> own; // the drive itself
    uint32_t status;
    std::string name; // empty: not looked at
    std::vector<int> requests;
};

TEST_F(BootScan, ScansAndReportsEdgeCases) {
    Load();
    // In every case the fake engine serves the MBR on drive 0x80 and the drive's own record on the
    // low byte of the handle.
    const std::string clean = DisketteSector();
    const std::string mbr = MasterBootRecord();
    const std::string infectedMbr = With(mbr, 40, kMbrVirus);
    const std::string infected = With(clean, 62, kVirus);
    const std::string suspicious = With(clean, 100, kLowersMemory);
    // A request list such as {0x80, 2} means the MBR was read first, then the drive's own record.
    // A list of {0x80} alone means the scan stopped after the MBR.
    const ScanCase cases[] = {
        {"clean diskette", SF_SCAN_BOOT, 0, {}, clean, status::kClean, "", {0}},
        {"second diskette", SF_SCAN_BOOT, 1, {}, clean, status::kClean, "", {1}},
        {"clean hard disk: two reads", SF_SCAN_BOOT, 2, mbr, clean, status::kClean, "", {0x80, 2}},
        {"only the low byte names the drive",
         SF_SCAN_BOOT,
         0x300,
         {},
         clean,
         status::kClean,
         "",
         {0}},
        {"virus in the master boot record: no second read",
         SF_SCAN_BOOT,
         2,
         infectedMbr,
         clean,
         kMbr,
         "Mbr-Virus",
         {0x80}},
        {"cleaning the master boot record writes nothing",
         SF_CLEAN_BOOT,
         2,
         infectedMbr,
         clean,
         boot::kMasterBootRecord + status::kCannotRemove,
         "Mbr-Virus",
         {0x80}},
        {"virus in a hard-disk drive's boot record",
         SF_SCAN_BOOT,
         2,
         mbr,
         infected,
         kDriveRecord,
         "Boot-Virus",
         {0x80, 2}},
        {"hard disks are only reported",
         SF_CLEAN_BOOT,
         3,
         mbr,
         infected,
         boot::kBootRecord + status::kCannotRemove,
         "Boot-Virus",
         {0x80, 3}},
        {"virus on a diskette", SF_SCAN_BOOT, 0, {}, infected, kDiskette, "Boot-Virus", {0}},
        {"heuristic on a diskette",
         SF_SCAN_BOOT,
         0,
         {},
         suspicious,
         boot::kHeuristicOnly + kDiskette,
         kUnknownName,
         {0}},
        {"heuristic in the master boot record",
         SF_SCAN_BOOT,
         2,
         With(mbr, 30, kLowersMemory),
         clean,
         boot::kHeuristicOnly + kMbr,
         kUnknownName,
         {0x80}},
        {"heuristic on a hard disk in clean mode",
         SF_CLEAN_BOOT,
         2,
         mbr,
         suspicious,
         boot::kBootRecord + status::kCannotRemove,
         "",
         {0x80, 2}},
        {"a harmless match is clean and the scan goes on",
         SF_SCAN_BOOT,
         2,
         With(mbr, 40, kHarmless),
         clean,
         status::kClean,
         "gBBoot-Harmless",
         {0x80, 2}},
        {"never removed",
         SF_CLEAN_BOOT,
         0,
         {},
         With(clean, 62, kFixed),
         kDriveRecord,
         "Boot-Fixed",
         {0}},
        {"never removed, the other flag",
         SF_CLEAN_BOOT,
         1,
         {},
         With(clean, 62, kFixedOther),
         kDriveRecord,
         "Boot-Fixed-Other",
         {1}},
        {"left out of boot searches",
         SF_SCAN_BOOT,
         0,
         {},
         With(clean, 62, kSide),
         status::kClean,
         "",
         {0}},
        {"diskette not ready", SF_SCAN_BOOT, 1, {}, {}, status::kFailed, "", {1}},
        {"master boot record not ready", SF_SCAN_BOOT, 2, {}, clean, status::kFailed, "", {0x80}},
        {"drive not ready after a clean master boot record",
         SF_SCAN_BOOT,
         2,
         mbr,
         {},
         status::kFailed,
         "",
         {0x80, 2}},
    };
    for (const auto& c : cases) {
        // The engine and the tables are reset per case, so a sector or drive left by the previous
        // case cannot carry over.
        ResetEngineForTest();
        Load();
        if (c.mbr)
            engine_.SetSector(0x80, *c.mbr);
        if (c.own)
            engine_.SetSector(c.drive & 0xFF, *c.own);
        Outcome r = Run(c.function, c.drive);
        EXPECT_EQ(r.status, c.status) << c.what;
        if (!c.name.empty()) {
            EXPECT_EQ(r.name, Name(c.name)) << c.what;
        }
        EXPECT_EQ(SectorRequests(), c.requests) << c.what;
        // Both sectors are compared afterwards: none of these cases writes, clean mode included.
        if (c.mbr) {
            EXPECT_EQ(engine_.Sector(0x80), *c.mbr) << c.what;
        }
        if (c.own) {
            EXPECT_EQ(engine_.Sector(c.drive & 0xFF), *c.own) << c.what;
        }
    }
}

TEST_F(BootScan, FindReportsTheRecordsFlags) {
    Load();
    engine_.SetSector(0, With(DisketteSector(), 200, kFixed));
    Outcome r = Run(SF_SCAN_BOOT, 0);
    EXPECT_EQ(r.status, kDriveRecord);
    // The flags are those Load gave Boot-Fixed.
    EXPECT_EQ(r.flags, 0x80004u);
}

TEST_F(BootScan, UnreadableRecordLeavesTheStatus) {
    Load();
    engine_.SetSector(0, With(DisketteSector(), 62, kVirus));
    // The first read request fails. The status must be a plain failure, not the virus in the
    // sector.
    engine_.FailNth(REQ_READ, 1);
    Outcome r = Run(SF_SCAN_BOOT, 0);
    EXPECT_EQ(r.status, status::kFailed);
    // The failure path must leave no handle of the fake engine open.
    EXPECT_EQ(engine_.LiveHandles(), 0u);
}

// ---------------------------------------------------------------------------------------
// Cleaning diskettes with the reference images.

struct CleanCase {
    const char* what;
    std::string systemName;
    size_t at;
    std::string code;
    int image; // -1: nothing may be written
    bool overlapped;
    uint32_t status;
};

TEST_F(BootScan, CleansDiskettesWithTheReferenceImages) {
    Load();
    // The system name picks the reference image: IBM 3.3 → 0, IBM 6.0 → 1, MSDOS3.3 → 2, MSDOS5.0
    // → 3, MSWIN4.0 → 4, and any other name → 5. A pattern at 56 is still treated as overlapping
    // the block; one at 57 is not.
    const CleanCase cases[] = {
        {"MSDOS5.0, virus at 62", "MSDOS5.0", 62, kVirus, 3, false, status::kClean},
        {"IBM  3.3", "IBM  3.3", 200, kVirus, 0, false, status::kClean},
        {"IBM  6.0", "IBM  6.0", 200, kVirus, 1, false, status::kClean},
        {"MSDOS3.3", "MSDOS3.3", 200, kVirus, 2, false, status::kClean},
        {"MSWIN4.0", "MSWIN4.0", 200, kVirus, 4, false, status::kClean},
        {"any other system", "mkfs.fat", 200, kVirus, 5, false, status::kClean},
        {"found by the heuristic alone", "MSDOS5.0", 100, kLowersMemory, 3, false, status::kClean},
        {"virus at 57, just past the block", "MSDOS5.0", 57, kVirus, 3, false, status::kClean},
        // Inside the parameter block: its fields are kept while they still describe the
        // diskette, and the virus's bytes around them go.
        {"virus at 56", "MSDOS5.0", 56, kVirus, 3, true, status::kClean},
        {"virus at 30, volume fields intact", "MSDOS5.0", 30, kVirus, 3, true, status::kClean},
        {"suspicious code at 40", "MSDOS5.0", 40, kLowersMemory, 3, true, status::kClean},
        {"virus at 11 over the volume fields", "MSDOS5.0", 11, kVirus, -1, true, kDisketteStays},
        {"suspicious code at 20 over the FAT size", "MSDOS5.0", 20, kLowersMemory, -1, true,
         kDisketteStays},
    };
    for (const auto& c : cases) {
        std::string infected = With(DisketteSector(c.systemName), c.at, c.code);
        engine_.SetSector(0, infected);
        Outcome r = Run(SF_CLEAN_BOOT, 0);
        EXPECT_EQ(r.status, c.status) << c.what;
        // When the code covers the volume fields (11) or the FAT size (20), the diskette is only
        // read, and its sector stays as infected.
        if (c.image < 0) {
            EXPECT_EQ(engine_.Sector(0), infected) << c.what;
            EXPECT_EQ(SectorRequests(), std::vector<int>{0}) << c.what;
            continue;
        }
        // One read, then one write of drive 0. The write shows up as -0, which is 0.
        EXPECT_EQ(SectorRequests(), (std::vector<int>{0, -0})) << c.what;
        std::string expected = Cleaned(infected, c.overlapped);
        // The cleaned sector starts with the chosen reference image's first three bytes.
        EXPECT_EQ(std::memcmp(expected.data(), ReferenceBootImage(c.image), 3), 0) << c.what;
        EXPECT_EQ(engine_.Sector(0), expected) << c.what;
        EXPECT_TRUE(PlausibleParameterBlock(reinterpret_cast<const uint8_t*>(expected.data())))
            << c.what;
        // Cleaned once, clean for good.
        EXPECT_EQ(Run(SF_SCAN_BOOT, 0).status, status::kClean) << c.what;
    }
}

TEST_F(BootScan, FailedWriteLeavesTheStatus) {
    Load();
    std::string infected = With(DisketteSector(), 62, kVirus);
    engine_.SetSector(0, infected);
    // The second sector request is the write, so the sector keeps its infected bytes and the call
    // reports a failure.
    engine_.FailNth(REQ_SECTOR_IO, 2);
    EXPECT_EQ(Run(SF_CLEAN_BOOT, 0).status, status::kFailed);
    EXPECT_EQ(engine_.Sector(0), infected);
}

// ---------------------------------------------------------------------------------------
// Repair routines on diskettes.

constexpr size_t kAnswer = kTestArea + 60; // register_dump's answer
// Offsets in the work buffer's test area: the answer the routine returns is at +60, and its dumped
// EAX is at +0.
constexpr size_t kDumpEbx = kTestArea + 4; // register_dump's EBX
constexpr size_t kDumpEax = kTestArea + 0; // register_dump's EAX

TEST_F(BootScan, RepairRoutineResults) {
    SetOptions options;
    options.routines = {"register_dump_repair", "repair_overwritten", "no_cld"};
    Load(options);
    struct Case {
        const char* what;
        size_t routine;
        uint32_t answer;
        uint32_t status;
        bool imageWritten;
    };
    // Answers of register_dump_repair: 0 leaves the work to the library, which writes the image; 1
    // means already removed; 2 means cannot remove; 3 means failed. Routines 1 and 2 end in
    // cannot-remove without the library writing.
    const Case cases[] = {
        {"left to the library", 0, 0, status::kClean, true},
        {"removed by the routine", 0, 1, status::kClean, false},
        {"cannot be removed", 0, 2, kDisketteStays, false},
        {"failed", 0, 3, status::kFailed, false},
        {"a routine that says so", 1, 0, kDisketteStays, false},
        {"a routine that is never entered", 2, 0, kDisketteStays, false},
    };
    for (const auto& c : cases) {
        std::string infected = With(DisketteSector(), 100, RoutinePattern(c.routine));
        engine_.SetSector(1, infected);
        // The answer is set in the work buffer before each run, for the routine to return.
        tables::Store32(Work() + kAnswer, c.answer);
        Outcome r = Run(SF_CLEAN_BOOT, 1);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(engine_.Sector(1), c.imageWritten ? Cleaned(infected) : infected) << c.what;
        if (c.routine == 0) {
            // The routine saw object kind 12 and the drive number, 1, in EBX.
            EXPECT_EQ(Work()[kWorkObjectKindOffset], 12) << c.what;
            EXPECT_EQ(tables::Load32(Work() + kDumpEbx), 1u) << c.what; // the drive
        }
    }
    // Only in clean mode.
    std::string infected = With(DisketteSector(), 100, RoutinePattern(0));
    // In scan mode the routine is never run: the dumped EAX keeps the 0 stored before.
    engine_.SetSector(0, infected);
    tables::Store32(Work() + kDumpEax, 0);
    EXPECT_EQ(Run(SF_SCAN_BOOT, 0).status, kDiskette);
    EXPECT_EQ(tables::Load32(Work() + kDumpEax), 0u);
}

// The test virus that moves the diskette's own sector: record word 11 says where in its
// sector it keeps the place.
TEST_F(BootScan, RoutinePutsTheStoredSectorBack) {
    SetOptions options;
    options.routines = {"repair_boot_stored"};
    // Little-endian 0x01F0, the offset in the virus's sector where it keeps the place of the
    // stored sector.
    options.routineData = {0xF0, 0x01};
    Load(options);
    // The sector the virus moved away, made recognisable by text at offset 200.
    const std::string original = With(DisketteSector(), 200, "the diskette's own code");
    // The last sector of the diskette: cylinder 79, head 1, sector 18.
    const size_t stored = (79 * 2 + 1) * 18 + 17;
    // The stored place at 0x1F0 reads sector 18, cylinder 79, head 1, which is sector 2879 of the
    // disk.
    std::string infected = With(DisketteSector(), 62, RoutinePattern(0));
    infected = With(infected, 0x1F0, std::string("\x12\x4F\x01", 3));

    struct Case {
        const char* what;
        std::string storedSector;
        uint32_t status;
        std::string sector0; // afterwards, on the BIOS disk
        std::string written; // by the library's own sector request
    };
    // Not a boot sector, so the routine must not copy it back.
    const std::string noBoot(kSector, 'z');
    // Two expectations per case: sector0 is what the routine left on the BIOS disk, and written is
    // what the library's own sector request holds. "put back" leaves the latter infected, because
    // the library writes nothing.
    const Case cases[] = {
        {"put back", original, status::kClean, original, infected},
        {"no boot sector there: the reference image", noBoot, status::kClean, infected,
         Cleaned(infected)},
    };
    for (const auto& c : cases) {
        std::string disk(2880 * kSector, '\0');
        disk.replace(0, kSector, infected);
        disk.replace(stored * kSector, kSector, c.storedSector);
        // The fake engine keeps two views of drive 0: the whole disk for the routine's BIOS reads
        // and writes, and the single sector for the library's sector requests. Both start
        // infected.
        engine_.AddDisk(0, disk);
        engine_.SetSector(0, infected);
        EXPECT_EQ(Run(SF_CLEAN_BOOT, 0).status, c.status) << c.what;
        EXPECT_EQ(engine_.Disk(0).substr(0, kSector), c.sector0) << c.what;
        EXPECT_EQ(engine_.Sector(0), c.written) << c.what;
    }
    // A disk it cannot read: the routine fails, nothing is written.
    engine_.AddDisk(0, std::string(kSector, '\0'));
    engine_.SetSector(0, infected);
    EXPECT_EQ(Run(SF_CLEAN_BOOT, 0).status, status::kFailed);
    EXPECT_EQ(engine_.Sector(0), infected);
}

// ---------------------------------------------------------------------------------------
// The scan module on boot sectors (tables of format 3 and up).

TEST_F(BootScan, ScanModuleSeesEveryBootSectorOfNewerTables) {
    Load(ScanModuleSet(3, "register_dump"));
    engine_.SetSector(0x80, With(MasterBootRecord(), 40, kMbrVirus));
    // 0xFFFF lets the check go on, so the signature match on the MBR still decides the status.
    tables::Store32(Work() + kAnswer, 0xFFFF); // "clean" does not end the check
    EXPECT_EQ(Run(SF_SCAN_BOOT, 2).status, kMbr);
    // The module was called on the MBR pass with EAX = 2, the requested drive, and EBX = 0x80, the
    // drive read.
    EXPECT_EQ(tables::Load32(Work() + kDumpEax), 2u);
    EXPECT_EQ(tables::Load32(Work() + kDumpEbx), 0x80u);

    engine_.SetSector(0x80, MasterBootRecord());
    engine_.SetSector(2, DisketteSector());
    EXPECT_EQ(Run(SF_SCAN_BOOT, 2).status, status::kClean);
    // With a clean MBR the scan reaches the drive's own record, the last one the module saw, so
    // EBX = 2.
    EXPECT_EQ(tables::Load32(Work() + kDumpEbx), 2u);
}

TEST_F(BootScan, ScanModuleRunsOnlyForNewerTables) {
    Load(ScanModuleSet(2, "register_dump"));
    engine_.SetSector(0, DisketteSector());
    // A marker that only a module run could overwrite. It survives because format 2 never calls
    // the module.
    tables::Store32(Work() + kDumpEax, 0x12345678);
    EXPECT_EQ(Run(SF_SCAN_BOOT, 0).status, status::kClean);
    EXPECT_EQ(tables::Load32(Work() + kDumpEax), 0x12345678u);
}

TEST_F(BootScan, FaultingScanModuleIsAFailure) {
    Load(ScanModuleSet(3, "fault"));
    engine_.SetSector(0, DisketteSector());
    EXPECT_EQ(Run(SF_SCAN_BOOT, 0).status, status::kFailed);
    const std::string sector = DisketteSector();
    // Function 11 runs the module on the image as well, and the fault turns that call into a
    // failure too.
    EXPECT_EQ(Run(SF_CHECK_SECTOR, 0, &sector).status, status::kFailed);
}

// ---------------------------------------------------------------------------------------
// Function 11: a sector image, checked with the drive of the last boot scan.

TEST_F(BootScan, SectorImageTakesTheDriveOfTheLastScan) {
    Load();
    const std::string infected = With(DisketteSector(), 62, kVirus);
    // Before any boot scan: drive 0, but not taken for a diskette.
    Outcome first = Run(SF_CHECK_SECTOR, 0, &infected);
    // Function 11 takes its drive from the last boot scan, not from the handle passed. With none
    // yet, a find is a drive's boot record, 0x110000.
    EXPECT_EQ(first.status, kDriveRecord);
    EXPECT_EQ(first.name, Name("Boot-Virus"));

    engine_.SetSector(1, DisketteSector());
    ASSERT_EQ(Run(SF_CLEAN_BOOT, 1).status, status::kClean);
    // After the clean run on diskette 1, the same image now reports kDiskette.
    EXPECT_EQ(Run(SF_CHECK_SECTOR, 0, &infected).status, kDiskette);
    // Function 11 only checks the image it is given and makes no sector request.
    EXPECT_EQ(SectorRequests(), std::vector<int>{}); // never cleaned, never written

    // After a hard disk whose master boot record was infected: a boot record again.
    engine_.SetSector(0x80, With(MasterBootRecord(), 40, kMbrVirus));
    ASSERT_EQ(Run(SF_SCAN_BOOT, 2).status, kMbr);
    // The last scan was of hard disk 2, stopped at its MBR, so a find in the image is again a
    // drive's boot record.
    EXPECT_EQ(Run(SF_CHECK_SECTOR, 0, &infected).status, kDriveRecord);

    const std::string clean = DisketteSector();
    EXPECT_EQ(Run(SF_CHECK_SECTOR, 0, &clean).status, status::kClean);
    const std::string suspicious = With(clean, 300, std::string("\xC7\x06\x4C\x00", 4));
    Outcome h = Run(SF_CHECK_SECTOR, 0, &suspicious);
    // The heuristic hit adds kHeuristicOnly to the drive-record status and names "Unknown Boot
    // Virus".
    EXPECT_EQ(h.status, boot::kHeuristicOnly + kDriveRecord);
    EXPECT_EQ(h.name, Name(kUnknownName));
}

} // namespace
} // namespace wd::engine::test
