// Boot sectors of real disk images through wdscan, TESSARON.DLL and the stand-in engine:
// diskettes formatted by mkfs.fat and infected by the tests with the shipped tables'
// inert test boot viruses, a hard-disk image, and the drive map that names them.
#include "boot_expectations.h"
#include "boot_images.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_env.h"

namespace wd::engine {
namespace {

namespace fs = std::filesystem;

// Runs the staged wdscan program against real FAT images and checks its printed status, its exit
// code and the bytes left on disk. The fixture builds each image in a temporary directory, either
// a 1.44 MB diskette from mkfs.fat or a hard disk made of a master boot record, 62 empty sectors
// and such a diskette as its volume. A test then patches known patterns into a boot sector, writes
// a drives.map naming the images, and runs wdscan once per command. It reads sectors back
// afterwards, and fsck.fat confirms that a cleaned image still reads as a volume. The tests skip
// when the staged files or dosfstools are missing.
constexpr size_t kSector = 512;
// The shipped tables' test boot viruses, inert text in the boot code area.
const std::string kBootVirus = "Bt-WDTEST-BOOT-INERT-SIG";
// Each of these patterns is 24 bytes long, so With overwrites exactly 24 bytes wherever a test
// places one.
const std::string kStoringVirus = "Bs-WDTEST-BOOT-STORED-S!";
const std::string kMbrVirus = "Mb-WDTEST-MBR-INERT-SIG!";
// Where the storing virus keeps the place of the diskette's own sector (record word 11).
constexpr size_t kStoredPlace = 0x1F0;
// Byte sequences the boot heuristic reacts to. The edge-case test places them at offset 100 to
// show which system names exempt which sequence.
const std::string kLowersMemory = "\x83\x2E\x13\x04";
const std::string kDecrements = "\xFF\x0E\x13\x04";
// HardDisk puts the volume at this sector, so its boot record is sector 63 of disk.img, and the
// map addresses it with start=63. The value also fits the single byte HardDisk stores it in.
constexpr size_t kHiddenSectors = 63;

// A tool counts as missing when its configured path is empty or contains NOTFOUND.
bool Usable(const char* tool) {
    return tool[0] != '\0' && std::string(tool).find("NOTFOUND") == std::string::npos;
}

// Overwrites in place, so a 512-byte sector keeps its length as long as at + bytes.size() stays
// within it. Past the end, replace clamps the count and the string grows.
std::string With(std::string s, size_t at, const std::string& bytes) {
    s.replace(at, bytes.size(), bytes);
    return s;
}

// Reads the whole image and cuts out sector n. For a 2880-sector diskette, n = 2879 is the last
// sector.
std::string ReadSector(const fs::path& image, size_t n = 0) {
    return test::ReadFile(image).substr(n * kSector, kSector);
}

// Opening with in|out neither truncates nor creates the file, so the image must already exist and
// all other sectors stay as they were.
void WriteSector(const fs::path& image, const std::string& sector, size_t n = 0) {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(n * kSector));
    f.write(sector.data(), static_cast<std::streamsize>(sector.size()));
}

struct Line {
    std::string status;
    std::string name;
};

struct Output {
    // Stays -1 until Wdscan stores the program's exit code.
    int exit = -1;
    std::vector<std::string> lines;
    // The line of the scan function (between function 0 and function 1).
    Line Scan() const {
        // A run prints three lines, and the scan function's line is the middle one. Any other
        // count comes back as a status such as "(2 lines)" with an empty name, so a failing EXPECT
        // shows what went wrong.
        if (lines.size() != 3)
            return {"(" + std::to_string(lines.size()) + " lines)", ""};
        return {wd::test::FieldOf(lines[1], "status"), wd::test::FieldOf(lines[1], "name")};
    }
};

class BootDisks : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips the test, rather than failing it, when any staged program or library is absent
        // from the stage directory.
        for (const char* file : {"wdscan", "TESSARON.DLL", "QRMNT.DLL", "WDDRV1.OXN"})
            if (!fs::exists(test::StageDir() / file))
                GTEST_SKIP() << file << " is not in " << test::StageDir();
        if (!Usable(WD_MKFS_FAT) || !Usable(WD_FSCK_FAT))
            WD_SKIP_FOR_MISSING_TOOL() << "mkfs.fat and fsck.fat (dosfstools) are not installed";
    }

    // A formatted 1.44 MB diskette, its system name set when one is given.
    fs::path Diskette(const std::string& name, const std::string& systemName = {}) {
        // Any earlier image of this name is removed first, because mkfs.fat -C creates a new file.
        fs::path image = dir / name;
        fs::remove(image);
        // 1440 blocks of 1 KiB give 2880 sectors. The fixed volume ID keeps the serial number in
        // the boot sector the same from run to run.
        EXPECT_EQ(
            wd::test::RunProgram({WD_MKFS_FAT, "-C", "-i", "1234ABCD", image.string(), "1440"}), 0);
        // Offset 3 is the FAT boot sector's 8-byte system (OEM) name. An empty name keeps the one
        // mkfs.fat wrote.
        if (!systemName.empty())
            WriteSector(image, With(ReadSector(image), 3, systemName));
        return image;
    }

    // A hard disk: a master boot record, hidden sectors, then a formatted volume.
    fs::path HardDisk(const std::string& name) {
        // The volume is built as an ordinary diskette image, and its bytes are copied in after the
        // hidden sectors.
        fs::path volume = Diskette(name + ".volume");
        std::string mbr(kSector, '\0');
        // The one partition entry at 0x1BE: 0x80 marks it active, 0x1C2 holds the type, and 0x1C6
        // holds the starting sector. Only the low byte of the start is written, which is enough
        // for 63.
        mbr[0x1BE] = '\x80';
        mbr[0x1C2] = 0x01;
        mbr[0x1C6] = static_cast<char>(kHiddenSectors);
        mbr[510] = '\x55';
        mbr[511] = '\xAA';
        // Sector 0 is the MBR, sectors 1 to 62 are zeros, and the volume's 2880 sectors start at
        // sector 63.
        std::string disk =
            mbr + std::string((kHiddenSectors - 1) * kSector, '\0') + test::ReadFile(volume);
        test::WriteFile(dir / name, disk);
        return dir / name;
    }

    // Rewrites drives.map on every call. Each line gives a drive number, rw, an optional start=
    // sector and an image name.
    void Map(const std::string& text) { test::WriteFile(dir / "drives.map", text); }

    Output Wdscan(const std::vector<std::string>& command) {
        // Every run uses the same map file. The test's command words follow after it.
        std::vector<std::string> args = {(test::StageDir() / "wdscan").string(), "--disk-map",
                                         (dir / "drives.map").string()};
        args.insert(args.end(), command.begin(), command.end());
        Output r;
        // The program's output goes to out.txt, which is read back line by line into Output.
        r.exit = wd::test::RunProgram(args, (dir / "out.txt").string());
        r.lines = wd::test::ReadLines(dir / "out.txt");
        return r;
    }

    bool Readable(const fs::path& image) {
        // fsck.fat -n only checks the image and changes nothing; exit code 0 counts as a readable
        // volume.
        return wd::test::RunProgram({WD_FSCK_FAT, "-n", image.string()}) == 0;
    }

    // Holds every image, the map and out.txt. It is removed with the fixture.
    test::TempDir dir;
};

