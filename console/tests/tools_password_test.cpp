// The Password page's rules as one step of the options window's OK, against a
// configuration file on a scratch drive.
#include "wd/console/tools_password.h"

#include <gtest/gtest.h>

#include "drive_fixture.h"
#include "scripted_boxes.h"
#include "wd/common/message_table.h"
#include "wd/console/config_file.h"
#include "wd/console/console_switches.h"
#include "wd/console/password.h"

namespace wd::console {
namespace {

// The one path used for both reading and writing, so Store, Saved and the window under test all
// work on the same file on drive C.
const char* const kName = "C:\\WARDMERE.CFG";

class PasswordTest : public ::testing::Test {
protected:
    // Globals shared by every test are reset here. Z maps the host root and C is an empty fixed
    // scratch drive. The other-file switch is off, the record is fresh, and the message table is
    // freed so no earlier test's texts linger.
    void SetUp() override {
        drives_.Map('Z', "/", "fixed");
        drives_.Add('C', "fixed");
        SwitchCONFIGFILE = false;
        ConfigRecord = FreshConfig();
        ConfigReadName = ConfigWriteName = kName;
        common::FreeMessageTable();
    }
    // A configuration file whose password is Stored (none when empty).
    static void Store(const std::string& stored) {
        // A report log and ReportMode 1 are stored so the test can see that OK rewrites the other
        // settings too. SetReport(false) must leave ReportMode 0 even when the password step shows
        // an error.
        TConfigRecord r = FreshConfig();
        SetFieldText(r.LogFile, "C:\\REPORT.LOG");
        r.ReportMode = 1;
        if (!stored.empty()) {
            r.PasswordRequired = 1;
            SetPasswordField(r.Password, stored);
        }
        // ASSERT_TRUE in a helper returns only from this function; the calling test goes on.
        ASSERT_TRUE(WriteConfigFile(kName, r));
    }
    static TConfigRecord Saved() {
        TConfigRecord r{};
        EXPECT_TRUE(ReadConfigFile(kName, r));
        return r;
    }

    test::ScratchDrives drives_;
};

// Records when the page is brought to the front and when an edit gets the focus,
// counted in boxes shown before.
struct PasswordHooks : TPasswordHooks {
    explicit PasswordHooks(const test::ScriptedBoxes& boxes) : boxes_(boxes) {}
    // Each hook stores how many boxes had been shown when it ran. So 0 for ToFront and 1 for
    // FocusEdit prove that the page comes to the front before the error box and that the edit
    // takes the focus after it.
    void ToFront() override { front.push_back(boxes_.shown.size()); }
    void FocusEdit(PasswordEdit edit) override {
        focus.push_back(boxes_.shown.size());
        focused = edit;
    }
    std::vector<std::size_t> front, focus;
    PasswordEdit focused = PasswordEdit::None;

private:
    const test::ScriptedBoxes& boxes_;
};

TEST_F(PasswordTest, OkStepSetsChangesOrRemovesThePassword) {
    using E = PasswordEdit;
    const struct Case {
        const char* what;
        const char* stored; // "": none
        bool checked;
        const char *oldText, *newText, *verify;
        ToolsPage front;     // the page in front when OK is pressed
        const char* box;     // the error, or nullptr
        E edit;              // the error's edit
        bool required;       // after OK
        const char* accepts; // the prompt's entry (upper case) the saved field takes; "": none
    } cases[] = {
        {"none stored, the same lower-case text twice: stored upper-cased", "", true, "", "secret",
         "secret", ToolsPage::Password, nullptr, E::None, true, "SECRET"},
        {"none stored, the two texts differ in case", "", true, "", "secret", "Secret",
         ToolsPage::Password, "Password mismatch!", E::New, false, ""},
        {"none stored, both empty", "", true, "", "", "", ToolsPage::Password, "Password empty!",
         E::New, false, ""},
        {"stored, box left checked, nothing typed: no question", "OLDPW", true, "", "", "",
         ToolsPage::Password, nullptr, E::None, true, "OLDPW"},
        {"stored, new text, the old one typed in lower case", "OLDPW", true, "oldpw", "newpw",
         "newpw", ToolsPage::Password, nullptr, E::None, true, "NEWPW"},
        {"stored, new text, old empty", "OLDPW", true, "", "newpw", "newpw", ToolsPage::Password,
         "Password mismatch!", E::Old, true, "OLDPW"},
        {"stored, box unchecked, the right old one: removed", "OLDPW", false, "OldPw", "", "",
         ToolsPage::Password, nullptr, E::None, false, ""},
        {"stored, box unchecked, a wrong old one", "OLDPW", false, "nope", "", "",
         ToolsPage::Password, "Password mismatch!", E::Old, true, "OLDPW"},
        {"OK on the Options page with an error: the Password page comes to the front", "", true, "",
         "one", "two", ToolsPage::Options, "Password mismatch!", E::New, false, ""},
    };
    // Each case writes its own file and builds a new window and page, so nothing carries over from
    // one case to the next except the shared drive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.stored);
        TToolsOptions window;
        TToolsPassword page(window);
        window.SetPageHooks(ToolsPage::Password, &page);
        window.FormActivate();
        // The Need-password box opens checked exactly when a password is stored.
        EXPECT_EQ(page.cbxNeedPW.Checked, *c.stored != 0);
        // ActivePage is set before OK so the last case can check that an error brings the Password
        // page forward from the Options page.
        window.ActivePage = c.front;
        page.SetNeedPW(c.checked);
        page.SetText(E::Old, c.oldText);
        page.SetText(E::New, c.newText);
        page.SetText(E::Verify, c.verify);
        // A change on the Options page, saved whatever the password step decides.
        window.SetReport(false);

        test::ScriptedBoxes boxes;
        PasswordHooks hooks(boxes);
        page.SetHooks(&hooks);
        // OK returns true only when no error box is shown. On an error, the window stays on
        // Password and the edit named by the case takes the focus.
        EXPECT_EQ(window.btnOKClick(), c.box == nullptr);
        if (c.box) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, c.box);
            EXPECT_EQ(boxes.shown[0].kind, platform::DIALOG_ERROR);
            EXPECT_EQ(window.ActivePage, ToolsPage::Password);
            EXPECT_EQ(hooks.front, std::vector<std::size_t>{0}) << "in front before the box";
            EXPECT_EQ(hooks.focus, std::vector<std::size_t>{1}) << "the focus after it";
            EXPECT_EQ(hooks.focused, c.edit);
        } else {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_EQ(window.ActivePage, c.front);
        }
        // The file is read back after every case, whether the password step failed or not.
        const TConfigRecord saved = Saved();
        EXPECT_EQ(saved.ReportMode, 0) << "the other settings are written all the same";
        EXPECT_EQ(saved.PasswordRequired, c.required ? 1 : 0);
        const PasswordVerifier verifier(saved.Password);
        // An empty accepts means there is no password field at all. Otherwise the field holds a
        // hash that matches the upper-cased entry: typing "oldpw" for a stored "OLDPW" is
        // accepted, and "newpw" is saved as "NEWPW".
        if (*c.accepts == 0) {
            EXPECT_EQ(KindOfPasswordField(saved.Password), PasswordFieldKind::None);
        } else {
            EXPECT_EQ(KindOfPasswordField(saved.Password), PasswordFieldKind::Hashed);
            EXPECT_TRUE(verifier.Matches(c.accepts));
        }
        // When a stored password was replaced by a different one, the saved hash must reject the
        // old one.
        if (*c.stored && *c.accepts && std::string(c.accepts) != c.stored) {
            EXPECT_FALSE(verifier.Matches(c.stored)) << "the old password no longer opens";
        }
    }
}

