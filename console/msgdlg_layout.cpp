/*
 * Computes the geometry of a message dialog from its kind, its button set and the measured sizes
 * of the icon and label. The button row is centred, and buttons are placed in kMsgButtonOrder
 * order.
 */
#include "wd/console/msgdlg_layout.h"

#include <algorithm>
#include <bit>

namespace wd::console {

int MsgButtonCount(uint16_t buttons) {
    return std::popcount(unsigned(buttons & kMsgButtonMask));
}

MsgDlgLayout LayOutMsgDlg(uint8_t kind, uint16_t buttons, int iconWidth, int iconHeight,
                          int labelWidth, int labelHeight) {
    MsgDlgLayout l;
    const int n = MsgButtonCount(buttons);
    // With an icon, the label starts two icon widths from the left; without one, the icon keeps
    // its design rectangle and the label starts at 20,20.
    l.iconShown = kind < mkPlain;
    if (l.iconShown) {
        l.icon = {10, 10, iconWidth, iconHeight};
        l.label = {2 * iconWidth, l.icon.top, labelWidth, labelHeight};
    } else {
        l.icon = {kMsgIconDesignLeft, kMsgIconDesignTop, kMsgIconDesignWidth, kMsgIconDesignHeight};
        l.label = {20, 20, labelWidth, labelHeight};
    }
    l.buttonTop = std::max(l.icon.Bottom(), l.label.Bottom()) + kMsgButtonHeight / 2;
    // The dialog is the label's right edge plus 30 wide when the label is wider than the button
    // steps, else n*(kMsgButtonWidth+17).
    if (l.label.Right() > n * kMsgButtonStep)
        l.width = l.label.Right() + 30;
    else
        l.width = n * (kMsgButtonWidth + 17);
    l.height = l.buttonTop + 2 * kMsgButtonHeight + 10;
    const int half = l.width / 2;
    // For n=3 the row ends 1.5 steps right of centre, and the first button's left edge is
    // rowRight-3 steps, so the three buttons span from 1.5 steps left of centre to 1.5 steps right
    // of it.
    l.rowRight = (n / 2) * kMsgButtonStep + half + (n % 2 ? kMsgButtonStep / 2 : 0);
    int k = n;
    for (uint16_t bit : kMsgButtonOrder) {
        if (!(buttons & bit))
            continue;
        l.buttons.push_back({bit, l.rowRight - k * kMsgButtonStep});
        --k;
    }
    return l;
}

} // namespace wd::console