// The whole road: found, cleaned with the image its system name chooses, readable and
// clean afterwards.
TEST_F(BootDisks, InfectedDisketteCleansAndStaysReadable) {
    // The empty name keeps mkfs.fat's own system name. Each pass reformats a.img, so no pass sees
    // the previous one's cleaning.
    for (const std::string systemName : {"MSDOS5.0", "MSWIN4.0", ""}) {
        fs::path image = Diskette("a.img", systemName);
        // Offset 62 is the first byte after the extended parameter-block fields, where the boot
        // code begins.
        const std::string infected = With(ReadSector(image), 62, kBootVirus);
        WriteSector(image, infected);
        Map("0 rw a.img\n");

        Output scan = Wdscan({"scan-boot", "0"});
        // 0x00101000 is the boot-record bit plus the diskette bit, the sum boot_scan_test.cpp
        // names kDiskette. The exit code 1 reports a find.
        EXPECT_EQ(scan.Scan().status, "0x00101000") << systemName;
        EXPECT_EQ(scan.Scan().name, "WD-Test-Boot") << systemName;
        EXPECT_EQ(scan.exit, 1);

        Output clean = Wdscan({"clean-boot", "0"});
        EXPECT_EQ(clean.Scan().status, "0x00000000") << systemName;
        EXPECT_EQ(clean.exit, 0);
        // The sector must equal the cleaned form Cleaned gives for this infected sector. That form
        // depends on the system name.
        EXPECT_EQ(ReadSector(image), Cleaned(infected)) << systemName;
        EXPECT_TRUE(Readable(image)) << systemName;
        // A fresh scan of the rewritten sector must find nothing.
        EXPECT_EQ(Wdscan({"scan-boot", "0"}).Scan().status, "0x00000000") << systemName;
    }
}

