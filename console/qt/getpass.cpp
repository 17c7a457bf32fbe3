/*
 * Shows a modal password prompt and keeps asking until the entry matches a verifier, the user
 * cancels, or the retries run out. AskPassword sets the font and the translated captions on a
 * fixed-layout dialog and centres it. Each pass then clears the field, runs the dialog, and
 * truncates the converted entry before checking it. On a mismatch it shows an error box that
 * offers Retry only while retries remain. StartupPassword runs this check against the configured
 * password, but only when the configuration requires one.
 */
#include "wd/console/getpass.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "wd/common/message_table.h"
#include "wd/common/settings.h"
#include "wd/console/config_file.h"
#include "wd/console/message_boxes.h"
#include "wd/console/password_edit.h"
#include "wd/platform/codepage.h"

namespace wd::console {

namespace pf = wd::platform;

namespace {

// Looks the key up in the message table and converts the code-page text to a QString for display.
QString PromptText(const char* key) {
    return pf::FromCodePage(common::MsgText(key));
}

} // namespace

TfrmGetPass::TfrmGetPass(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("TfrmGetPass");
    // Child positions below are fixed pixel offsets inside this 234 by 133 client area.
    setFixedSize(234, 133);
    lblPass = new QLabel(this);
    lblPass->setObjectName("lblPass");
    lblPass->move(49, 24);
    ebxPass = new QLineEdit(this);
    ebxPass->setObjectName("ebxPass");
    ebxPass->setGeometry(49, 48, 137, 21);
    // Passing true makes the field's validator upper-case everything typed into it.
    SetPasswordEdit(ebxPass, true);
    btnOK = new QPushButton(this);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(35, 96, 75, 25);
    // OK is the default button, so Enter accepts. Cancel does not become the default even when it
    // has focus.
    btnOK->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(123, 96, 75, 25);
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns true on a match, or when the verifier reports Empty. The entry keeps the last accepted
// text even when the result is false. Retries counts extra attempts: with 1, the first mismatch
// offers Retry or Abort, Retry drops it to 0, and a second mismatch offers only Abort and returns
// false.
bool AskPassword(const PasswordVerifier& expected, std::string& entry, int maxLen,
                 uint8_t retries) {
    TfrmGetPass window;
    QFont font = window.font();
    font.setFamily(pf::FromCodePage(common::InterfaceFont));
    if (common::InterfaceJapanese)
        font.setPointSize(10);
    window.setFont(font);
    window.setWindowTitle(PromptText("Product Name"));
    window.btnOK->setText(PromptText("&OK"));
    window.btnCancel->setText(PromptText("&Cancel"));
    window.lblPass->setText(PromptText("Enter password"));
    // The label was only moved, never sized, so it has to grow to fit the translated text.
    window.lblPass->adjustSize();
    if (QScreen* screen = QApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());

    for (;;) {
        window.ebxPass->clear();
        // Clearing before every exec makes each retry start from an empty field.
        window.ebxPass->setFocus();
        if (window.exec() != QDialog::Accepted)
            return false;
        // The length limit counts bytes after the code-page conversion, and a negative maxLen acts
        // as 0. For example, maxLen 255 keeps the first 255 bytes of a 300-byte entry.
        entry = pf::ToCodePage(window.ebxPass->text()).substr(0, std::size_t(std::max(maxLen, 0)));
        if (expected.Empty() || expected.Matches(entry))
            return true;
        const uint16_t buttons = retries > 0 ? (mbRetry | mbAbort) : mbAbort;
        // Retry counts only while it is offered.
        if (ShowErrorButtons(common::MsgText("Password mismatch!"), buttons, 0) != mbRetry ||
            retries == 0)
            return false;
        --retries;
    }
}

bool StartupPassword() {
    if (ConfigRecord.PasswordRequired == 0)
        return true;
    std::string entry;
    // Only the verdict matters here, so the typed entry is discarded.
    return AskPassword(PasswordVerifier(ConfigRecord.Password), entry, 255, 1);
}

} // namespace wd::console
