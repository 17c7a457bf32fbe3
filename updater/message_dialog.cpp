/*
 * Builds the updater's message box: ShowDialog turns a text, a kind and button bits into a
 * platform request and maps the pressed button back to a modal result, and ArrangeButtons computes
 * the pixel layout a window then applies. Both button maps walk kDialogButtons, which pairs each
 * bit with its result. ArrangeButtons reaches the window only through its label-height callback.
 */
#include "wd/updater/message_dialog.h"

#include <algorithm>

#include "wd/common/message_table.h"
#include "wd/platform/dialog.h"

namespace wd::updater {

namespace pf = wd::platform;

// The dialog's bits are the seam's, so a request carries them unchanged.
static_assert(mbYes == pf::DIALOG_YES && mbNo == pf::DIALOG_NO && mbOK == pf::DIALOG_OK &&
              mbCancel == pf::DIALOG_CANCEL && mbAbort == pf::DIALOG_ABORT &&
              mbRetry == pf::DIALOG_RETRY && mbIgnore == pf::DIALOG_IGNORE &&
              mbAll == pf::DIALOG_ALL);

namespace {

constexpr uint16_t kButtonBits =
    mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore | mbAll;

} // namespace

// A bit that no entry of kDialogButtons holds gives mrNone; ButtonOfResult likewise gives 0 for an
// unknown result.
uint16_t ResultOfButton(uint32_t bit) {
    for (const DialogButton& b : kDialogButtons)
        if (b.bit == bit)
            return b.result;
    return mrNone;
}

uint32_t ButtonOfResult(uint16_t result) {
    for (const DialogButton& b : kDialogButtons)
        if (b.result == result)
            return b.bit;
    return 0;
}

// Visible buttons go left to right from x = 10 with 10-pixel gaps, and the first of them is the
// default: two visible 90-wide buttons sit at 10 and 110 and leave x at 210.
DialogLayout ArrangeButtons(std::vector<RowButton> row, size_t okIndex,
                            const DialogGeometry& geometry,
                            const std::function<int(int width)>& labelHeight) {
    DialogLayout layout;
    int x = 10;
    for (size_t i = 0; i < row.size(); ++i) {
        if (!row[i].visible)
            continue;
        if (layout.defaultButton < 0)
            layout.defaultButton = static_cast<int>(i);
        row[i].left = x;
        x += row[i].width + 10;
    }
    if (layout.defaultButton < 0 && okIndex < row.size()) {
        layout.okShownInstead = true;
        row[okIndex].visible = true;
        row[okIndex].left = x;
        x += row[okIndex].width + 10;
    }
    // The row widens the window only once it needs more than labelLeft + 320, and then the width
    // is exactly x.
    layout.clientWidth = geometry.labelLeft + 320 < x ? x : geometry.labelLeft + 330;
    layout.labelWidth = layout.clientWidth - geometry.labelLeft - 10;
    const int okHeight = okIndex < row.size() ? row[okIndex].height : 0;
    layout.textHeight = labelHeight(layout.labelWidth);
    // The notice comes from the server: however long, the row stays on the screen.
    const int roomForText = geometry.maxClientHeight - okHeight - 20 - geometry.labelTop;
    // Measuring again at the narrower width lets the callback wrap the text beside the scroll bar;
    // the box is then clamped to the room left, but never below the picture.
    if (geometry.maxClientHeight > 0 && layout.textHeight > roomForText) {
        layout.textScrolls = true;
        labelHeight(layout.labelWidth - geometry.scrollBarWidth);
        layout.textHeight = std::max(roomForText, geometry.pictureHeight);
    }
    // Centres the row: x = 210 in a 400-wide window moves every button right by 95.
    const int shift = x < layout.clientWidth ? (layout.clientWidth - x) / 2 : 0;
    layout.buttonTop = std::max(geometry.labelTop + layout.textHeight + 10,
                                geometry.pictureTop + geometry.pictureHeight + 10);
    for (const RowButton& b : row)
        layout.buttonLeft.push_back(b.left + shift);
    layout.clientHeight = layout.buttonTop + okHeight + 10;
    return layout;
}

uint16_t ShowDialog(const std::string& text, uint8_t type, uint16_t buttons, int32_t help,
                    uint32_t timeoutMs) {
    pf::DialogRequest request;
    request.kind = static_cast<pf::DialogKind>(type);
    request.title = common::MsgText("Title");
    request.text = text;
    // The box the user sees: OK when no button was asked for, Help with a help context.
    request.buttons = (buttons & kButtonBits) ? (buttons & kButtonBits) : mbOK;
    if (help != 0)
        request.buttons |= pf::DIALOG_HELP;
    request.helpContext = help;
    request.timeoutMs = timeoutMs;
    // A timeout asks for OK as its answer.
    request.timeoutResult = timeoutMs ? pf::DIALOG_OK : 0;
    return ResultOfButton(pf::ShowDialog(request));
}

} // namespace wd::updater