TEST_F(BootDisks, RepairRoutinePutsTheDiskettesOwnSectorBack) {
    fs::path image = Diskette("b.img");
    const std::string original = ReadSector(image);
    // The virus moved it to the last sector: cylinder 79, head 1, sector 18.
    WriteSector(image, original, 2879);
    std::string infected = With(original, 62, kStoringVirus);
    // Stored at 0x1F0: 0x12 = sector 18, 0x4F = cylinder 79, 0x01 = head 1. These address sector
    // (79 * 2 + 1) * 18 + 17 = 2879.
    infected = With(infected, kStoredPlace, std::string("\x12\x4F\x01", 3));
    WriteSector(image, infected);
    Map("1 rw b.img\n");

    EXPECT_EQ(Wdscan({"scan-boot", "1"}).Scan().name, "WD-Test-Boot-Stored");
    Output clean = Wdscan({"clean-boot", "1"});
    EXPECT_EQ(clean.Scan().status, "0x00000000");
    // Byte-for-byte the sector saved at 2879, not a reference image.
    EXPECT_EQ(ReadSector(image), original);
    EXPECT_TRUE(Readable(image));
}

// Hard disks are only reported; each line is one drive map and one command.
TEST_F(BootDisks, HardDisksAreOnlyReported) {
    struct Case {
        const char* what;
        bool mbrInfected;
        bool volumeInfected;
        bool driveMapped;
        const char* command;
        const char* status;
        const char* name;
    };
    // 0x00210000 is a master boot record on a hard disk, and 0x00110000 is a drive's boot record
    // on a hard disk. A trailing 0x30 is clean mode's cannot-remove result, and 0x00000001 is a
    // failed read.
    const Case cases[] = {
        {"clean: both sectors read", false, false, true, "scan-boot", "0x00000000", ""},
        {"master boot record", true, false, true, "scan-boot", "0x00210000", "WD-Test-MBR"},
        {"master boot record, clean mode", true, false, true, "clean-boot", "0x00200030",
         "WD-Test-MBR"},
        {"found in the master boot record: no second read", true, false, false, "scan-boot",
         "0x00210000", "WD-Test-MBR"},
        {"the drive cannot be read after a clean master boot record", false, false, false,
         "scan-boot", "0x00000001", ""},
        {"the drive's boot record", false, true, true, "scan-boot", "0x00110000", "WD-Test-Boot"},
        {"the drive's boot record, clean mode", false, true, true, "clean-boot", "0x00100030",
         "WD-Test-Boot"},
    };
    for (const auto& c : cases) {
        // Each case starts from a freshly built disk, so the patches of one case never reach the
        // next.
        fs::path disk = HardDisk("disk.img");
        if (c.mbrInfected)
            WriteSector(disk, With(ReadSector(disk), 40, kMbrVirus));
        if (c.volumeInfected)
            WriteSector(disk, With(ReadSector(disk, kHiddenSectors), 62, kBootVirus),
                        kHiddenSectors);
        const std::string before = test::ReadFile(disk);
        // 0x80 maps the whole disk, which is where the MBR is read. Drive 2 is the volume at
        // start=63. Leaving drive 2 out shows whether a second read is attempted.
        Map("0x80 rw disk.img\n" + std::string(c.driveMapped ? "2 rw start=63 disk.img\n" : ""));
        // The command names drive 2. The MBR comes from drive 0x80, which wdscan reads on its own.
        Line r = Wdscan({c.command, "2"}).Scan();
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.name, c.name) << c.what;
        // The whole disk file is compared, so clean mode must leave it untouched even when it
        // reports a virus.
        EXPECT_TRUE(test::ReadFile(disk) == before) << c.what << ": the disk was written";
    }
}

