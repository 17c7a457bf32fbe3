// Sector requests 142 and 143 on the disk images of the drive map named by WD_DISK_MAP.
#include <cstdlib>
#include <cstring>

#include "disk_images.h"
#include "request_support.h"
#include "test_env.h"

namespace wd::outside::qrm::test {
namespace {

namespace fs = std::filesystem;
using namespace wd::engine;
using wd::test::ReadFile;
using wd::test::WriteFile;

using Sector = std::array<uint8_t, 512>;

using wd::test::MakeFatDiskette;

class DiskRequests : public EngineTest {
protected:
    void UseMap(const std::string& text) {
        WriteFile(dir / "drives.map", text);
        setenv("WD_DISK_MAP", (dir / "drives.map").c_str(), 1);
    }
    Request SectorIo(intptr_t drive, Sector& s, intptr_t write) {
        Request r(REQ_SECTOR_IO, drive, Ptr(s.data()), write);
        r.Send();
        return r;
    }
    // AH, AL, cylinder, head, sector, drive as a BIOS disk call takes them.
    Request Bios(uint8_t ah, uint8_t al, uint32_t c, uint8_t h, uint8_t s, uint8_t dl,
                 void* buffer) {
        uint32_t cx = (c & 0xFF) << 8 | ((c >> 2) & 0xC0) | s;
        Request r(REQ_BIOS_DISK, h << 8 | dl, cx, Ptr(buffer), ah << 8 | al);
        r.Send();
        return r;
    }
    static std::string Bytes(const Sector& s) { return std::string(s.begin(), s.end()); }
};

TEST_F(DiskRequests, SectorRoundTripOnAFatDiskette) {
    fs::path image = MakeFatDiskette(dir / "a.img");
    if (image.empty())
        WD_SKIP_FOR_MISSING_TOOL() << "mkfs.fat (dosfstools) is not installed";
    UseMap("# test diskette\n0 rw a.img\n");
    std::string original = ReadFile(image);
    ASSERT_EQ(original.size(), 1474560u);

    Sector boot{};
    ASSERT_EQ(SectorIo(0, boot, 0).Error, 0);
    EXPECT_EQ(Bytes(boot), original.substr(0, 512));
    Sector viaBios{};
    Request r = Bios(0x02, 1, 0, 0, 1, 0, viaBios.data());
    EXPECT_EQ(r.Error, 0);
    EXPECT_EQ(r.P4, 0x0001); // AH 0, one sector
    EXPECT_EQ(viaBios, boot);

    // Stamp the boot sector through 142, read it back through 143.
    boot[508] = 0x34;
    boot[509] = 0x12;
    ASSERT_EQ(SectorIo(0, boot, 1).Error, 0);
    ASSERT_EQ(Bios(0x02, 1, 0, 0, 1, 0, viaBios.data()).Error, 0);
    EXPECT_EQ(viaBios, boot);

    // Two sectors written at cylinder 1, head 1, sector 5 (image sector 58) and read back.
    std::array<uint8_t, 1024> two{}, back{};
    for (size_t i = 0; i < two.size(); ++i)
        two[i] = static_cast<uint8_t>(i * 7);
    r = Bios(0x03, 2, 1, 1, 5, 0, two.data());
    EXPECT_EQ(r.Error, 0);
    EXPECT_EQ(r.P4, 0x0002);
    ASSERT_EQ(Bios(0x02, 2, 1, 1, 5, 0, back.data()).Error, 0);
    EXPECT_EQ(back, two);
    std::string after = ReadFile(image);
    EXPECT_EQ(after.substr(58 * 512, 1024), std::string(two.begin(), two.end()));
    EXPECT_EQ(after.substr(512, 58 * 512 - 512), original.substr(512, 58 * 512 - 512));

    // The parameters of a 1.44 MB drive: 80 cylinders, 2 heads, 18 sectors, type 4.
    r = Bios(0x08, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(r.Error, 0);
    EXPECT_EQ(r.P2, 0x4F12);
    EXPECT_EQ(r.P1 & 0xFF00, 0x0100);
    EXPECT_EQ(r.P3, 4);
}

TEST_F(DiskRequests, DrivesThatCannotBeUsed) {
    WriteFile(dir / "floppy.img", std::string(737280, '\xF6'));
    WriteFile(dir / "hd.img", std::string(64 * 512, '\0'));
    fs::create_directory(dir / "folder");
    UseMap("0 ro floppy.img\n1 rw missing.img\n0x80 rw hd.img\n3 rw folder\n");
    Sector s{};
    struct Case {
        intptr_t drive;
        intptr_t write;
        int32_t error;
    } cases[] = {
        {0, 0, 0},    {0, 1, 5}, // read-only diskette
        {1, 0, 21},              // its image is missing: no diskette in the drive
        {2, 0, 21},   {0x81, 0, 21}, {-1, 0, 21}, {0x180, 0, 21}, // not mapped
        {3, 0, 5},                                                // a folder is no disk
        {0x80, 0, 0}, {0x80, 2, 87},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.drive) + "/" + std::to_string(c.write));
        EXPECT_EQ(SectorIo(c.drive, s, c.write).Error, c.error);
    }
    Request noBuffer(REQ_SECTOR_IO, 0, 0, 0);
    noBuffer.Send();
    EXPECT_EQ(noBuffer.Error, 998);
    EXPECT_EQ(ReadFile(dir / "floppy.img"), std::string(737280, '\xF6'));

