// The reference boot sectors: their bytes, how a system name picks one, and what each
// does when a PC starts from a diskette that carries it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot_images.h"
#include "boot_images_bios.h"
#include "boot_images_diskette.h"

namespace wd::engine {
namespace {

using test::BiosMachine;
using test::BootEnd;
using test::BootResult;
using test::DirectoryEntry;
using test::Disk;
using test::DisketteFile;
using test::Medium;
using test::Volume;

const std::string kLoaderMessage =
    "\r\nNot a system disk, or a disk error.\r\nReplace it and press any key.\r\n";
const std::string kOwnSectorText = "\aAnti-virus removed a virus from this disk, however\r\n"
                                   "this disk is now not bootable.\r\n\r\n"
                                   "Please boot clean DOS and type SYS A: to put new\r\n"
                                   "system to this disk.\r\n\a";

std::vector<uint8_t> Image(int n) {
    const uint8_t* bytes = ReferenceBootImage(n);
    return std::vector<uint8_t>(bytes, bytes + kBootSectorSize);
}

std::string Text(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t size) {
    return std::string(bytes.begin() + at, bytes.begin() + at + size);
}

// ---------------------------------------------------------------- the images

TEST(BootImages, EachImageIsABootSectorWhoseCodeLiesOutsideTheDisksOwnBytes) {
    const char* names[] = {"IBM  3.3", "IBM  6.0", "MSDOS3.3", "MSDOS5.0", "MSWIN4.0", nullptr};
    for (int n = 0; n < kReferenceImageCount; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> image = Image(n);
        if (names[n]) {
            EXPECT_EQ(Text(image, kSystemNameOffset, kSystemNameSize), names[n]);
        }
        EXPECT_EQ(image[510], 0x55);
        EXPECT_EQ(image[511], 0xAA);
        // Offsets 3-58 come from the diskette, so the jump must land behind them.
        EXPECT_EQ(image[0], 0xEB);
        EXPECT_EQ(image[2], 0x90);
        EXPECT_GE(2 + image[1], 59);
    }
    EXPECT_EQ(ReferenceBootImage(-1), nullptr);
    EXPECT_EQ(ReferenceBootImage(kReferenceImageCount), nullptr);
}

TEST(BootImages, SystemNameChoosesTheImage) {
    struct Case {
        const char* name; // at least 8 bytes; only 8 count
        int image;
    } cases[] = {
        {"IBM  3.3", 0},         {"IBM  6.0", 1},     {"MSDOS3.3", 2}, {"MSDOS5.0", 3},
        {"MSWIN4.0", 4},         {"MSDOS5.0junk", 3}, {"MSWIN4.1", 5}, {"msdos5.0", 5},
        {"IBM 3.3 ", 5},         {"mkfs.fat", 5},     {"IBM  2.1", 5}, {"        ", 5},
        {"\0\0\0\0\0\0\0\0", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReferenceImageFor(reinterpret_cast<const uint8_t*>(c.name)), c.image);
    }
    EXPECT_EQ(ReferenceImageFor(nullptr), kOwnBootImage);
}

// A cleaned diskette must not look infected on the next scan: no image may hold the
// instructions that lower the BIOS memory size or take over the disk vector.
TEST(BootImages, NoImageHoldsTheCodeOfABootVirus) {
    constexpr int kAny = -1, kLowOrZero = -2; // any byte; 04h or 00h
    const std::vector<std::vector<int>> patterns = {
        {0x83, 0x2E, 0x13, kLowOrZero},
        {0xFF, 0x0E, 0x13, kLowOrZero},
        {0xA1, 0x13, kLowOrZero},
        {0xA3, 0x13, kLowOrZero},
        {0x8B, kAny, 0x13, kLowOrZero},
        {0x89, kAny, 0x13, kLowOrZero},
        {0xA1, 0x4C, 0x00},
        {0xA3, 0x4C, 0x00},
        {0x8B, kAny, 0x4C, 0x00},
        {0x89, kAny, 0x4C, 0x00},
        {0xC7, 0x06, 0x4C, 0x00},
    };
    for (int n = 0; n < kReferenceImageCount; ++n) {
        std::vector<uint8_t> image = Image(n);
        for (const std::vector<int>& pattern : patterns) {
            for (std::size_t at = 0; at + pattern.size() <= image.size(); ++at) {
                bool hit = true;
                for (std::size_t k = 0; k < pattern.size() && hit; ++k) {
                    int want = pattern[k];
                    uint8_t b = image[at + k];
                    hit =
                        want == kAny || (want == kLowOrZero ? (b == 0x04 || b == 0x00) : b == want);
                }
                EXPECT_FALSE(hit) << "image " << n << " at offset " << at;
            }
        }
    }
}

TEST(BootImages, OwnSectorHasItsFixedBytes) {
    std::vector<uint8_t> image = Image(kOwnBootImage);
    struct Field {
        std::size_t offset;
        std::vector<uint8_t> bytes;
    } fields[] = {
        {0x00, {0xEB, 0x3E, 0x90}},
        // 720 KB: 512 bytes a sector, 2 a cluster, 1 reserved, 2 FATs, 112 root
        // entries, 1440 sectors, media F9h, 3 a FAT, 9 a track, 2 heads, 0 hidden.
        {0x0B, {0x00, 0x02, 0x02, 0x01, 0x00, 0x02, 0x70, 0x00, 0xA0, 0x05, 0xF9, 0x03, 0x00,
                0x09, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x1FE, {0x55, 0xAA}},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.offset);
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + f.offset,
                                       image.begin() + f.offset + f.bytes.size()),
                  f.bytes);
    }
    EXPECT_EQ(Text(image, 0x66, kOwnSectorText.size() + 1), kOwnSectorText + '\0');
}

