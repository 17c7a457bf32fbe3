// The start-up password prompt, offscreen; its mismatch boxes go to a scripted presenter.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "modal_driver.h"
#include "scripted_boxes.h"
#include "test_env.h"
#include "wd/common/settings.h"
#include "wd/console/config_file.h"
#include "wd/console/getpass.h"

namespace wd::console {
namespace {

using wd::test::ModalDriver;
using wd::test::ScriptedBoxes;

// Builds a step that runs once on the prompt. It checks that the edit starts empty, types the text
// key by key so the edit's own filtering applies, then presses OK, or Cancel when ok is false.
// Returning true makes the driver drop the step after this single run.
ModalDriver::Step Type(const char* text, bool ok = true) {
    return [text, ok](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>("ebxPass");
        EXPECT_NE(edit, nullptr);
        EXPECT_TRUE(edit->text().isEmpty()) << "every attempt starts empty";
        QTest::keyClicks(edit, text);
        w->findChild<QPushButton*>(ok ? "btnOK" : "btnCancel")->click();
        return true;
    };
}

// Fills a password field with SetPasswordField, the call the config tests also use for
// ConfigRecord.Password, and wraps it in the verifier that AskPassword compares against.
PasswordVerifier Stored(const char* password) {
    uint8_t field[kPasswordFieldSize];
    SetPasswordField(field, password);
    return PasswordVerifier(field);
}

struct Outcome {
    bool result;
    std::string entry;
    std::vector<uint32_t> boxes; // the button sets of the mismatch boxes
};

// Runs AskPassword with scripted box answers and prompt steps that live only for this call. Entry
// starts as "unset" so a test can see that AskPassword wrote it, and MaxLen 255 cuts nothing.
// Every shown box must be the mismatch error box; only their button sets are returned, in order.
Outcome Ask(const PasswordVerifier& expected, std::deque<ModalDriver::Step> steps,
            std::deque<uint32_t> answers, uint8_t retries = 1) {
    ScriptedBoxes boxes(std::move(answers));
    ModalDriver driver(std::move(steps));
    Outcome o;
    o.entry = "unset";
    o.result = AskPassword(expected, o.entry, 255, retries);
    EXPECT_FALSE(driver.TimedOut());
    EXPECT_TRUE(driver.Finished());
    for (const auto& box : boxes.shown) {
        EXPECT_EQ(box.text, "Password mismatch!");
        EXPECT_EQ(box.kind, wd::platform::DIALOG_ERROR);
        o.boxes.push_back(box.buttons);
    }
    return o;
}

// Trace: "wrong" mismatches with one retry left, so the box offers 48, the retry + abort set, and
// the answer 32 brings the prompt back. "worse" mismatches with none left, so only 16, abort, is
// offered, and answering it fails. The entry keeps the last text, upper-cased.
TEST(AskPassword, TwoWrongEntriesOfferRetryAndAbortThenAbortAlone) {
    const Outcome o = Ask(Stored("RIGHT"), {Type("wrong"), Type("worse")}, {32, 16});
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.boxes, (std::vector<uint32_t>{48, 16}));
    EXPECT_EQ(o.entry, "WORSE");
}

// With zero retries the first mismatch already offers abort alone. Only one prompt step exists, so
// the scripted 32 cannot bring the prompt back.
TEST(AskPassword, NoRetriesLeftMeansNoRetry) {
    const Outcome o = Ask(Stored("RIGHT"), {Type("no")}, {32}, 0);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.boxes, std::vector<uint32_t>{16});
}

TEST(AskPassword, Outcomes) {
    struct Case {
        const char* what;
        const char* stored;
        std::deque<ModalDriver::Step> steps;
        std::deque<uint32_t> answers;
        bool result;
        std::vector<uint32_t> boxes;
    };
    std::vector<Case> cases;
    // Lower-case input matches the stored upper-case text because the edit upper-cases a to z as
    // it is typed.
    cases.push_back({"right at once, typed in lower case", "RIGHT", {Type("right")}, {}, true, {}});
    cases.push_back(
        {"right at the second attempt", "RIGHT", {Type("no"), Type("RIGHT")}, {32}, true, {48}});
    cases.push_back({"abort after the first mismatch", "RIGHT", {Type("no")}, {16}, false, {48}});
    cases.push_back({"mismatch box closed", "RIGHT", {Type("no")}, {0}, false, {48}});
    cases.push_back({"cancel", "RIGHT", {Type("RIGHT", false)}, {}, false, {}});
    cases.push_back({"nothing stored: any entry", "", {Type("")}, {}, true, {}});
    cases.push_back({"nothing stored: cancel still fails", "", {Type("x", false)}, {}, false, {}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = Ask(Stored(c.stored), std::move(c.steps), std::move(c.answers));
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.boxes, c.boxes);
    }
}