    unsetenv("WD_DISK_MAP");
    EXPECT_EQ(SectorIo(0, s, 0).Error, 21);
}

TEST_F(DiskRequests, BiosCallsAndTheirStatus) {
    std::string disk(368640, '\0'); // 360 KB: 40 cylinders, 2 heads, 9 sectors
    for (size_t i = 0; i < disk.size(); i += 512)
        disk[i] = static_cast<char>(i / 512);
    WriteFile(dir / "d.img", disk);
    UseMap("0 ro d.img\n");
    std::array<uint8_t, 512 * 3> buffer{};
    struct Case {
        uint8_t ah, al;
        uint32_t c;
        uint8_t h, s, dl;
        int32_t error;
        intptr_t ax;     // P4 afterwards
        int firstSector; // image sector found at the start of the buffer, -1: none
    } cases[] = {
        {0x02, 1, 0, 0, 1, 0, 0, 0x0001, 0},
        {0x02, 3, 1, 1, 9, 0, 0, 0x0003, 35}, // (1*2+1)*9+8; runs on to the next track
        {0x02, 1, 39, 1, 9, 0, 0, 0x0001, 719},
        {0x02, 2, 39, 1, 9, 0, 27, 0x0400, -1}, // past the end
        {0x02, 1, 40, 0, 1, 0, 27, 0x0400, -1}, // no such cylinder
        {0x02, 1, 0, 2, 1, 0, 27, 0x0400, -1},  // no such head
        {0x02, 1, 0, 0, 0, 0, 27, 0x0400, -1},  // sectors count from 1
        {0x02, 1, 0, 0, 10, 0, 27, 0x0400, -1},
        {0x02, 0, 0, 0, 1, 0, 27, 0x0400, -1}, // no sectors
        {0x03, 1, 0, 0, 1, 0, 19, 0x0300, -1}, // write-protected
        {0x04, 2, 0, 0, 1, 0, 0, 0x0002, -1},  // verify
        {0x00, 0, 0, 0, 0, 0, 0, 0x0000, -1},  // reset
        {0x02, 1, 0, 0, 1, 1, 21, 0x8000, -1}, // drive 1 not mapped
        {0x02, 1, 0, 0, 1, 2, 21, 0x8000, -1}, // 2 is no BIOS drive
        {0x15, 0, 0, 0, 0, 0, 1, 0x0100, -1},  // unknown function
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ah) + " " + std::to_string(c.c) + "/" + std::to_string(c.h) +
                     "/" + std::to_string(c.s) + " dl " + std::to_string(c.dl));
        buffer.fill(0xEE);
        Request r = Bios(c.ah, c.al, c.c, c.h, c.s, c.dl, buffer.data());
        EXPECT_EQ(r.Error, c.error);
        EXPECT_EQ(r.P4, c.ax);
        if (c.firstSector >= 0) {
            EXPECT_EQ(buffer[0], static_cast<uint8_t>(c.firstSector));
            if (c.al > 1) {
                EXPECT_EQ(buffer[512], static_cast<uint8_t>(c.firstSector + 1));
            }
        }
    }
    Request nullBuffer = Bios(0x02, 1, 0, 0, 1, 0, nullptr);
    EXPECT_EQ(nullBuffer.Error, 998);
}

TEST_F(DiskRequests, HardDiskAndPartitionDrives) {
    // A 2 MiB disk: master boot record at sector 0, a partition from sector 63.
    std::string disk(2 * 1024 * 1024, '\0');
    disk[0] = 'M';
    disk[63 * 512] = 'P';
    WriteFile(dir / "hd.img", disk);
    UseMap("0x80 rw geometry=4/16/63 hd.img\n2 rw start=63 " + (dir / "hd.img").string() + "\n");
    Sector s{};
    ASSERT_EQ(SectorIo(0x80, s, 0).Error, 0);
    EXPECT_EQ(s[0], 'M');
    ASSERT_EQ(SectorIo(2, s, 0).Error, 0);
    EXPECT_EQ(s[0], 'P');
    s[1] = 'Q';
    ASSERT_EQ(SectorIo(2, s, 1).Error, 0);
    EXPECT_EQ(ReadFile(dir / "hd.img").substr(63 * 512, 2), "PQ");

    // BIOS view of the hard disk: cylinder 0, head 1, sector 1 is the partition's start.
    Sector b{};
    Request r = Bios(0x02, 1, 0, 1, 1, 0x80, b.data());
    EXPECT_EQ(r.Error, 0);
    EXPECT_EQ(b[0], 'P');
    r = Bios(0x08, 0, 0, 0, 0, 0x80, nullptr);
    EXPECT_EQ(r.P2, 0x033F); // last cylinder 3, 63 sectors
    EXPECT_EQ(r.P1 >> 8, 15);
}

TEST_F(DiskRequests, DamagedMapLeavesEveryDriveNotReady) {
    WriteFile(dir / "a.img", std::string(1474560, '\0'));
    UseMap("0 rw a.img\n0 ro a.img\n"); // drive 0 twice
    Sector s{};
    EXPECT_EQ(SectorIo(0, s, 0).Error, 21);
    UseMap("0 rw a.img\n");
    EXPECT_EQ(SectorIo(0, s, 0).Error, 0);
}

} // namespace
} // namespace wd::outside::qrm::test
