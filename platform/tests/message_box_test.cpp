// The standard message box: what it shows and which answer each way of leaving it gives.
#include "wd/platform/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace wd::platform {
namespace {

// Shows the box and, once it is up, does what a user would do with it.
uint32_t Answer(const DialogRequest& request, std::function<void(QMessageBox&)> act) {
    // Polls every 5 ms from inside the box's own modal loop, since ShowMessageBox does not return
    // until the box is answered.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks before the box is shown do nothing, and stopping the timer first makes act run
        // only once.
        if (!box || !box->isVisible())
            return;
        poll.stop();
        act(*box);
    });
    poll.start(5);
    return ShowMessageBox(request);
}

DialogRequest Box(uint32_t buttons) {
    DialogRequest r;
    r.kind = DIALOG_CONFIRMATION;
    r.title = "Confirm";
    r.text = "Delete Report ?";
    r.buttons = buttons;
    return r;
}

TEST(MessageBox, ShowsTheRequestAndAnswersTheButtonClicked) {
    DialogRequest r = Box(DIALOG_YES | DIALOG_NO | DIALOG_CANCEL);
    r.text = "<b>caf\xE9</b>"; // code page text, never markup
    const uint32_t answer = Answer(r, [](QMessageBox& box) {
        EXPECT_EQ(box.objectName(), "MessageBox");
        EXPECT_EQ(box.windowTitle(), "Confirm");
        // The box holds the code page text converted to Unicode, with the tags shown as written.
        EXPECT_EQ(box.text(), QString::fromUtf8("<b>caf\xC3\xA9</b>"));
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        EXPECT_EQ(box.icon(), QMessageBox::Question);
        QStringList names;
        for (QAbstractButton* b : box.buttons())
            names << b->objectName();
        names.sort();
        // Buttons are compared by sorted object name, so their order in the box does not matter.
        EXPECT_EQ(names, (QStringList{"Cancel", "No", "Yes"}));
        box.findChild<QPushButton*>("No")->click();
    });
    EXPECT_EQ(answer, DIALOG_NO);
}

TEST(MessageBox, EnterEscapeAndTheTimeOut) {
    // closeResult is the answer Escape gives, and with no default Enter takes the first button; a
    // box of one button answers that button on Escape even with closeResult 0. The time-out case
    // waits 30 ms and expects timeoutResult, not closeResult.
    const struct {
        const char* what;
        uint32_t buttons, defaultButton, closeResult, timeoutMs, timeoutResult;
        Qt::Key key; // none: the box is left to its time-out
        uint32_t answer;
    } cases[] = {
        {"Enter takes the first button", DIALOG_YES | DIALOG_NO, 0, DIALOG_NO, 0, 0, Qt::Key_Return,
         DIALOG_YES},
        {"Enter takes the default", DIALOG_YES | DIALOG_NO, DIALOG_NO, 0, 0, 0, Qt::Key_Return,
         DIALOG_NO},
        {"Escape gives the close answer", DIALOG_YES | DIALOG_NO | DIALOG_CANCEL, 0, DIALOG_CANCEL,
         0, 0, Qt::Key_Escape, DIALOG_CANCEL},
        {"Escape on a box of one button", DIALOG_OK, 0, 0, 0, 0, Qt::Key_Escape, DIALOG_OK},
        {"time-out", DIALOG_OK | DIALOG_CANCEL, 0, DIALOG_CANCEL, 30, DIALOG_OK, Qt::Key_unknown,
         DIALOG_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRequest r = Box(c.buttons);
        r.defaultButton = c.defaultButton;
        r.closeResult = c.closeResult;
        r.timeoutMs = c.timeoutMs;
        r.timeoutResult = c.timeoutResult;
        const uint32_t answer = Answer(r, [&](QMessageBox& box) {
            if (c.key != Qt::Key_unknown)
                QTest::keyClick(&box, c.key);
        });
        EXPECT_EQ(answer, c.answer);
    }
}

TEST(MessageBox, KindsAndTheButtonsOfTheBits) {
    const struct {
        DialogKind kind;
        QMessageBox::Icon icon;
    } kinds[] = {{DIALOG_WARNING, QMessageBox::Warning},
                 {DIALOG_ERROR, QMessageBox::Critical},
                 {DIALOG_INFORMATION, QMessageBox::Information},
                 {DIALOG_CUSTOM, QMessageBox::NoIcon}};
    for (const auto& k : kinds) {
        // Every bit but help gives a button, so five of the six show.
        DialogRequest r = Box(DIALOG_ABORT | DIALOG_RETRY | DIALOG_IGNORE | DIALOG_ALL |
                              DIALOG_NEVER | DIALOG_HELP);
        r.kind = k.kind;
        const uint32_t answer = Answer(r, [&](QMessageBox& box) {
            EXPECT_EQ(box.icon(), k.icon);
            // DIALOG_CUSTOM gives a box with no icon and an empty title, while the other kinds
            // show the title from the request.
            EXPECT_EQ(box.windowTitle().isEmpty(), k.kind == DIALOG_CUSTOM);
            EXPECT_EQ(box.buttons().size(), 5); // no help
            // The ampersand marks the button's keyboard mnemonic.
            EXPECT_EQ(box.findChild<QPushButton*>("All")->text(), "&All");
            box.findChild<QPushButton*>("Never")->click();
        });
        EXPECT_EQ(answer, DIALOG_NEVER);
    }
}

} // namespace
} // namespace wd::platform