TEST(AskPassword, TheWindowAndItsEdit) {
    // The Japanese interface gives the window its 10-point font. It is switched back at the end so
    // later tests see the default.
    common::InterfaceJapanese = true;
    ModalDriver driver({[](QWidget* w) {
        EXPECT_EQ(w->objectName().toStdString(), "TfrmGetPass");
        EXPECT_EQ(w->size(), QSize(234, 133));
        EXPECT_EQ(w->font().pointSize(), 10);
        EXPECT_EQ(w->windowTitle().toStdString(), "Product Name");
        EXPECT_EQ(w->findChild<QLabel*>("lblPass")->text().toStdString(), "Enter password");
        EXPECT_EQ(w->findChild<QPushButton*>("btnOK")->text().toStdString(), "&OK");
        EXPECT_EQ(w->findChild<QPushButton*>("btnCancel")->text().toStdString(), "&Cancel");
        auto* edit = w->findChild<QLineEdit*>("ebxPass");
        EXPECT_EQ(edit->geometry(), QRect(49, 48, 137, 21));
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit, "abc");
        // A non-ASCII letter with no key code and then a Tab are sent between the ASCII runs. Of
        // the ten ASCII characters in "ABC" and "D-F~XYZ", the last two fall beyond the limit of
        // eight.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString::fromUtf8("\xc3\xa4"),
                            Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_Tab, QString("\t"), Qt::NoModifier);
        QTest::keyClicks(edit, "d-f~XYZ");
        // A letter outside ASCII and a control character are refused: the options window
        // could not have stored them. Of the rest, eight are kept; only a to z are
        // upper-cased.
        EXPECT_EQ(edit->text(), "ABCD-F~X");
        w->findChild<QPushButton*>("btnOK")->click();
        return true;
    }});
    std::string entry;
    EXPECT_TRUE(AskPassword(Stored(""), entry, 3, 1));
    EXPECT_EQ(entry, "ABC") << "the entry is cut to MaxLen";
    EXPECT_TRUE(driver.Finished());
    common::InterfaceJapanese = false;
}

TEST(AskPassword, AMismatchBoxLeftAloneBringsThePromptBackEmpty) {
    // The seam answers the box's time-out result, as an unattended box does.
    auto previous = wd::platform::SetDialogPresenter(
        [](const wd::platform::DialogRequest& r) { return r.timeoutResult; });
    // The box's time-out result acts as a retry here: the first mismatch box returns without a
    // click, and the second step finds the prompt back, with Type checking that its edit is empty
    // again.
    ModalDriver driver({Type("no"), Type("RIGHT")});
    std::string entry;
    EXPECT_TRUE(AskPassword(Stored("RIGHT"), entry, 255, 1));
    EXPECT_TRUE(driver.Finished());
    wd::platform::SetDialogPresenter(previous);
}

TEST(StartupPassword, AsksOnlyWhenRequired) {
    // A fresh config asks for no password. No driver exists in this part, so StartupPassword must
    // return without waiting on a modal prompt.
    ConfigRecord = FreshConfig();
    EXPECT_TRUE(StartupPassword()) << "no window is shown";

    ConfigRecord.PasswordRequired = 1;
    SetPasswordField(ConfigRecord.Password, "SECRET");
    {
        // Answers 32 then 16 retry once and then abort, so two mismatch boxes appear before
        // StartupPassword fails.
        ScriptedBoxes boxes({32, 16});
        ModalDriver driver({Type("guess"), Type("again")});
        EXPECT_FALSE(StartupPassword());
        EXPECT_EQ(boxes.shown.size(), 2u);
    }
    {
        ModalDriver driver({Type("secret")});
        EXPECT_TRUE(StartupPassword());
    }
}

// From the options window's save to the prompt at the next start: the file holds no
// trace of the text, and the prompt accepts it.
TEST(StartupPassword, ThePasswordSurvivesASaveWithoutItsText) {
    wd::test::TempDir dir;
    const std::string name = (dir / "WARDMERE.Cfg").string();
    TConfigRecord saved = FreshConfig();
    saved.PasswordRequired = 1;
    SetPasswordField(saved.Password, "SESAME");
    ASSERT_TRUE(WriteConfigFile(name, saved));
    // The saved file must not contain the plain text. Read back into the global ConfigRecord that
    // StartupPassword uses, it must still let "sesame" through.
    EXPECT_EQ(wd::test::ReadFile(name).find("SESAME"), std::string::npos);
    ConfigRecord = FreshConfig();
    ASSERT_TRUE(ReadConfigFile(name, ConfigRecord));
    ModalDriver driver({Type("sesame")});
    EXPECT_TRUE(StartupPassword());
}

} // namespace
} // namespace wd::console