// The edge cases of diskettes, each on a freshly formatted diskette.
TEST_F(BootDisks, DisketteEdgeCases) {
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, std::string>> bytes;
        const char* command;
        const char* status;
        const char* name;
        // What the sector must hold afterwards: the bytes as patched, the cleaned image, or the
        // cleaned image with the volume fields of the parameter block kept.
        enum { Unchanged, Image, VolumeFieldsKept } after;
    };
    // Used by the "9 apart" and "10 apart" cases: a pair 9 bytes apart is flagged, and one 10
    // bytes apart is not.
    const std::string a1 = "\xA1\x13\x04", a3 = "\xA3\x13\x04";
    // The virus at 11 covers the volume fields, so clean mode reports cannot-remove (0x00100030)
    // and writes nothing. At 30 it is cleaned with those fields kept.
    const Case cases[] = {
        {"formatted diskette", {}, "scan-boot", "0x00000000", "", Case::Unchanged},
        {"MSDOS5.0 with the virus at 62",
         {{3, "MSDOS5.0"}, {62, kBootVirus}},
         "clean-boot",
         "0x00000000",
         "WD-Test-Boot",
         Case::Image},
        {"virus at 30, inside the parameter block",
         {{3, "MSDOS5.0"}, {30, kBootVirus}},
         "clean-boot",
         "0x00000000",
         "WD-Test-Boot",
         Case::VolumeFieldsKept},
        {"virus at 11, over the volume fields",
         {{3, "MSDOS5.0"}, {11, kBootVirus}},
         "clean-boot",
         "0x00100030",
         "WD-Test-Boot",
         Case::Unchanged},
        {"ZDS at 5 with a memory-size change",
         {{5, "ZDS"}, {100, kLowersMemory}},
         "scan-boot",
         "0x00000000",
         "",
         Case::Unchanged},
        {"IBM 2.1 decrementing",
         {{3, "IBM  2.1"}, {100, kDecrements}},
         "scan-boot",
         "0x00000000",
         "",
         Case::Unchanged},
        {"IBM 2.1 subtracting",
         {{3, "IBM  2.1"}, {100, kLowersMemory}},
         "scan-boot",
         "0x80101000",
         "Unknown Boot Virus",
         Case::Unchanged},
        {"read and write 9 apart",
         {{100, a1}, {109, a3}},
         "scan-boot",
         "0x80101000",
         "Unknown Boot Virus",
         Case::Unchanged},
        {"read and write 10 apart",
         {{100, a1}, {110, a3}},
         "scan-boot",
         "0x00000000",
         "",
         Case::Unchanged},
        {"heuristic only, cleaned",
         {{100, kLowersMemory}},
         "clean-boot",
         "0x00000000",
         "",
         Case::Image},
    };
    for (const auto& c : cases) {
        fs::path image = Diskette("c.img");
        std::string sector = ReadSector(image);
        for (const auto& [at, bytes] : c.bytes)
            sector = With(sector, at, bytes);
        WriteSector(image, sector);
        Map("0 rw c.img\n");
        Line r = Wdscan({c.command, "0"}).Scan();
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.name, c.name) << c.what;
        // Chooses the expected sector from the case's after value: the patched sector,
        // Cleaned(sector), or Cleaned(sector, true).
        const std::string expected = c.after == Case::Unchanged ? sector
                                     : c.after == Case::Image   ? Cleaned(sector)
                                                                : Cleaned(sector, true);
        EXPECT_EQ(ReadSector(image), expected) << c.what;
        // fsck.fat is run only on cases whose sector was rewritten.
        if (c.after != Case::Unchanged) {
            EXPECT_TRUE(Readable(image)) << c.what;
        }
    }
}

// Function 11 on a sector image in a file: before any boot scan the drive is not taken
// for a diskette.
TEST_F(BootDisks, SectorImageFromAFile) {
    // A formatted diskette's first sector serves only as source bytes, written to sector.bin. No
    // drive is mapped.
    fs::path image = Diskette("d.img");
    const std::string clean = ReadSector(image);
    // An empty map: check-sector reads its sector from the named file and needs no drive.
    Map("");
    struct Case {
        std::string sector;
        const char* status;
        int exit;
    };
    // With no boot scan before it, a find is reported as a hard-disk boot record (0x00110000, exit
    // 1), not as a diskette. The heuristic adds 0x80000000 on top of that.
    const Case cases[] = {
        {clean, "0x00000000", 0},
        {With(clean, 62, kBootVirus), "0x00110000", 1},
        {With(clean, 300, kLowersMemory), "0x80110000", 1},
    };
    for (const auto& c : cases) {
        test::WriteFile(dir / "sector.bin", c.sector);
        Output r = Wdscan({"check-sector", (dir / "sector.bin").string()});
        EXPECT_EQ(r.Scan().status, c.status);
        EXPECT_EQ(r.exit, c.exit);
    }
}

} // namespace
} // namespace wd::engine