// ---------------------------------------------------------------- image 5 running

enum class HardDisk { None, BootSector, NoSignature, ReadError };

struct OwnSectorCase {
    const char* name;
    HardDisk hardDisk;
    bool startsHardDisk;
};

void PrintTo(const OwnSectorCase& c, std::ostream* os) {
    *os << c.name;
}

class OwnSectorBoot : public testing::TestWithParam<OwnSectorCase> {};

TEST_P(OwnSectorBoot, TellsTheUserWaitsForAKeyThenStartsTheHardDiskOrTheBios) {
    const OwnSectorCase& c = GetParam();
    Volume diskette = test::MakeVolume(Medium::Diskette1440, {});
    std::vector<uint8_t> sector =
        test::MergeBootSector(ReferenceBootImage(kOwnBootImage), diskette);

    BiosMachine pc;
    pc.Attach(0, Disk{diskette.disk, diskette.geometry, {}});
    std::vector<uint8_t> hardDiskSector(512);
    for (std::size_t i = 0; i < hardDiskSector.size(); ++i)
        hardDiskSector[i] = static_cast<uint8_t>(i * 13 + 5);
    hardDiskSector[0] = 0xF4; // HLT
    hardDiskSector[510] = 0x55;
    hardDiskSector[511] = c.hardDisk == HardDisk::NoSignature ? 0x00 : 0xAA;
    if (c.hardDisk != HardDisk::None) {
        Disk disk{std::vector<uint8_t>(512 * 17, 0), {1, 1, 17}, {}};
        std::copy(hardDiskSector.begin(), hardDiskSector.end(), disk.bytes.begin());
        if (c.hardDisk == HardDisk::ReadError)
            disk.badSectors.insert(0);
        pc.Attach(0x80, disk);
    }

    BootResult waiting = pc.Boot(sector.data(), 0);
    ASSERT_EQ(waiting.end, BootEnd::WaitingForKey) << waiting.fault;
    EXPECT_EQ(pc.Screen(), kOwnSectorText);
    EXPECT_EQ(pc.HiddenCharacters(), 0);
    EXPECT_TRUE(pc.Reads().empty());
    EXPECT_EQ(waiting.registers.ds, 0x07C0);
    EXPECT_EQ(waiting.registers.es, 0x07C0);
    // The wait already runs from the copy at 200h, clear of the sector it reads.
    EXPECT_TRUE(pc.Executed(0x7C00 + 0x200));

    pc.QueueKey(0x1C0D);
    BootResult after = pc.Resume();
    ASSERT_EQ(pc.Reads().size(), 1u);
    const test::DiskRead& read = pc.Reads()[0];
    EXPECT_EQ(read.drive, 0x80);
    EXPECT_EQ(read.cylinder, 0u);
    EXPECT_EQ(read.head, 0u);
    EXPECT_EQ(read.sector, 1u);
    EXPECT_EQ(read.count, 1u);
    EXPECT_EQ(read.es, 0x07C0);
    EXPECT_EQ(read.bx, 0);
    if (c.startsHardDisk) {
        ASSERT_EQ(after.end, BootEnd::Halted) << after.fault;
        EXPECT_EQ(after.haltAddress, 0x7C00u);
        EXPECT_EQ(after.registers.cs, 0);
        EXPECT_EQ(pc.Memory(0x7C00, 512), hardDiskSector);
    } else {
        EXPECT_EQ(after.end, BootEnd::Rebooted) << after.fault;
    }
}

