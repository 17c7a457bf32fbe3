// String, character-set and bit routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "wd/common/bits.h"
#include "wd/common/strings.h"

namespace wd::common {
namespace {

// Checks the string helpers, character sets, number conversions, 255-character short strings,
// case-blind list search and bit routines. Each is fed fixed inputs and compared with expected
// outputs, mostly through case tables traced with SCOPED_TRACE.
TEST(CharRoutines, DeleteStripAndFilterWorkOnMembersOnly) {
    const CharSet quotes("\"'");
    std::string s = "\"C:\\Program Files\\b.exe\" '%1'";
    // DeleteChars edits the string in place, while StripChars returns a new string; both drop set
    // members, and FilterChars keeps only them.
    DeleteChars(s, quotes);
    EXPECT_EQ(s, "C:\\Program Files\\b.exe %1");
    EXPECT_EQ(StripChars("a:b:c", CharSet(":")), "abc");
    EXPECT_EQ(FilterChars("C:M*?x", CharSet(":*?")), ":*?");
    EXPECT_EQ(StripChars("", CharSet("a")), "");
    // Bytes above 127 are members like any other.
    EXPECT_EQ(FilterChars("a\xE9z\xFF", CharSet::Range(0x80, 0xFF)), "\xE9\xFF");
    // The explicit length is needed: built from a C string, both the text and the set would end at
    // the NUL.
    EXPECT_EQ(StripChars(std::string("a\0b", 3), CharSet(std::string("\0", 1))), "ab");
}

TEST(CharRoutines, LastCharAndCutLastChar) {
    // An empty string has no last character, so LastChar gives the NUL character.
    EXPECT_EQ(LastChar(""), '\0');
    EXPECT_EQ(LastChar("C:\\"), '\\');
    EXPECT_EQ(CutLastChar(""), "");
    EXPECT_EQ(CutLastChar("ab"), "a");
    std::string s = "x";
    DropLastChar(s);
    EXPECT_EQ(s, "");
    // Dropping from an empty string is allowed and leaves it empty.
    DropLastChar(s);
    EXPECT_EQ(s, "");
}

TEST(CharRoutines, TrimStrDropsEveryControlCharacterAndBlank) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {" \t a b \r\n", "a b"},
        {std::string("\0x\x1F", 3), "x"},
        {"\x21!", "\x21!"},
        {"\xA0x\xA0", "\xA0x\xA0"}, // 160 is not a control character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The cases show NUL, 0x1F, tab, CR, LF and blank trimmed from both ends, while 0x21 and
        // the byte 0xA0 stay and inner blanks are kept.
        EXPECT_EQ(TrimStr(c.in), c.out);
    }
}

TEST(CharRoutines, LeftStr) {
    EXPECT_EQ(LeftStr("abcdef", 3), "abc");
    EXPECT_EQ(LeftStr("ab", 5), "ab");
    EXPECT_EQ(LeftStr("ab", 0), "");
    // A negative count gives the empty string, as zero does.
    EXPECT_EQ(LeftStr("ab", -1), "");
}

TEST(CharRoutines, CasingTouchesAsciiLettersOnly) {
    // The neighbours of the letter ranges test the bounds. '@' and '[' sit just outside A to Z,
    // and '{' comes just after z. Bytes above 127 such as 0xE9 and 0xC9 stay as they are.
    EXPECT_EQ(UpCaseAscii("ab&z{\xE9"), "AB&Z{\xE9");
    EXPECT_EQ(LowCaseAscii("AZ@[\\\xC9"), "az@[\\\xC9");
    EXPECT_TRUE(SameTextAscii("Exit", "EXIT"));
    EXPECT_FALSE(SameTextAscii("\xE9", "\xC9"));
    EXPECT_FALSE(SameTextAscii("ab", "abc"));
}

