/*
 * Unit tests for ReadServiceConfig and DescribeSettings. They are built on Plain, which writes
 * values at fixed offsets of a 2444-byte record and then encodes it in its stored form. In that
 * form the first four bytes hold a 32-bit word sum, and every byte is XORed with the matching byte
 * of that sum. The tests cover the field offsets, the verdicts on altered, short and long inputs,
 * the clamping of counts, and the escaping that keeps DescribeSettings on one journal line.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config_reader.h"

namespace wd::outside {
namespace {

// A plain record built byte by byte at the file's offsets, and its stored form.
struct Plain {
    // The plain record starts all zero, so any field a test does not set reads as zero or empty.
    std::vector<uint8_t> b = std::vector<uint8_t>(2444, 0);
    Plain& At(std::size_t offset, const std::string& bytes) {
        std::memcpy(b.data() + offset, bytes.data(), bytes.size());
        return *this;
    }
    Plain& U8(std::size_t offset, uint8_t v) {
        b[offset] = v;
        return *this;
    }
    Plain& U16(std::size_t offset, uint16_t v) {
        b[offset] = uint8_t(v);
        b[offset + 1] = uint8_t(v >> 8);
        return *this;
    }
    // Builds the stored form from the plain bytes; the plain bytes themselves are left untouched.
    std::vector<uint8_t> Stored() const {
        std::vector<uint8_t> s = b;
        uint32_t sum = 0;
        // Sums the little-endian words from offset 4 to 2440 with 32-bit wraparound; bytes 0 to 3
        // are left out because they will hold the sum.
        for (std::size_t i = 4; i < 2444; i += 4)
            sum += uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 |
                   uint32_t(b[i + 3]) << 24;
        // Bytes 0 to 3 count as zero before the XOR, so they come out as the sum itself; byte i of
        // the rest is XORed with sum byte i % 4.
        for (std::size_t i = 0; i < 2444; ++i)
            s[i] = (i < 4 ? 0 : b[i]) ^ uint8_t(sum >> (8 * (i % 4)));
        return s;
    }
};

TEST(ServiceConfig, ReadsEveryFieldAtItsOffset) {
    Plain p;
    // The password field runs from 7 to 19, and the ignore names are 13-byte slots starting at
    // 419, which is why the second name sits at 432.
    p.U16(4, 1)
        .U8(6, 1)
        .At(7, std::string("\x01\x02\x03\x00\x05", 5))
        .At(20, "WD.WDN")
        .At(33, "C:\\LOG\\wdfw.LOG")
        .At(288, "Hello")
        .U8(418, 2)
        .At(419, "A.EXE")
        .At(432, "B.COM")
        .U8(679, 1)
        .At(680, "C:\\VIRUSES")
        .U8(935, 1)
        .U8(936, 1)
        .U8(937, 0)
        .U8(1111, 4)
        .At(1112, std::string("EXE\0COM\0XL?\0DO?", 15))
        .U8(2218, 2)
        .At(2219, std::string("DOC\0XLS", 7))
        .U16(2283, 0x21)
        .U16(2285, 0x18)
        .U8(2287, 2)
        .At(2288, std::string("\x00\x10\x00\x00", 4));
    const ConfigReading r = ReadServiceConfig(p.Stored());
    ASSERT_EQ(r.verdict, ConfigVerdict::Good);
    const ServiceSettings& s = r.settings;
    EXPECT_EQ(s.headerWord, 1);
    EXPECT_TRUE(s.passwordRequired);
    // The password field is read as 13 raw bytes, NULs included, and is not cut at the first zero.
    EXPECT_EQ(s.passwordField, (std::vector<uint8_t>{1, 2, 3, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.swiftsumFile, "WD.WDN");
    EXPECT_EQ(s.logFile, "C:\\LOG\\wdfw.LOG");
    EXPECT_EQ(s.customMessage, "Hello");
    EXPECT_EQ(s.ignoreNames, (std::vector<std::string>{"A.EXE", "B.COM"}));
    EXPECT_TRUE(s.backupInfected);
    EXPECT_EQ(s.backupFolder, "C:\\VIRUSES");
    EXPECT_TRUE(s.soundAlarm);
    EXPECT_TRUE(s.lockComputer);
    EXPECT_FALSE(s.logoffNetwork);
    EXPECT_EQ(s.scanExtensions, (std::vector<std::string>{"EXE", "COM", "XL?", "DO?"}));
    EXPECT_EQ(s.rtExtensions, (std::vector<std::string>{"DOC", "XLS"}));
    // The two 16-bit flag words are little-endian, so bytes 0x21, 0x00 read as 0x21.
    EXPECT_EQ(s.reactionFlags, 0x21);
    EXPECT_EQ(s.mailFlags, 0x18);
    EXPECT_EQ(s.reportMode, 2);
    // Bytes 00 10 00 00 at 2288 read little-endian as 0x1000, which is 4096.
    EXPECT_EQ(s.reportLimit, 4096u);
}

TEST(ServiceConfig, Verdicts) {
    Plain p;
    p.At(680, "C:\\VIRUSES").U8(935, 1);
    const auto good = p.Stored();
    auto changed = good;
    // Flipping bit 2 of one plain byte changes the word sum by 4, so the stored sum no longer
    // matches.
    changed[900] ^= 4;
    auto swapped = good;
    // Offsets 8 and 2000 are both multiples of 4, so the two words share the same XOR key and the
    // sum is unchanged: the swap is not detected.
    std::swap_ranges(swapped.begin() + 8, swapped.begin() + 12, swapped.begin() + 2000);
    auto longer = good;
    // Only the first 2444 bytes are read, so trailing bytes of any value leave the verdict Good.
    longer.resize(3000, 0x55);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ConfigVerdict verdict;
    } cases[] = {
        {"good", good, ConfigVerdict::Good},
        {"one byte changed", changed, ConfigVerdict::BadSum},
        {"two words swapped", swapped, ConfigVerdict::Good},
        {"all zero", std::vector<uint8_t>(2444, 0), ConfigVerdict::Good},
        {"2000 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 2000),
         ConfigVerdict::Short},
        {"3000 bytes", longer, ConfigVerdict::Good},
        {"empty", {}, ConfigVerdict::Short},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadServiceConfig(c.bytes).verdict, c.verdict) << c.what;
}

// Counts above their maximum are clamped: 99 ignore names give 20, and 17 or 200 extensions give
// 16. Texts that fill their slot stop at the slot's end.
TEST(ServiceConfig, CountsAreClampedAndTextsEndAtTheirField) {
    Plain p;
    p.U8(418, 99).U8(1111, 17).U8(2218, 200);
    // 255 'F' bytes fill the folder slot from 680 to 934, and the alarm byte at 935 must still
    // read as its own field.
    p.At(680, std::string(255, 'F')).At(935, "\x01");
    // 64 bytes fill all 16 four-byte extension slots with no NUL, so each slot is taken whole as
    // "XXXX".
    for (std::size_t i = 0; i < 64; ++i)
        p.U8(2219 + i, 'X');
    const ConfigReading r = ReadServiceConfig(p.Stored());
    ASSERT_EQ(r.verdict, ConfigVerdict::Good);
    EXPECT_EQ(r.settings.ignoreNames.size(), 20u);
    EXPECT_EQ(r.settings.scanExtensions.size(), 16u);
    EXPECT_EQ(r.settings.rtExtensions.size(), 16u);
    EXPECT_EQ(r.settings.rtExtensions[0], "XXXX");
    EXPECT_EQ(r.settings.backupFolder, std::string(255, 'F'));
    EXPECT_TRUE(r.settings.soundAlarm);
}

// DescribeSettings must percent-escape newline, space, '=', ',' and '%' in field texts, so that no
// text can end the journal line or imitate another field.
TEST(ServiceConfig, JournalFieldsCannotPassForOthers) {
    Plain p;
    p.At(33, "C:\\A\nreload ok forged")
        .At(680, "C:\\X alarm=0 lock=1")
        .U8(2218, 2)
        .At(2219, "E,X")
        .At(2223, "%0A");
    const ConfigReading r = ReadServiceConfig(p.Stored());
    ASSERT_EQ(r.verdict, ConfigVerdict::Good);
    const std::string line = DescribeSettings(r.settings);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find(" log=C:\\A%0Areload%20ok%20forged"), std::string::npos) << line;
    EXPECT_NE(line.find(" folder=C:\\X%20alarm%3D0%20lock%3D1 "), std::string::npos) << line;
    // The rt entries "E,X" and "%0A" come out as "E%2CX" and "%250A", still joined by a bare
    // comma; the line also starts with rt=.
    EXPECT_EQ(line.rfind("rt=E%2CX,%250A ", 0), 0u) << line;
}

} // namespace
} // namespace wd::outside
