#pragma once
// The shortcuts through which every window of the console shows an error, a piece of
// information or a question, and the translation of the last input/output error into a
// text. Every box goes through the platform's dialog seam; the console's own message
// box is the presenter behind it.
#include <cstdint>
#include <string>

#include "wd/console/msgdlg_layout.h"

namespace wd::console {

// Time-out of every shortcut box in seconds; 0 waits for the user. Set to 30 when the
// engine binding starts.
extern uint16_t DialogTimeOut;

// The font every shortcut box copies: the interface font, 10 points for Japanese, else 8.
struct FontChoice {
    std::string name;
    int pointSize = 8;
};
extern FontChoice DialogFont;

// Creates DialogFont from the interface settings (the file routines' start step).
void CreateDialogFont();

// The text of an error code (taken modulo 256) through its key in the shared settings
// section [Errors] or the message table; empty for a code without a key.
std::string IoErrorText(uint8_t code);
// The key behind a code, empty when it has none.
std::string IoErrorKey(uint8_t code);

// Shows Text with the last input/output error and returns the pressed button, or 0
// without a box when there is no error. A positive error is reduced to its low byte.
uint16_t ReportIoError(const std::string& text, uint16_t buttons);

uint16_t ShowOk(const std::string& text, int32_t helpContext, uint8_t kind);
uint16_t ShowError(const std::string& text, int32_t helpContext);
uint16_t ShowInfo(const std::string& text, int32_t helpContext);
uint16_t ShowErrorButtons(const std::string& text, uint16_t buttons, int32_t helpContext);
// True when Yes was pressed.
bool Confirm(const std::string& text, bool withCancel, int32_t helpContext);
// A question whose three answers each do something: the bit of Yes, No or Cancel. Cancel
// has the focus and is the answer of a closed or unanswered box.
uint16_t AskYesNoCancel(const std::string& text, int32_t helpContext);

// The title key of a kind; empty for the plain kind.
const char* MsgKindTitleKey(uint8_t kind);

} // namespace wd::console
