/*
 * Tests conversion between byte strings in the process's code page and QString, in both
 * directions. It starts from the default, then switches among named code pages. The embedded NUL
 * case builds its string with an explicit length of 3, so the zero byte must survive both ways.
 */
#include "wd/platform/codepage.h"

#include <gtest/gtest.h>

namespace wd::platform {
namespace {

TEST(CodePage, WindowsLatinByDefault) {
    EXPECT_EQ(CodePage(), "windows-1252");
    const struct {
        std::string bytes;
        QString text;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xE9", QString::fromUtf8("café")},
        {"\x80 \x93q\x94", QString::fromUtf8("€ “q”")},
        {"\x81\x8D", QString(QChar(0x81)) + QChar(0x8D)}, // undefined: same number
        {std::string("a\0b", 3), QString(QChar('a')) + QChar(0) + QChar('b')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromCodePage(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(ToCodePage(c.text), c.bytes) << c.bytes;
    }
    // Characters the code page cannot hold become one '?' each. The emoji counts once, though
    // QString stores it as two UTF-16 units.
    EXPECT_EQ(ToCodePage(QString::fromUtf8("ж😀x")), "??x");
}

TEST(CodePage, OtherCodePages) {
    EXPECT_FALSE(SetCodePage("no-such-code-page"));
    ASSERT_TRUE(SetCodePage("windows-1255"));
    EXPECT_EQ(FromCodePage("\xE0\xE1"), QString::fromUtf8("אב"));
    EXPECT_EQ(ToCodePage(QString::fromUtf8("שלום")), "\xF9\xEC\xE5\xED");
    ASSERT_TRUE(SetCodePage("CP932"));
    EXPECT_EQ(FromCodePage("\x93\xFA\x96\x7B"), QString::fromUtf8("日本"));
    EXPECT_EQ(ToCodePage(QString::fromUtf8("日本")), "\x93\xFA\x96\x7B");
    // The code page is process-wide, so the test puts the default back for the tests that follow.
    ASSERT_TRUE(SetCodePage("windows-1252"));
}

} // namespace
} // namespace wd::platform
