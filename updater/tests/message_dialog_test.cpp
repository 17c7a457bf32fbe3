// The message dialog's rules without its window: the row layout and the answers through
// the dialog seam.
#include <gtest/gtest.h>

#include "wd/common/message_table.h"
#include "wd/platform/dialog.h"
#include "wd/updater/message_dialog.h"

namespace {

using namespace wd::updater;
namespace pf = wd::platform;

// The row index that ArrangeButtons is given for OK. In Row, index 1 is OK, as the lefts of the
// no-button case show.
constexpr size_t kOk = 1;

// One entry per kDialogButtons, shown when its bit is set, then a Help entry that is never shown.
std::vector<RowButton> Row(uint16_t buttons) {
    std::vector<RowButton> row;
    for (const DialogButton& b : kDialogButtons)
        row.push_back({(buttons & b.bit) != 0});
    row.push_back({}); // Help
    return row;
}

TEST(ArrangeButtons, PixelRules) {
    const struct {
        const char* name;
        uint16_t buttons;
        int labelHeight;
        int width, height, buttonTop, defaultButton;
        std::vector<std::pair<size_t, int>> lefts; // row index, left
    } cases[] = {
        // Two buttons of 90 on a one-line text: 388 wide, centred, 78 from the top.
        {"OK and Cancel", mbOK | mbCancel, 13, 388, 113, 78, 1, {{1, 99}, {3, 199}}},
        {"no button shows OK", 0, 13, 388, 113, 78, -1, {{1, 149}}},
        {"Yes comes before OK", mbOK | mbYes, 13, 388, 113, 78, 0, {{0, 99}, {1, 199}}},
        // Eight buttons are wider than the text's minimum: the row sets the width.
        {"every button", 0xFF, 13, 810, 113, 78, 0, {{0, 10}, {7, 710}}},
        {"a tall text pushes the row down", mbOK, 100, 388, 165, 130, 1, {{1, 149}}},
    };
    // The label callback gets the client width less 58 and 10. With eight buttons, 10 + 8 × 90 + 7
    // × 10 + 10 = 810 sets the width, and lefts step by 100. The default is the first shown
    // button, or -1 when OK is shown instead. A 100-high text gives 100 + 65 = 165, with the row
    // at 165 - 35 = 130.
    for (const auto& c : cases) {
        const DialogLayout layout =
            ArrangeButtons(Row(c.buttons), kOk, DialogGeometry{}, [&](int width) {
                EXPECT_EQ(width, c.width - 58 - 10) << c.name;
                return c.labelHeight;
            });
        EXPECT_EQ(layout.clientWidth, c.width) << c.name;
        EXPECT_EQ(layout.clientHeight, c.height) << c.name;
        EXPECT_EQ(layout.buttonTop, c.buttonTop) << c.name;
        EXPECT_EQ(layout.defaultButton, c.defaultButton) << c.name;
        EXPECT_EQ(layout.okShownInstead, c.buttons == 0) << c.name;
        for (const auto& [index, left] : c.lefts)
            EXPECT_EQ(layout.buttonLeft[index], left) << c.name << " button " << index;
    }
}

TEST(ArrangeButtons, ATextTallerThanTheScreenAllowsScrolls) {
    DialogGeometry geometry;
    geometry.maxClientHeight = 500;
    geometry.scrollBarWidth = 16;
    // The text may be 500 - 25 - 20 - 20 = 435 high: 435 fits, while 436 and 4400 scroll.
    for (const int textHeight : {435, 436, 4400}) {
        std::vector<int> widths;
        const DialogLayout layout =
            ArrangeButtons(Row(mbOK | mbCancel), kOk, geometry, [&](int width) {
                widths.push_back(width);
                return textHeight;
            });
        const bool scrolls = textHeight > 500 - 25 - 20 - 20;
        EXPECT_EQ(layout.textScrolls, scrolls) << textHeight;
        // When the text scrolls it is measured a second time, 16 narrower for the scroll bar (320
        // then 304). Its height is capped at 435 and the client at 500.
        EXPECT_EQ(widths, (scrolls ? std::vector<int>{320, 304} : std::vector<int>{320}))
            << textHeight;
        EXPECT_EQ(layout.textHeight, scrolls ? 435 : textHeight) << textHeight;
        EXPECT_EQ(layout.clientHeight, scrolls ? 500 : textHeight + 20 + 10 + 25 + 10)
            << textHeight;
        EXPECT_EQ(layout.buttonTop, layout.clientHeight - 35) << textHeight;
    }
}

TEST(ShowDialog, AsksTheSeamAndAnswersWithTheResult) {
    wd::common::MessageTable =
        wd::common::ParseMessageTable("Title               Automatic Update\n");
    std::vector<pf::DialogRequest> seen;
    uint32_t answer = 0;
    // The presenter records each request and answers with whatever answer holds at the time. The
    // previous presenter is restored at the end.
    auto previous = pf::SetDialogPresenter([&](const pf::DialogRequest& r) {
        seen.push_back(r);
        return answer;
    });
    const struct {
        uint16_t buttons;
        uint32_t answer;
        uint16_t result;
        uint32_t shown;
    } cases[] = {
        {mbOK | mbCancel, pf::DIALOG_CANCEL, mrCancel, mbOK | mbCancel},
        {mbOK | mbCancel, pf::DIALOG_OK, mrOk, mbOK | mbCancel},
        {mbYes | mbNo, pf::DIALOG_NO, mrNo, mbYes | mbNo},
        {mbAll | mbAbort, pf::DIALOG_ABORT, mrAbort, mbAll | mbAbort},
        {0, pf::DIALOG_OK, mrOk, mbOK},
        {mbOK, 0, mrNone, mbOK},
    };
    // No buttons reach the presenter as mbOK, an answer of 0 maps to mrNone, and without a
    // time-out timeoutMs stays 0.
    for (const auto& c : cases) {
        answer = c.answer;
        seen.clear();
        EXPECT_EQ(ShowDialog("Text", dtInformation, c.buttons, 0), c.result);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].buttons, c.shown);
        EXPECT_EQ(seen[0].title, "Automatic Update");
        EXPECT_EQ(seen[0].kind, pf::DIALOG_INFORMATION);
        EXPECT_EQ(seen[0].timeoutMs, 0u);
    }
    // A time-out answers OK, as the updater's own consent.
    seen.clear();
    // A help context of 7 adds DIALOG_HELP to the buttons shown, and the 200 ms time-out answers
    // DIALOG_OK.
    ShowDialog("Text", dtWarning, mbOK | mbCancel, 7, 200);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].timeoutMs, 200u);
    EXPECT_EQ(seen[0].timeoutResult, pf::DIALOG_OK);
    EXPECT_EQ(seen[0].helpContext, 7);
    EXPECT_EQ(seen[0].buttons, mbOK | mbCancel | pf::DIALOG_HELP);
    pf::SetDialogPresenter(previous);
    wd::common::FreeMessageTable();
}

} // namespace
