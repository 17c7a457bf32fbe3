/*
 * Shows the password page of the options window as a view over the window's shared TToolsPassword
 * state. Edits and the check box push their values into that state, then Refresh copies the state
 * back, with refreshing_ muting the signals this causes. The page registers itself as the state's
 * hooks, so the state can call ToFront and FocusEdit. The window drives the page through Opening
 * before it is shown and OkStep when OK is pressed.
 */
#include "wd/console/password_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

#include "wd/console/console_switches.h"
#include "wd/console/form_setup.h"
#include "wd/console/password_edit.h"
#include "wd/console/tools.h"
#include "wd/platform/codepage.h"

namespace wd::console {

namespace pf = wd::platform;

TPasswordPage::TPasswordPage(TfrmTools& window) : window_(window), password_(window.State()) {
    setObjectName("tabPassword");
    SetHelpContext(this, 110);
    // Hooks are set here and cleared in the destructor, so the state never calls back into a
    // destroyed page.
    password_.SetHooks(this);

    imgWarn = Named(new QLabel(this), "imgWarn");
    imgWarn->setGeometry(12, 10, 32, 32);
    imgWarn->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    imgWarn->setVisible(!NoBitmaps);
    lblWarn1 = Label(this, "lblWarn1", "PasswordWarn1", 56, 12);
    lblWarn2 = Label(this, "lblWarn2", "PasswordWarn2", 56, 28);

    cbxNeedPW = Named(new QCheckBox(MsgQ("Protect with PW"), this), "cbxNeedPW");
    cbxNeedPW->move(12, 56);
    cbxNeedPW->adjustSize();
    SetHelpContext(cbxNeedPW, 526);

    grpPass = Named(new QGroupBox(MsgQ("Change Password"), this), "grpPass");
    grpPass->setGeometry(12, 84, 372, 112);
    SetHelpContext(grpPass, 527);
    // Member pointers let one loop build the three label and edit pairs.
    struct Row {
        QLabel* TPasswordPage::*label;
        QLineEdit* TPasswordPage::*edit;
        const char* labelName;
        const char* editName;
        const char* key;
        PasswordEdit which;
    } rows[] = {
        {&TPasswordPage::lblOld, &TPasswordPage::ebxOld, "lblOld", "ebxOld", "Old Password",
         PasswordEdit::Old},
        {&TPasswordPage::lblNew, &TPasswordPage::ebxNew, "lblNew", "ebxNew", "New Password",
         PasswordEdit::New},
        {&TPasswordPage::lblVerify, &TPasswordPage::ebxVerify, "lblVerify", "ebxVerify",
         "Verify Password", PasswordEdit::Verify},
    };
    // Rows are 28 pixels apart, so the edits sit at 24, 52 and 80, with each label 3 pixels lower.
    int y = 24;
    for (const Row& row : rows) {
        this->*row.label = Label(grpPass, row.labelName, row.key, 16, y + 3);
        auto* edit = Named(new QLineEdit(grpPass), row.editName);
        edit->setGeometry(160, y, 120, 21);
        // Passing false leaves the case as typed.
        SetPasswordEdit(edit, false);
        this->*row.edit = edit;
        const PasswordEdit which = row.which;
        // Every keystroke updates the state and refreshes, and Refresh rewrites an edit only when
        // the state's text differs from it.
        connect(edit, &QLineEdit::textChanged, this, [this, which](const QString& text) {
            if (refreshing_)
                return;
            password_.SetText(which, pf::ToCodePage(text));
            Refresh();
        });
        y += 28;
    }

    connect(cbxNeedPW, &QCheckBox::toggled, this, [this](bool on) {
        if (refreshing_)
            return;
        password_.SetNeedPW(on);
        Refresh();
    });
    Refresh();
}

TPasswordPage::~TPasswordPage() {
    password_.SetHooks(nullptr);
}

// None maps to null, which FocusEdit ignores.
QLineEdit* TPasswordPage::Edit(PasswordEdit edit) const {
    switch (edit) {
    case PasswordEdit::Old:
        return ebxOld;
    case PasswordEdit::New:
        return ebxNew;
    case PasswordEdit::Verify:
        return ebxVerify;
    case PasswordEdit::None:
        break;
    }
    return nullptr;
}

void TPasswordPage::Refresh() {
    refreshing_ = true;
    const TToolsPassword& s = password_;
    cbxNeedPW->setChecked(s.cbxNeedPW.Checked);
    for (PasswordEdit which : {PasswordEdit::Old, PasswordEdit::New, PasswordEdit::Verify}) {
        QLineEdit* edit = Edit(which);
        const QString text = pf::FromCodePage(s.Text(which));
        if (edit->text() != text)
            edit->setText(text);
    }
    ebxOld->setEnabled(s.ebxOldEnabled);
    lblOld->setEnabled(s.ebxOldEnabled);
    ebxNew->setEnabled(s.ebxNewEnabled);
    lblNew->setEnabled(s.ebxNewEnabled);
    ebxVerify->setEnabled(s.ebxVerifyEnabled);
    lblVerify->setEnabled(s.ebxVerifyEnabled);
    refreshing_ = false;
}

void TPasswordPage::Opening() {
    password_.Opening();
    Refresh();
}

// Refresh runs after applying, so any text or enabling the state changed shows up whether or not
// the password was applied.
bool TPasswordPage::OkStep() {
    const bool ok = password_.ApplyPassword();
    Refresh();
    return ok;
}

void TPasswordPage::ToFront() {
    window_.ShowPage(ToolsPage::Password);
}

void TPasswordPage::FocusEdit(PasswordEdit edit) {
    if (QLineEdit* e = Edit(edit)) {
        e->setFocus();
        e->selectAll();
    }
}

// Creates the page and registers it with the window under the Password page id.
TPasswordPage* AddPasswordPage(TfrmTools& window) {
    auto* page = new TPasswordPage(window);
    window.AddPage(ToolsPage::Password, page, "Password", page);
    return page;
}

} // namespace wd::console
