#pragma once
// The updater's message dialog without its window: the button table, the layout rules of
// ArrangeButtons, and ShowDialog through the platform's dialog seam (the updater's
// TDialogFrm presents the box; scripts and tests may answer it instead).
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wd::updater {

// Dialog kinds: the picture shown.
enum DialogType : uint8_t { dtWarning = 0, dtError = 1, dtInformation = 2, dtConfirmation = 3 };

// Button bits of the argument Buttons.
inline constexpr uint16_t mbYes = 1;
inline constexpr uint16_t mbNo = 2;
inline constexpr uint16_t mbOK = 4;
inline constexpr uint16_t mbCancel = 8;
inline constexpr uint16_t mbAbort = 16;
inline constexpr uint16_t mbRetry = 32;
inline constexpr uint16_t mbIgnore = 64;
inline constexpr uint16_t mbAll = 128;

// The results a dialog closes with.
inline constexpr uint16_t mrNone = 0;
inline constexpr uint16_t mrOk = 1;
inline constexpr uint16_t mrCancel = 2;
inline constexpr uint16_t mrAbort = 3;
inline constexpr uint16_t mrRetry = 4;
inline constexpr uint16_t mrIgnore = 5;
inline constexpr uint16_t mrYes = 6;
inline constexpr uint16_t mrNo = 7;
inline constexpr uint16_t mrAll = 8;

struct DialogButton {
    uint16_t bit;
    const char* name;       // object name of the button
    const char* captionKey; // message-table key of its caption
    uint16_t result;
};

// In control order: the order ArrangeButtons places them in. The Help button, shown
// for a help context other than 0, comes last and has no caption.
inline constexpr std::array<DialogButton, 8> kDialogButtons = {{
    {mbYes, "YesBtn", "&Yes", mrYes},
    {mbOK, "OKBtn", "&OK", mrOk},
    {mbNo, "NoBtn", "&No", mrNo},
    {mbCancel, "CancelBtn", "&Cancel", mrCancel},
    {mbAll, "AllBtn", "Yes to &All", mrAll},
    {mbAbort, "AbortBtn", "N&o to All", mrAbort},
    {mbRetry, "RetryBtn", "&Retry", mrRetry},
    {mbIgnore, "IgnoreBtn", "&Ignore", mrIgnore},
}};

// The result of a button bit; mrNone for a bit of no button (a box closed otherwise).
uint16_t ResultOfButton(uint32_t bit);
// The button bit of a result; 0 for mrNone or an unknown result.
uint32_t ButtonOfResult(uint16_t result);

// Where the dialog's parts stand, in pixels of its client area.
struct DialogGeometry {
    int labelLeft = 58;
    int labelTop = 20;
    int pictureTop = 20;
    int pictureHeight = 48;
    // The tallest client area the screen holds (0: no bound): a text that would make the
    // dialog taller scrolls beside a bar of this width, so that its buttons stay reachable.
    int maxClientHeight = 0;
    int scrollBarWidth = 0;
};

// One control in the row: shown or not, and its size.
struct RowButton {
    bool visible = false;
    int left = 0;
    int width = 90;
    int height = 25;
};

struct DialogLayout {
    int clientWidth = 0;
    int clientHeight = 0;
    int labelWidth = 0; // the text's column; it wraps at this less the bar when it scrolls
    int textHeight = 0; // how much of the text shows
    bool textScrolls = false;
    int buttonTop = 0;
    int defaultButton = -1;      // index into the row; -1 when none
    bool okShownInstead = false; // no button was to be shown, so OK is
    std::vector<int> buttonLeft; // for every control of the row, shown or not
};

// The rules of ArrangeButtons. Row holds the buttons in control order with the OK button
// at okIndex; LabelHeight gives the label's height when its text wraps at a width (the
// last call is the width it wraps at).
DialogLayout ArrangeButtons(std::vector<RowButton> row, size_t okIndex,
                            const DialogGeometry& geometry,
                            const std::function<int(int width)>& labelHeight);

// Shows a box through the platform's dialog seam: title "Title" from the message table,
// the button set and kind as given, and when TimeoutMs is not 0 the answer OK once it has
// passed. The result the dialog closed with (mrOk ...).
uint16_t ShowDialog(const std::string& text, uint8_t type, uint16_t buttons, int32_t help,
                    uint32_t timeoutMs = 0);

} // namespace wd::updater