INSTANTIATE_TEST_SUITE_P(HardDisks, OwnSectorBoot,
                         testing::Values(OwnSectorCase{"BootSector", HardDisk::BootSector, true},
                                         OwnSectorCase{"NoSignature", HardDisk::NoSignature, false},
                                         OwnSectorCase{"ReadError", HardDisk::ReadError, false},
                                         OwnSectorCase{"NoHardDisk", HardDisk::None, false}),
                         [](const testing::TestParamInfo<OwnSectorCase>& info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------- images 0 to 4 running

// What each system's boot record reads and how it starts it.
struct Protocol {
    const char* first;  // the file it starts
    const char* second; // DOS: must follow it; MSWIN4.0: used when the first is missing
    int sectors;        // read from the start of the file; 0: the whole file
    uint16_t entry;     // offset in segment 0070h where it starts the file
    bool searches;      // finds the file anywhere in the root directory
    bool extendedBlock; // keeps the boot drive at offset 24h
};

const Protocol kProtocols[] = {
    {"IBMBIO.COM", "IBMDOS.COM", 0, 0x0000, false, false},
    {"IBMBIO.COM", "IBMDOS.COM", 3, 0x0000, false, true},
    {"IO.SYS", "MSDOS.SYS", 0, 0x0000, false, false},
    {"IO.SYS", "MSDOS.SYS", 3, 0x0000, false, true},
    {"IO.SYS", "WINBOOT.SYS", 4, 0x0200, true, true},
};

enum class Setup {
    Normal,           // the system files as SYS puts them
    Empty,            // a formatted diskette without files
    OnlyFirstFile,    // the second file missing
    Swapped,          // the second file in the first root entry
    LargeFirstFile,   // bigger than fits below the boot sector
    BadFirstSector,   // the first sector of the file cannot be read
    ZeroedBlock,      // the engine zeroed offsets 3-58
    BehindOtherFiles, // the file in the second root sector
    OnlyAlternative,  // WINBOOT.SYS without IO.SYS
    BothNames,        // WINBOOT.SYS in front of IO.SYS
    NoSignature,      // the file lacks its "MZ" and "BJ"
};

struct LoaderCase {
    std::string name;
    int image;
    Medium medium;
    uint8_t drive;
    Setup setup;
    bool boots;
};

// The start of a system file: a HLT where the boot record starts it, so the run ends
// there, and a pattern the memory check recognises.
std::vector<uint8_t> SystemFile(const Protocol& p, std::size_t size, int seed) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + seed * 31 + i / 509);
    if (p.searches) {
        bytes[0] = 'M';
        bytes[1] = 'Z';
        bytes[0x200] = 'B'; // INC DX
        bytes[0x201] = 'J'; // DEC DX
    }
    bytes[p.entry + (p.searches ? 2 : 0)] = 0xF4;
    return bytes;
}