TEST_F(PasswordTest, EditsFollowTheStoredPasswordAndTheBox) {
    const struct {
        bool stored, checked;
    } cases[] = {{false, false}, {false, true}, {true, true}, {true, false}};
    for (const auto& c : cases) {
        Store(c.stored ? "PW" : "");
        TToolsOptions window;
        TToolsPassword page(window);
        window.SetPageHooks(ToolsPage::Password, &page);
        window.FormActivate();
        page.SetNeedPW(c.checked);
        // The Old edit depends only on whether a password is stored; New and Verify depend only on
        // the checkbox. So a stored password with the box unchecked enables Old alone.
        EXPECT_EQ(page.ebxOldEnabled, c.stored) << c.stored << c.checked;
        EXPECT_EQ(page.ebxNewEnabled, c.checked) << c.stored << c.checked;
        EXPECT_EQ(page.ebxVerifyEnabled, c.checked) << c.stored << c.checked;
    }
}

TEST_F(PasswordTest, OpeningEmptiesTheEdits) {
    Store("PW");
    TToolsOptions window;
    TToolsPassword page(window);
    window.SetPageHooks(ToolsPage::Password, &page);
    window.FormActivate();
    page.SetNeedPW(false);
    page.SetText(PasswordEdit::Old, "x");
    page.SetText(PasswordEdit::New, "y");
    page.SetText(PasswordEdit::Verify, "z");
    // A second FormActivate reloads from the file: the box is checked again because "PW" is
    // stored, and all three edits are emptied.
    window.FormActivate();
    EXPECT_TRUE(page.cbxNeedPW.Checked);
    for (PasswordEdit e : {PasswordEdit::Old, PasswordEdit::New, PasswordEdit::Verify})
        EXPECT_EQ(page.Text(e), "");
}

TEST_F(PasswordTest, EditsTakeEightCharactersOfPrintableAscii) {
    TToolsOptions window;
    TToolsPassword page(window);
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"MixedCase", "MixedCas"}, {"a b~!", "a b~!"}, {"tab\there", "a b~!"},
        {"\xe4rger", "a b~!"},     {"", ""},
    };
    // The same page is reused, so a rejected entry leaves the previously kept text. "MixedCase" is
    // cut to eight characters. A tab, or a byte outside printable ASCII, is refused and "a b~!"
    // stays. An empty text is taken.
    for (const auto& c : cases) {
        page.SetText(PasswordEdit::New, c.typed);
        EXPECT_EQ(page.ebxNew, c.kept) << c.typed;
    }
}

} // namespace
} // namespace wd::console
