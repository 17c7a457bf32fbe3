/*
 * Holds the password page's state: the "password required" box, three edit texts, and enabled
 * flags derived from the stored record and the box. Opening resets everything from ConfigRecord.
 * ApplyPassword checks the edits and stores the requirement flag and the upper-cased new password
 * into ConfigRecord. On an error it switches to this page and, when hooks are set, brings the
 * window to the front and focuses the faulty edit.
 */
#include "wd/console/tools_password.h"

#include "wd/common/message_table.h"
#include "wd/console/config_file.h"
#include "wd/console/message_boxes.h"
#include "wd/console/password.h"

namespace wd::console {

void TToolsPassword::Opening() {
    cbxNeedPW.Checked = ConfigRecord.PasswordRequired != 0;
    ebxOld.clear();
    ebxNew.clear();
    ebxVerify.clear();
    ErrorEdit = PasswordEdit::None;
    UpdatePasswordControls();
}

void TToolsPassword::SetNeedPW(bool checked) {
    if (cbxNeedPW.Checked == checked)
        return;
    cbxNeedPW.Checked = checked;
    UpdatePasswordControls();
}

// New and None both map to the new-password text.
std::string& TToolsPassword::TextOf(PasswordEdit edit) {
    switch (edit) {
    case PasswordEdit::Old:
        return ebxOld;
    case PasswordEdit::Verify:
        return ebxVerify;
    default:
        return ebxNew;
    }
}

const std::string& TToolsPassword::Text(PasswordEdit edit) const {
    return const_cast<TToolsPassword*>(this)->TextOf(edit);
}

// A text that PasswordTextAllowed rejects is ignored as a whole. An allowed text is cut to
// kPasswordMaxLength.
void TToolsPassword::SetText(PasswordEdit edit, const std::string& text) {
    if (!PasswordTextAllowed(text))
        return;
    TextOf(edit) = text.substr(0, kPasswordMaxLength);
}

void TToolsPassword::UpdatePasswordControls() {
    // The old password is asked for whenever one is stored, whatever the box shows.
    ebxOldEnabled = ConfigRecord.PasswordRequired != 0;
    ebxNewEnabled = ebxVerifyEnabled = cbxNeedPW.Checked;
}

// It always returns false, so callers can return its result directly.
bool TToolsPassword::PasswordError(const char* textKey, PasswordEdit edit) {
    window_.ActivePage = ToolsPage::Password;
    if (hooks_)
        hooks_->ToFront();
    ShowError(common::MsgText(textKey), 0);
    ErrorEdit = edit;
    if (hooks_)
        hooks_->FocusEdit(edit);
    return false;
}

bool TToolsPassword::ApplyPassword() {
    const bool stored = ConfigRecord.PasswordRequired != 0;
    const bool checked = cbxNeedPW.Checked;
    // With nothing stored and the box unticked there is nothing to check. With the box ticked and
    // New empty, a stored password is kept unchanged. Unticking while a password is stored still
    // requires the old password.
    if (!stored && !checked)
        return true;
    if (checked && ebxNew.empty()) {
        if (stored)
            return true;
        return PasswordError("Password empty!", PasswordEdit::New);
    }
    if (checked && ebxNew != ebxVerify)
        return PasswordError("Password mismatch!", PasswordEdit::New);
    if (stored) {
        // Compared as the prompt compares: upper-cased, against the hashed field. A field
        // that holds no password takes only an empty old password.
        const PasswordVerifier verifier(ConfigRecord.Password);
        const std::string old = PasswordUpper(ebxOld);
        if (verifier.Empty() ? !old.empty() : !verifier.Matches(old))
            return PasswordError("Password mismatch!", PasswordEdit::Old);
    }
    ConfigRecord.PasswordRequired = checked ? 1 : 0;
    SetPasswordField(ConfigRecord.Password, PasswordUpper(ebxNew));
    return true;
}

} // namespace wd::console
