#pragma once
// The one seam every modal message box and prompt of the suite goes through.
//
// ShowDialog answers a box, first source that applies:
//  1. WD_DIALOG_SCRIPT names a file of answers, one per box and line, used in order:
//     a button bit in decimal, "timeout" (the box's timeoutResult) or "close" (its
//     closeResult). Blank lines and lines beginning with '#' are skipped. Once the
//     script has run out, boxes are answered as by nobody (3.): a run with a script
//     never shows a window.
//  2. The presenter installed with SetDialogPresenter (the programs' real window, or
//     a scripted presenter in unit tests).
//  3. Nobody: the box answers at once and never blocks (NobodyAnswers).
// Whoever answers, WD_DIALOG_LOG, when set, gets one line per box (DialogLogLine).
#include <cstdint>
#include <functional>
#include <string>

namespace wd::platform {

enum DialogKind : uint32_t {
    DIALOG_WARNING = 0,
    DIALOG_ERROR = 1,
    DIALOG_INFORMATION = 2,
    DIALOG_CONFIRMATION = 3,
    DIALOG_CUSTOM = 4, // no title, icon or sound
};

// Button bits; the row always shows them in this order.
inline constexpr uint32_t DIALOG_YES = 1;
inline constexpr uint32_t DIALOG_NO = 2;
inline constexpr uint32_t DIALOG_OK = 4;
inline constexpr uint32_t DIALOG_CANCEL = 8;
inline constexpr uint32_t DIALOG_ABORT = 16;
inline constexpr uint32_t DIALOG_RETRY = 32;
inline constexpr uint32_t DIALOG_IGNORE = 64;
inline constexpr uint32_t DIALOG_ALL = 128;
inline constexpr uint32_t DIALOG_NEVER = 256;
inline constexpr uint32_t DIALOG_HELP = 512;

struct DialogRequest {
    DialogKind kind = DIALOG_INFORMATION;
    std::string title; // 8-bit text in the configured code page
    std::string text;
    uint32_t buttons = DIALOG_OK;
    uint32_t defaultButton = 0; // 0: the first shown button
    uint32_t timeoutMs = 0;     // 0: no time-out
    uint32_t timeoutResult = 0; // the answer at the time-out
    uint32_t closeResult = 0;   // the answer when the box is closed without a button
    int32_t helpContext = 0;
};

using DialogPresenter = std::function<uint32_t(const DialogRequest&)>;

// Installs a presenter (an empty one removes it) and returns the previous one.
DialogPresenter SetDialogPresenter(DialogPresenter presenter);

// The answer: a button bit, or the time-out or close answer.
uint32_t ShowDialog(const DialogRequest& request);

// The answer of a box nobody can answer: timeoutResult when the box has a time-out
// with a non-zero result, else closeResult when it is not 0, else the default button,
// else the first shown button other than Help. Retry is never the answer when the box
// offers another button: with nobody there, it would repeat the failed work for ever.
uint32_t NobodyAnswers(const DialogRequest& request);

// The log line of a box, without its line end: kind word ("warning", "error",
// "information", "confirmation", "custom"), title, text and the button bits in
// decimal, separated by tabs. Tabs, carriage returns, line feeds and other control
// characters in the texts are written as \t, \r, \n and \xNN.
std::string DialogLogLine(const DialogRequest& request);

// Starts the script of WD_DIALOG_SCRIPT again from its first answer.
void ResetDialogScript();

} // namespace wd::platform