std::vector<DisketteFile> FilesFor(const Protocol& p, Setup setup) {
    DisketteFile first{p.first, SystemFile(p, 9000, 1)};
    DisketteFile second{p.second, SystemFile(p, 3000, 2)};
    if (p.searches) // what MSDOS.SYS holds beside IO.SYS
        second = DisketteFile{"MSDOS.SYS", std::vector<uint8_t>(300, ';')};
    switch (setup) {
    case Setup::Empty:
        return {};
    case Setup::OnlyFirstFile:
        return {first};
    case Setup::Swapped:
        return {second, first};
    case Setup::LargeFirstFile:
        first.bytes = SystemFile(p, 40000, 1);
        return {first, second};
    case Setup::BehindOtherFiles: {
        std::vector<DisketteFile> files;
        for (int i = 0; i < 20; ++i)
            files.push_back({"FILE" + std::to_string(i) + ".TXT", std::vector<uint8_t>(100, 'x')});
        files.push_back(first);
        files.push_back(second);
        return files;
    }
    case Setup::OnlyAlternative:
        return {DisketteFile{"WINBOOT.SYS", SystemFile(p, 9000, 3)}};
    case Setup::BothNames:
        return {DisketteFile{"WINBOOT.SYS", SystemFile(p, 9000, 3)}, first, second};
    case Setup::NoSignature:
        first.bytes.assign(9000, 0x90);
        return {first, second};
    default:
        return {first, second};
    }
}

class LoaderBoot : public testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderBoot, StartsTheSystemAsItsProtocolSaysOrTellsTheUser) {
    const LoaderCase& c = GetParam();
    const Protocol& p = kProtocols[c.image];
    std::vector<DisketteFile> files = FilesFor(p, c.setup);
    Volume volume = test::MakeVolume(c.medium, files);
    std::vector<uint8_t> sector =
        test::MergeBootSector(ReferenceBootImage(c.image), volume, c.setup == Setup::ZeroedBlock);
    // As the engine writes it.
    std::copy(sector.begin(), sector.end(), volume.disk.begin() + volume.start * 512);

    const char* started = c.setup == Setup::OnlyAlternative ? "WINBOOT.SYS" : p.first;
    DirectoryEntry entry;
    bool present = volume.FindRootEntry(started, &entry);
    const uint32_t dataStart = volume.DataStart();
    const test::Geometry& geometry = volume.geometry;
    Disk disk{volume.disk, geometry, {}};
    if (c.setup == Setup::BadFirstSector)
        disk.badSectors.insert(volume.start + dataStart +
                               (entry.firstCluster - 2) * volume.At(0x0D));

    BiosMachine pc;
    pc.Attach(c.drive, disk);
    BootResult result = pc.Boot(sector.data(), c.drive);

    if (!c.boots) {
        ASSERT_EQ(result.end, BootEnd::WaitingForKey) << result.fault << pc.Screen();
        EXPECT_EQ(pc.Screen(), kLoaderMessage);
        EXPECT_EQ(pc.HiddenCharacters(), 0);
        if (c.setup == Setup::BadFirstSector) {
            int failed = 0;
            for (const test::DiskRead& read : pc.Reads())
                failed += read.ok ? 0 : 1;
            EXPECT_EQ(failed, 3) << "three tries";
        }
        pc.QueueKey(0x3920);
        BootResult after = pc.Resume();
        EXPECT_EQ(after.end, BootEnd::Rebooted) << after.fault;
        EXPECT_EQ(pc.KeysTaken(), 1);
        // The BIOS gets its own diskette parameter table back.
        EXPECT_EQ(pc.Word(0x78), BiosMachine::kTableOffset);
        EXPECT_EQ(pc.Word(0x7A), BiosMachine::kTableSegment);
        return;
    }

    ASSERT_TRUE(present);
    ASSERT_EQ(result.end, BootEnd::Halted) << result.fault << pc.Screen();
    EXPECT_EQ(pc.Screen(), "");
    const test::Registers& r = result.registers;
    EXPECT_EQ(result.haltAddress, 0x700u + p.entry + (p.searches ? 2 : 0));
    EXPECT_EQ(r.cs, 0x0070);
    EXPECT_EQ(r.dx & 0xFF, c.drive);

    // The file's first sectors (or all of it) at 0070:0000, and nothing more.
    std::vector<uint8_t> file;
    for (const DisketteFile& f : files) {
        if (f.name == started)
            file = f.bytes;
    }
    std::size_t loaded = p.sectors ? p.sectors * 512u : (file.size() + 511) / 512 * 512;
    std::vector<uint8_t> expected(file.begin(), file.begin() + std::min(loaded, file.size()));
    expected.resize(loaded, 0);
    EXPECT_EQ(pc.Memory(0x700, loaded), expected);
    EXPECT_EQ(pc.Memory(0x700 + loaded, 512), std::vector<uint8_t>(512, 0));

