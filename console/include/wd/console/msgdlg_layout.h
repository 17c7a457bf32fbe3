#pragma once
// Where the console's message box puts its icon, text and buttons: pure arithmetic on
// the sizes of the icon and of the fitted text, so it can be checked without a window.
#include <cstdint>
#include <vector>

namespace wd::console {

// Kinds of the box.
enum MsgKind : uint8_t {
    mkWarning = 0,
    mkError = 1,
    mkInformation = 2,
    mkConfirmation = 3,
    mkPlain = 4,
};

// Button bits, in the order the row shows them from left to right.
enum MsgButton : uint16_t {
    mbYes = 1,
    mbNo = 2,
    mbOk = 4,
    mbCancel = 8,
    mbAbort = 16,
    mbRetry = 32,
    mbIgnore = 64,
    mbAll = 128,
    mbNever = 256,
    mbHelp = 512,
};
inline constexpr uint16_t kMsgButtonOrder[] = {mbYes,   mbNo,     mbOk,  mbCancel, mbAbort,
                                               mbRetry, mbIgnore, mbAll, mbNever,  mbHelp};
inline constexpr uint16_t kMsgButtonMask = 0x3FF;

inline constexpr int kMsgButtonWidth = 75;
inline constexpr int kMsgButtonHeight = 25;
inline constexpr int kMsgButtonStep = kMsgButtonWidth + 7;
// The widest the message text may be before it wraps.
inline constexpr int kMsgTextWidth = 500;
// The picture's design rectangle, which it keeps when it shows no icon.
inline constexpr int kMsgIconDesignLeft = 100;
inline constexpr int kMsgIconDesignTop = 32;
inline constexpr int kMsgIconDesignWidth = 21;
inline constexpr int kMsgIconDesignHeight = 49;

struct MsgRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    bool operator==(const MsgRect&) const = default;
};

struct MsgDlgLayout {
    bool iconShown = false;
    MsgRect icon;      // the picture, also when it shows nothing
    MsgRect label;     // the fitted message text
    int buttonTop = 0; // B
    int width = 0;     // outer size of the window, frame included
    int height = 0;
    int rowRight = 0; // R: the row's last button ends 7 pixels before it
    struct Placed {
        uint16_t bit;
        int left;
    };
    std::vector<Placed> buttons; // in row order
};

// Count of the button bits among the ten the box knows.
int MsgButtonCount(uint16_t buttons);

// Kind above 4 is laid out as plain. IconWidth and IconHeight are the size the kind's
// icon takes (32 x 32 for the standard ones); LabelWidth and LabelHeight the size of the
// text after fitting it into kMsgTextWidth.
MsgDlgLayout LayOutMsgDlg(uint8_t kind, uint16_t buttons, int iconWidth, int iconHeight,
                          int labelWidth, int labelHeight);

} // namespace wd::console
