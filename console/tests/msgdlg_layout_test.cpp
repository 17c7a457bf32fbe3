/*
 * Checks LayOutMsgDlg, which turns a box's kind, button bits, icon size and measured label size
 * into positions. It gives the label and icon rectangles, the top of the button row, the outer
 * window size, the row's right end and each shown button's left edge in row order. Each Expected
 * row pairs one set of inputs with all these outputs, compared field by field. Separate tests
 * cover where the icon goes and how MsgButtonCount counts bits.
 */
#include <gtest/gtest.h>

#include "wd/console/msgdlg_layout.h"

namespace wd::console {
namespace {

struct Expected {
    const char* what;
    uint8_t kind;
    uint16_t buttons;
    int labelWidth, labelHeight;
    MsgRect label;
    int buttonTop, width, height, rowRight;
    std::vector<std::pair<uint16_t, int>> lefts;
};

TEST(MsgDlgLayout, RowsAndSizes) {
    // In these rows the button row starts 12 pixels below the lower of icon and label: icon bottom
    // 10 + 32 = 42 gives 54, and label bottom 10 + 80 = 90 gives 102. The height is always the row
    // top plus 60, and lefts step by 82, a 75-wide button plus 7.
    const Expected cases[] = {
        {"confirmation, yes + no, 200-pixel line",
         mkConfirmation,
         mbYes | mbNo,
         200,
         13,
         {64, 10, 200, 13},
         54,
         294,
         114,
         229,
         {{mbYes, 65}, {mbNo, 147}}},
        {"one OK under a short text",
         mkInformation,
         mbOk,
         18,
         13,
         {64, 10, 18, 13},
         54,
         92,
         114,
         87,
         {{mbOk, 5}}},
        {"plain kind keeps the picture's design rectangle",
         mkPlain,
         mbOk,
         60,
         13,
         {20, 20, 60, 13},
         93,
         92,
         153,
         87,
         {{mbOk, 5}}},
        {"wrapped text 500 wide, three lines",
         mkError,
         mbRetry | mbIgnore | mbHelp,
         500,
         39,
         {64, 10, 500, 39},
         61,
         594,
         121,
         297 + 82 + 41,
         {{mbRetry, 420 - 246}, {mbIgnore, 420 - 164}, {mbHelp, 420 - 82}}},
        // The row order holds whatever the bits: Yes, No, Cancel and then Help.
        {"yes + no + cancel + help",
         mkConfirmation,
         mbHelp | mbCancel | mbNo | mbYes,
         100,
         13,
         {64, 10, 100, 13},
         54,
         368,
         114,
         2 * 82 + 184,
         {{mbYes, 20}, {mbNo, 102}, {mbCancel, 184}, {mbHelp, 266}}},
        {"tall text pushes the row down",
         mkWarning,
         mbAbort,
         120,
         80,
         {64, 10, 120, 80},
         102,
         214,
         162,
         107 + 41,
         {{mbAbort, 148 - 82}}},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.what);
        const MsgDlgLayout l = LayOutMsgDlg(c.kind, c.buttons, 32, 32, c.labelWidth, c.labelHeight);
        EXPECT_EQ(l.label, c.label);
        EXPECT_EQ(l.buttonTop, c.buttonTop);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
        EXPECT_EQ(l.rowRight, c.rowRight);
        ASSERT_EQ(l.buttons.size(), c.lefts.size());
        for (std::size_t i = 0; i < c.lefts.size(); ++i) {
            EXPECT_EQ(l.buttons[i].bit, c.lefts[i].first) << i;
            EXPECT_EQ(l.buttons[i].left, c.lefts[i].second) << i;
        }
        // The last button ends 7 pixels before R.
        EXPECT_EQ(l.buttons.back().left + kMsgButtonWidth + 7, l.rowRight);
    }
}

TEST(MsgDlgLayout, IconPlacement) {
    const MsgDlgLayout shown = LayOutMsgDlg(mkError, mbOk, 32, 32, 10, 13);
    EXPECT_TRUE(shown.iconShown);
    EXPECT_EQ(shown.icon, (MsgRect{10, 10, 32, 32}));
    const MsgDlgLayout plain = LayOutMsgDlg(mkPlain, mbOk, 32, 32, 10, 13);
    EXPECT_FALSE(plain.iconShown);
    // A hidden icon keeps its design rectangle; its bottom, 32 + 49 = 81, is what puts the plain
    // row top at 93.
    EXPECT_EQ(plain.icon, (MsgRect{100, 32, 21, 49}));
}

TEST(MsgDlgLayout, ButtonCountIgnoresUnknownBits) {
    // The unknown 0x8000 bit adds no button, and the full mask counts all ten.
    EXPECT_EQ(MsgButtonCount(mbYes | mbNo | 0x8000), 2);
    EXPECT_EQ(MsgButtonCount(kMsgButtonMask), 10);
}

} // namespace
} // namespace wd::console
