/*
 * Builds the console's message boxes. Each public call picks a BoxStyle: the kind, the buttons,
 * the default button, the result for closing the box and the result when it times out. Show turns
 * that style into one platform dialog request. It adds the kind's title and a Help button when a
 * help context is given, cuts the text and applies the shared DialogTimeOut. ReportIoError turns
 * LastIoError into a localized text through IoErrorKey and IoErrorText before showing it with the
 * error buttons.
 */
#include "wd/console/message_boxes.h"

#include "wd/common/message_table.h"
#include "wd/common/settings.h"
#include "wd/common/strings.h"
#include "wd/console/file_helpers.h"
#include "wd/platform/dialog.h"

namespace wd::console {

namespace pf = wd::platform;

// Seconds; Show multiplies it by 1000 for every box it builds.
uint16_t DialogTimeOut = 0;
FontChoice DialogFont;

namespace {

// A path (up to 255 characters) and the question or error text after it are both seen;
// the limit only keeps a runaway text from making the box taller than the screen.
constexpr std::size_t kMessageTextLimit = 1024;

// InitialResult becomes the result of closing the box, and timeOutResult the result when
// DialogTimeOut runs out.
struct BoxStyle {
    uint8_t kind;
    uint16_t buttons;
    uint16_t defaultButton;
    uint16_t initialResult;
    uint16_t timeOutResult;
};

// Only kinds below mkPlain get a title, looked up through MsgKindTitleKey. A nonzero help context
// adds mbHelp to whatever buttons the style has. The platform result is cut to 16 bits.
uint16_t Show(const std::string& text, int32_t helpContext, const BoxStyle& style) {
    pf::DialogRequest r;
    r.kind = static_cast<pf::DialogKind>(style.kind);
    r.title = style.kind < mkPlain ? common::MsgText(MsgKindTitleKey(style.kind)) : std::string();
    r.text = text.substr(0, kMessageTextLimit);
    r.buttons = style.buttons | (helpContext != 0 ? mbHelp : 0);
    r.defaultButton = style.defaultButton;
    r.closeResult = style.initialResult;
    r.timeoutMs = uint32_t(DialogTimeOut) * 1000;
    r.timeoutResult = style.timeOutResult;
    r.helpContext = helpContext;
    return static_cast<uint16_t>(pf::ShowDialog(r));
}

} // namespace

// Gives the message-table key of a kind's title; kinds without a case give an empty key.
const char* MsgKindTitleKey(uint8_t kind) {
    switch (kind) {
    case mkWarning:
        return "Warning";
    case mkError:
        return "Error";
    case mkInformation:
        return "Information";
    case mkConfirmation:
        return "Confirmation";
    default:
        return "";
    }
}

// Japanese interface text uses 10 points, every other language 8.
void CreateDialogFont() {
    DialogFont.name = common::InterfaceFont;
    DialogFont.pointSize = common::InterfaceJapanese ? 10 : 8;
}

// Several codes share one key (19 and 150, 100 and 237, and so on). A code with no case gives an
// empty key, and ReportIoError then shows the number instead.
std::string IoErrorKey(uint8_t code) {
    switch (code) {
    case 2:
    case 18:
        return "msgIOerr02";
    case 3:
        return "msgIOerr03";
    case 4:
        return "msgIOErr04";
    case 5:
        return "msgIOerr05";
    case 8:
        return "msgIOerr08";
    case 15:
        return "msgInvDrive";
    case 16:
        return "msgIOerr10";
    case 19:
    case 150:
        return "msgIOerr96";
    case 21:
    case 152:
        return "msgIOerr15";
    case 23:
    case 154:
        return "msgIOerr17";
    case 27:
    case 158:
        return "msgIOerr1B";
    case 28:
    case 159:
        return "msgIOerr1C";
    case 29:
    case 160:
        return "msgIOerr1D";
    case 30:
    case 161:
        return "msgIOerr1E";
    case 31:
        return "msgIOerr1F";
    case 32:
        return "msgIOerr20";
    case 83:
        return "msgIOerr53";
    case 100:
    case 237:
        return "msgIOerr64";
    case 101:
        return "msgIOerr65";
    case 156:
        return "msgIOErr9C";
    case 157:
        return "msgIOErr9D";
    case 162:
        return "msgIOerrA2";
    default:
        return {};
    }
}

std::string IoErrorText(uint8_t code) {
    const std::string key = IoErrorKey(code);
    return key.empty() ? std::string() : common::ShortStr(common::LocalText("Errors", key));
}

// A positive LastIoError is cut to its low byte, so 0x105 is reported as 5 ("msgIOerr05"), while
// zero shows nothing and returns 0. ENGINE_ERROR_MARK shows the caller's text alone. Otherwise
// text "A:\x" with code 5 gives "A:\x - <text of msgIOerr05>", and a code without a key, such as
// 200, gives "A:\x - Error No: 200".
uint16_t ReportIoError(const std::string& text, uint16_t buttons) {
    if (LastIoError > 0)
        LastIoError &= 0xFF;
    if (LastIoError == 0)
        return 0;
    if (LastIoError == ENGINE_ERROR_MARK)
        return ShowErrorButtons(text, buttons, 0);
    std::string message = text;
    if (!text.empty())
        message += " - ";
    const std::string errorText = IoErrorText(static_cast<uint8_t>(LastIoError));
    message += !errorText.empty() ? errorText : "Error No: " + common::IntToStrW(LastIoError, 0);
    return ShowErrorButtons(message, buttons, 0);
}

uint16_t ShowOk(const std::string& text, int32_t helpContext, uint8_t kind) {
    return Show(text, helpContext, {kind, mbOk, mbOk, mbOk, mbOk});
}

uint16_t ShowError(const std::string& text, int32_t helpContext) {
    return Show(text, helpContext, {mkError, mbOk, mbOk, mbOk, mbOk});
}

uint16_t ShowInfo(const std::string& text, int32_t helpContext) {
    return Show(text, helpContext, {mkInformation, mbOk, mbOk, mbOk, mbOk});
}

uint16_t ShowErrorButtons(const std::string& text, uint16_t buttons, int32_t helpContext) {
    // The default is Ok if present, else Retry, else 0; closing the box returns 0, and a timeout
    // returns the default.
    const uint16_t def = (buttons & mbOk) ? mbOk : (buttons & mbRetry) ? mbRetry : 0;
    return Show(text, helpContext, {mkError, buttons, def, 0, def});
}

// True only for Yes: closing, a timeout and Cancel all count as No.
bool Confirm(const std::string& text, bool withCancel, int32_t helpContext) {
    const uint16_t buttons = mbYes | mbNo | (withCancel ? mbCancel : 0);
    return Show(text, helpContext, {mkConfirmation, buttons, mbYes, mbNo, mbNo}) == mbYes;
}

// Cancel is the default and also what closing the box or a timeout returns.
uint16_t AskYesNoCancel(const std::string& text, int32_t helpContext) {
    return Show(text, helpContext,
                {mkConfirmation, mbYes | mbNo | mbCancel, mbCancel, mbCancel, mbCancel});
}

} // namespace wd::console