    // Vector 1Eh points at a copy of the BIOS's table with this disk's sectors per track.
    uint16_t tableOffset = pc.Word(0x78), tableSegment = pc.Word(0x7A);
    EXPECT_NE(tableSegment, BiosMachine::kTableSegment);
    std::vector<uint8_t> table = pc.Memory(tableSegment * 16u + tableOffset, 11);
    std::vector<uint8_t> wanted(BiosMachine::kDisketteTable.begin(),
                                BiosMachine::kDisketteTable.end());
    wanted[4] = static_cast<uint8_t>(geometry.sectors);
    wanted[9] = 15;
    EXPECT_EQ(table, wanted);
    if (p.extendedBlock) {
        EXPECT_EQ(pc.Memory(0x7C24, 1)[0], c.drive);
    }

    if (p.searches) {
        EXPECT_EQ(r.ss, 0);
        EXPECT_EQ(r.bp, 0x7C00);
        EXPECT_EQ(r.di, entry.firstCluster);
        EXPECT_EQ(r.si, 0);
        EXPECT_EQ(pc.Word(0x7C00 - 4), dataStart & 0xFFFF);
        EXPECT_EQ(pc.Word(0x7C00 - 2), dataStart >> 16);
    } else {
        EXPECT_EQ(r.cx >> 8, volume.At(0x15)) << "media byte";
        EXPECT_EQ(r.bx, dataStart & 0xFFFF);
        EXPECT_EQ(r.ax, dataStart >> 16);
        EXPECT_EQ(r.ds, BiosMachine::kTableSegment);
        EXPECT_EQ(r.si, BiosMachine::kTableOffset);
    }
}

std::vector<LoaderCase> LoaderCases() {
    const char* imageNames[] = {"Ibm33", "Ibm60", "Msdos33", "Msdos50", "Mswin40"};
    struct Row {
        const char* name;
        Setup setup;
        int boots; // bit n: image n starts its system
    } rows[] = {
        {"Normal", Setup::Normal, 0b11111},
        {"Empty", Setup::Empty, 0b00000},
        {"OnlyFirstFile", Setup::OnlyFirstFile, 0b10000},
        {"Swapped", Setup::Swapped, 0b10000},
        {"LargeFirstFile", Setup::LargeFirstFile, 0b11010},
        {"BadFirstSector", Setup::BadFirstSector, 0b00000},
        {"ZeroedBlock", Setup::ZeroedBlock, 0b00000},
    };
    std::vector<LoaderCase> cases;
    for (int image = 0; image < 5; ++image) {
        std::string system = imageNames[image];
        for (const Row& row : rows) {
            bool boots = (row.boots >> image) & 1;
            cases.push_back(
                {system + row.name + "1440", image, Medium::Diskette1440, 0, row.setup, boots});
            if (row.setup == Setup::Normal || row.setup == Setup::LargeFirstFile)
                cases.push_back({system + row.name + "720FromB", image, Medium::Diskette720, 1,
                                 row.setup, boots});
        }
        cases.push_back(
            {system + "NormalPartition", image, Medium::Partition, 0x80, Setup::Normal, true});
    }
    struct SearchRow {
        const char* name;
        Setup setup;
        bool boots;
    } searchRows[] = {
        {"BehindOtherFiles", Setup::BehindOtherFiles, true},
        {"OnlyAlternative", Setup::OnlyAlternative, true},
        {"BothNames", Setup::BothNames, true},
        {"NoSignature", Setup::NoSignature, false},
    };
    for (const SearchRow& row : searchRows) {
        cases.push_back({std::string("Mswin40") + row.name + "1440", 4, Medium::Diskette1440, 0,
                         row.setup, row.boots});
        cases.push_back({std::string("Mswin40") + row.name + "720", 4, Medium::Diskette720, 0,
                         row.setup, row.boots});
    }
    return cases;
}

void PrintTo(const LoaderCase& c, std::ostream* os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Systems, LoaderBoot, testing::ValuesIn(LoaderCases()),
                         [](const testing::TestParamInfo<LoaderCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace wd::engine