TEST(Numbers, IntToStrW) {
    const struct {
        std::int32_t value;
        std::uint8_t width;
        const char* out;
    } cases[] = {
        {42, 5, "   42"},
        {123456, 3, "123456"},
        {-7, 0, "-7"},
        {-7, 4, "  -7"},
        {0, 1, "0"},
        {INT32_MIN, 0, "-2147483648"},
        {INT32_MAX, 12, "  2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The width pads with blanks on the left and never cuts: 123456 in width 3 keeps all six
        // digits. The sign counts toward the width, so -7 in width 4 is two blanks, then -7.
        EXPECT_EQ(IntToStrW(c.value, c.width), c.out) << int(c.width);
    }
}

TEST(Numbers, StrToIntValStopsAtTheFirstStrayCharacterAndDropsTheSign) {
    const struct {
        const char* in;
        std::int32_t out;
    } cases[] = {
        {"12", 12},
        {"-12", -12},
        {" 12 ", 12},
        {"-12x", 12},
        {"$1F", 31},
        {"$1f", 31},
        {"x", 0},
        {"", 0},
        {"+7", 7},
        {"-", 0},
        {"$", 0},
        {"-$10", -16},
        {"- 1", 0},
        {"\t5", 0},
        {"   -0", 0},
        {"5 6", 5},
        {"-5 ", 5},
        {"$G", 0},
        {"0012", 12},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The table shows that leading blanks are skipped but a tab is not, and that '$' starts
        // hex in either letter case. After a minus sign, any stray character makes the result
        // positive: '-12x' gives 12 and '-5 ' gives 5, while '-12' stays negative.
        EXPECT_EQ(StrToIntVal(c.in), c.out);
    }
}

// 4294967296 is 2 to the 32, whose low 32 bits are all zero, so wrapping gives 0; for the longer
// number only determinism is asked, two calls agreeing.
TEST(Numbers, StrToIntValWrapsBeyondThirtyTwoBits) {
    // No caller passes such a number; the result just must be defined.
    EXPECT_EQ(StrToIntVal("4294967296"), 0);
    EXPECT_EQ(StrToIntVal("99999999999999999999999999"), StrToIntVal("99999999999999999999999999"));
}

TEST(ShortStrings, ShortStrAndShortStrToZCutAt255) {
    std::string longText(300, 'a');
    // 300 characters are cut to 255; shorter texts pass through unchanged.
    EXPECT_EQ(ShortStr(longText).size(), 255u);
    EXPECT_EQ(ShortStr("abc"), "abc");
    const char* z = ShortStrToZ(longText);
    EXPECT_EQ(std::string(z).size(), 255u);
    std::string shortText = "C:\\X";
    EXPECT_STREQ(ShortStrToZ(shortText), "C:\\X");
}

TEST(Lists, InStringsIgnoresAsciiCase) {
    const std::vector<std::string> list = {"COM", "EXE"};
    EXPECT_TRUE(InStrings(list, "exe"));
    EXPECT_TRUE(InStrings(list, "Com"));
    EXPECT_FALSE(InStrings(list, "ex"));
    EXPECT_FALSE(InStrings({}, ""));
    // An empty list matches nothing, not even the empty string, while a list holding the empty
    // string matches it.
    EXPECT_TRUE(InStrings({""}, ""));
}

TEST(Bits, SameBytes) {
    const unsigned char a[] = {1, 2, 3, 4};
    const unsigned char b[] = {1, 2, 9, 4};
    EXPECT_TRUE(SameBytes(a, b, 2));
    EXPECT_FALSE(SameBytes(a, b, 3));
    EXPECT_TRUE(SameBytes(a, a, 4));
    // Count 0 looks at nothing, not even the pointers.
    EXPECT_TRUE(SameBytes(nullptr, b, 0));
}

TEST(Bits, BitIsSetTakesTheBitNumberModulo32) {
    EXPECT_TRUE(BitIsSet(0x1, 0));
    // Bit 32 is read as 32 mod 32 = 0, and bit 255 as 255 mod 32 = 31.
    EXPECT_TRUE(BitIsSet(0x1, 32));
    EXPECT_TRUE(BitIsSet(0x80000000u, 31));
    EXPECT_TRUE(BitIsSet(0x80000000u, 255));
    EXPECT_FALSE(BitIsSet(0x2, 0));
}

TEST(Bits, SetBitsAndCountBits) {
    std::uint32_t v = 0x0F;
    SetBits(v, 0x30, true);
    EXPECT_EQ(v, 0x3Fu);
    SetBits(v, 0x05, false);
    // 0x0F | 0x30 = 0x3F; clearing 0x05 from 0x3F leaves 0x3A.
    EXPECT_EQ(v, 0x3Au);
    EXPECT_EQ(CountBits(0), 0);
    // 0x8004 | 0x200 = 0x8204, with bits 2, 9 and 15 set: three.
    EXPECT_EQ(CountBits(0x8004 | 0x200), 3);
    EXPECT_EQ(CountBits(0xFFFF), 16);
}

} // namespace
} // namespace wd::common
