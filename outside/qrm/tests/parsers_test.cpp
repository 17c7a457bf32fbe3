// The parsers of the stand-in's outside data: the drive map and the memory image.
#include <gtest/gtest.h>

#include <cstring>

#include "drive_map.h"
#include "memory_image.h"

namespace wd::outside::qrm {
namespace {

TEST(DriveMapParser, GoodMaps) {
    DriveMap map;
    std::string error;
    // Lines starting with # or ; and blank lines are skipped, and CRLF is accepted. The path takes
    // the rest of the line, so an inner space stays while trailing spaces go. Drives may be
    // decimal or 0x hex, and geometry= and start= come between the access field and the path.
    ASSERT_TRUE(ParseDriveMap("# drives\n"
                              "; more words\n"
                              "\n"
                              "0 rw a.img\r\n"
                              "  1   ro   /images/b drive.img  \n"
                              "0x80 ro geometry=615/4/17 hd.img\n"
                              "2 rw start=63 geometry=1/1/1 hd.img\n"
                              "255 ro /dev/sdz\n",
                              &map, &error))
        << error;
    ASSERT_EQ(map.drives.size(), 5u);
    // Drives 0x80 and 2 share hd.img; a path may repeat, and only drive numbers must be unique.
    struct Expect {
        uint32_t drive;
        bool writable;
        uint32_t c, h, s;
        uint64_t start;
        const char* path;
    } expected[] = {
        {0, true, 0, 0, 0, 0, "a.img"},         {1, false, 0, 0, 0, 0, "/images/b drive.img"},
        {0x80, false, 615, 4, 17, 0, "hd.img"}, {2, true, 1, 1, 1, 63, "hd.img"},
        {255, false, 0, 0, 0, 0, "/dev/sdz"},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const DriveEntry& d = map.drives[i];
        const Expect& e = expected[i];
        EXPECT_EQ(d.drive, e.drive);
        EXPECT_EQ(d.writable, e.writable);
        EXPECT_EQ(d.geometry.cylinders, e.c);
        EXPECT_EQ(d.geometry.heads, e.h);
        EXPECT_EQ(d.geometry.sectors, e.s);
        EXPECT_EQ(d.start, e.start);
        EXPECT_EQ(d.path, e.path);
    }
    // Find looks up by drive number, so 0x80 matches the third entry; an unmapped drive gives
    // nullptr.
    EXPECT_EQ(map.Find(0x80), &map.drives[2]);
    EXPECT_EQ(map.Find(3), nullptr);
    // An empty text is a valid map, and it replaces the earlier entries.
    ASSERT_TRUE(ParseDriveMap("", &map, &error));
    EXPECT_TRUE(map.drives.empty());
}

TEST(DriveMapParser, BadMapsSayWhichLineAndWhy) {
    // A drive must be 0 to 255, and "0x" alone is refused. "0\n" fails on access before the path,
    // so fields are checked in order. Geometry needs exactly three parts, and a cylinder count of
    // 0 or 1025 or a sector count of 64 is refused. Start must fit in 32 bits, so 2^32 fails. A
    // comment-only text over 64 KiB is still refused.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"256 rw a.img\n", "line 1: the drive is not a number"},
        {"x rw a.img\n", "line 1: the drive is not a number"},
        {"0x rw a.img\n", "line 1: the drive is not a number"},
        {"-1 rw a.img\n", "line 1: the drive is not a number"},
        {"0 rw a.img\n# c\n0 ro b.img\n", "line 3: drive 0 is mapped twice"},
        {"0 wr a.img\n", "line 1: access must be"},
        {"0 rw\n", "line 1: no image path"},
        {"0\n", "line 1: access must be"},
        {"0 rw geometry=0/2/18 a.img\n", "line 1: geometry must be"},
        {"0 rw geometry=80/2/64 a.img\n", "line 1: geometry must be"},
        {"0 rw geometry=1025/2/18 a.img\n", "line 1: geometry must be"},
        {"0 rw geometry=80/2 a.img\n", "line 1: geometry must be"},
        {"0 rw geometry=80/2/18/1 a.img\n", "line 1: geometry must be"},
        {"0 rw start=x a.img\n", "line 1: start must be"},
        {"0 rw start=4294967296 a.img\n", "line 1: start must be"},
        {"0 rw geometry=80/2/18\n", "line 1: no image path"},
        {std::string("0 rw a\0.img\n", 12), "NUL"},
        {std::string(70000, '#'), "larger than 64 KiB"},
    };
    for (const auto& c : cases) {
        DriveMap map;
        // The map is seeded with one entry so the size check below shows that a failed parse
        // leaves the map unchanged.
        map.drives.push_back({});
        std::string error;
        EXPECT_FALSE(ParseDriveMap(c.text, &map, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(map.drives.size(), 1u) << "a failed parse leaves the map alone";
    }
}

TEST(DriveMapParser, DisketteGeometries) {
    struct Case {
        uint64_t size;
        uint32_t c, h, s;
    } cases[] = {{163840, 40, 1, 8},   {368640, 40, 2, 9},   {737280, 80, 2, 9},
                 {1228800, 80, 2, 15}, {1474560, 80, 2, 18}, {2949120, 80, 2, 36}};
    for (const auto& c : cases) {
        Geometry g;
        ASSERT_TRUE(DisketteGeometry(c.size, &g)) << c.size;
        // Each size is cylinders*heads*sectors*512, for example 80*2*18*512 = 1474560; a size one
        // byte off, or 0, matches no format.
        EXPECT_EQ(g.cylinders * g.heads * g.sectors * 512ull, c.size);
        EXPECT_EQ(g.cylinders, c.c);
        EXPECT_EQ(g.heads, c.h);
        EXPECT_EQ(g.sectors, c.s);
    }
    Geometry g;
    EXPECT_FALSE(DisketteGeometry(1474561, &g));
    EXPECT_FALSE(DisketteGeometry(0, &g));
}

// Builds a 16-byte trailer: the 8 magic bytes, then segment and offset as little-endian words,
// then a 4-byte little-endian reserved value.
std::vector<uint8_t> Trailer(uint16_t seg, uint16_t off, uint32_t reserved = 0) {
    std::vector<uint8_t> t(kMemoryTrailerMagic, kMemoryTrailerMagic + 8);
    for (uint32_t v : {uint32_t{seg}, uint32_t{off}})
        t.insert(t.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    for (int i = 0; i < 4; ++i)
        t.push_back(static_cast<uint8_t>(reserved >> (8 * i)));
    return t;
}

TEST(MemoryImageParser, SizesTrailersAndTheirLimits) {
    auto image = [](size_t memory, std::vector<uint8_t> trailer = {}) {
        std::vector<uint8_t> bytes(memory, 0);
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
        return bytes;
    };
    // The memory part must be 0x500 to 0x100000 bytes and a multiple of 16. The trailer is set
    // aside first, so 0x4F0 bytes plus a trailer still fails. The word before seg:off must lie
    // inside the image: 4F:10 is 0x500, which ends it exactly, while 50:01, 0:1 and FFFF:FFFF fall
    // outside. A nonzero reserved value is refused.
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        const char* message;
    } cases[] = {
        {image(0x100000), true, ""},
        {image(0xA0000), true, ""},
        {image(0x500), true, ""},
        {image(0x100000, Trailer(0x70, 0x26)), true, ""},
        {image(0x500, Trailer(0x4F, 0x10)), true, ""}, // the list's word ends the image
        {image(0x4F0), false, "1280 bytes"},
        {image(0x100010), false, "1 MiB"},
        {image(0xA0008), false, "paragraphs"},
        {image(0), false, "1280 bytes"},
        {image(0x500, Trailer(0x50, 0x01)), false, "outside the image"},
        {image(0x500, Trailer(0, 1)), false, "outside the image"},
        {image(0x500, Trailer(0xFFFF, 0xFFFF)), false, "outside the image"},
        {image(0x500, Trailer(0x70, 0x26, 1)), false, "reserved"},
        {image(0x4F0, Trailer(0x40, 0x10)), false, "1280 bytes"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        MemoryImage parsed;
        std::string error;
        EXPECT_EQ(ParseMemoryImage(c.bytes.data(), c.bytes.size(), &parsed, &error), c.ok)
            << i << ": " << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.message), std::string::npos) << i << ": " << error;
        }
    }
    std::vector<uint8_t> with = image(0x1000, Trailer(0x70, 0x26));
    MemoryImage parsed;
    std::string error;
    ASSERT_TRUE(ParseMemoryImage(with.data(), with.size(), &parsed, &error));
    // The 16 trailer bytes are not part of memory: 0x1010 bytes in gives 0x1000 bytes of memory.
    EXPECT_EQ(parsed.memory.size(), 0x1000u);
    EXPECT_TRUE(parsed.hasListOfLists);
    EXPECT_EQ(parsed.listSegment, 0x70);
    EXPECT_EQ(parsed.listOffset, 0x26);
}

} // namespace
} // namespace wd::outside::qrm
