#pragma once
// The options window's Password page without its widgets: the start-up password set,
// changed or removed, decided as one step of the window's OK and stored in its hashed
// form. The page (password_page.h) shows this state and hands the user's actions to it.
#include <string>

#include "wd/console/tools_options.h"

namespace wd::console {

enum class PasswordEdit { None, Old, New, Verify };

// What the page does when a password error is reported.
class TPasswordHooks {
public:
    virtual ~TPasswordHooks() = default;
    // The Password page comes to the front (before the error box).
    virtual void ToFront() {}
    // The edit gets the focus with its whole text selected (after the error box).
    virtual void FocusEdit(PasswordEdit edit) { (void)edit; }
};

class TToolsPassword : public TToolsPageHooks {
public:
    explicit TToolsPassword(TToolsOptions& window) : window_(window) {}
    void SetHooks(TPasswordHooks* hooks) { hooks_ = hooks; }

    TCheckState cbxNeedPW{false, true};
    // The three edits keep the case as typed.
    std::string ebxOld, ebxNew, ebxVerify;
    // The labels follow their edits.
    bool ebxOldEnabled = true;
    bool ebxNewEnabled = true;
    bool ebxVerifyEnabled = true;
    // The edit of the last error.
    PasswordEdit ErrorEdit = PasswordEdit::None;

    // The window's steps: each opening, and step 4 of OK.
    void Opening() override;
    bool OkStep() override { return ApplyPassword(); }

    // The user changes the check box; its click rule runs when its state changes.
    void SetNeedPW(bool checked);
    // The user types: at most 8 characters of printable ASCII; a text with any other
    // character is refused and the edit keeps what it had.
    void SetText(PasswordEdit edit, const std::string& text);
    const std::string& Text(PasswordEdit edit) const;

    void UpdatePasswordControls();
    // False after an error: the window stays open with the Password page in front, and
    // the record's password fields are unchanged.
    bool ApplyPassword();

private:
    bool PasswordError(const char* textKey, PasswordEdit edit);
    std::string& TextOf(PasswordEdit edit);

    TToolsOptions& window_;
    TPasswordHooks* hooks_ = nullptr;
};

} // namespace wd::console
