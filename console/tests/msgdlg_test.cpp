// The console's message box as a window, offscreen.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "modal_driver.h"
#include "wd/common/settings.h"
#include "wd/console/message_boxes.h"
#include "wd/console/msgdlg.h"
#include "wd/platform/dialog.h"

namespace wd::console {
namespace {

using wd::test::ModalDriver;
using wd::test::WaitMs;

// Calls StartMsgDlgUnit, then sets the global MsgDlgParams fields most tests need. Tests set any
// further field after calling this.
void Params(uint8_t kind, uint16_t buttons, const std::string& msg = "Do it?") {
    StartMsgDlgUnit();
    MsgDlgParams.Msg = msg;
    MsgDlgParams.Kind = kind;
    MsgDlgParams.Buttons = buttons;
    MsgDlgParams.Font = QFont("Sans", 8);
}

// Builds "word0 word1 ..." so long texts have blanks to wrap at.
std::string Words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? " " : "") + std::string("word") + std::to_string(i);
    return s;
}

// Null when the active modal window is not the message box, as qobject_cast gives.
TfrmMsgDlg* Box(QWidget* w) {
    return qobject_cast<TfrmMsgDlg*>(w);
}

// A missing or hidden button fails the test, yet the step still returns true, so the driver moves
// on instead of retrying it until the deadline.
ModalDriver::Step Click(const char* name) {
    return [name](QWidget* w) {
        auto* b = w->findChild<QPushButton*>(name);
        EXPECT_NE(b, nullptr) << name;
        EXPECT_TRUE(b && b->isVisible()) << name;
        if (b)
            b->click();
        return true;
    };
}

ModalDriver::Step Key(Qt::Key key) {
    return [key](QWidget* w) {
        QTest::keyClick(w, key);
        return true;
    };
}

// Closes the window as the title bar's close command would, so the answer is the one the box gives
// on close.
ModalDriver::Step Close() {
    return [](QWidget* w) {
        w->close();
        return true;
    };
}

// Placed after a key, wait or click that must not end the box. If the box had ended, this step
// would never run and Finished would fail.
ModalDriver::Step StillOpen() {
    return [](QWidget* w) {
        EXPECT_TRUE(w->isVisible());
        return true;
    };
}

// The driver must exist before ShowMsgDlg, which blocks in its modal loop; the driver's timer
// ticks inside that loop and runs the steps.
uint16_t ShowAndDrive(std::deque<ModalDriver::Step> steps) {
    ModalDriver driver(std::move(steps));
    const uint16_t answer = ShowMsgDlg();
    EXPECT_FALSE(driver.TimedOut());
    EXPECT_TRUE(driver.Finished());
    return answer;
}

// The window follows the layout arithmetic for the text size it actually gets.
TEST(MsgDlgWindow, IsLaidOutAsTheLayoutSays) {
    struct Case {
        uint8_t kind;
        uint16_t buttons;
        std::string msg;
    } cases[] = {
        {mkConfirmation, mbYes | mbNo, "Do it?"},
        {mkError, mbRetry | mbIgnore | mbHelp, Words(60)},
        {mkPlain, mbOk, "Plain"},
        // A word longer than the width is broken where it reaches it.
        {mkInformation, mbOk, "Words " + std::string(1000, 'z')},
    };
    // Prepare lays the box out without showing it. The expected layout is recomputed from the
    // label size the window really got, with a 32-pixel icon only for kinds before mkPlain.
    for (const Case& c : cases) {
        Params(c.kind, c.buttons, c.msg);
        TfrmMsgDlg box;
        box.Prepare();
        const MsgDlgLayout& l = box.Layout();
        const MsgDlgLayout expected =
            LayOutMsgDlg(c.kind, c.buttons, c.kind < mkPlain ? 32 : 0, c.kind < mkPlain ? 32 : 0,
                         box.lblMessage->width(), box.lblMessage->height());
        EXPECT_EQ(l.width, expected.width);
        // The layout's sizes are the outer ones, frame included.
        const QMargins frame = box.windowHandle()->frameMargins();
        EXPECT_EQ(box.width() + frame.left() + frame.right(), l.width);
        EXPECT_EQ(box.height() + frame.top() + frame.bottom(), l.height);
        EXPECT_EQ(box.lblMessage->pos(), QPoint(l.label.left, l.label.top));
        EXPECT_EQ(box.imgIcon->geometry(),
                  QRect(l.icon.left, l.icon.top, l.icon.width, l.icon.height));
        int shown = 0;
        // Every button exists in every box, but only those whose bit is set are visible.
        for (uint16_t bit : kMsgButtonOrder) {
            QPushButton* b = box.ButtonOf(bit);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->isVisibleTo(&box), (c.buttons & bit) != 0)
                << b->objectName().toStdString();
        }
        for (const auto& placed : l.buttons) {
            QPushButton* b = box.ButtonOf(placed.bit);
            // Each placed button is 75 by 25 at its left and the row top, in the 8-point font
            // Params sets.
            EXPECT_EQ(b->geometry(), QRect(placed.left, l.buttonTop, 75, 25));
            EXPECT_EQ(b->font().pointSize(), 8);
            ++shown;
        }
        EXPECT_EQ(shown, MsgButtonCount(c.buttons));
    }
}

TEST(MsgDlgWindow, LongTextWrapsAtFiveHundredAndTheWindowGrows) {
    // Eighty words are wider than kMsgTextWidth, so the label is held at that width and grows past
    // two lines. The window width becomes 64 + kMsgTextWidth + 30.
    Params(mkInformation, mbOk, Words(80));
    TfrmMsgDlg box;
    box.Prepare();
    EXPECT_EQ(box.lblMessage->width(), kMsgTextWidth);
    EXPECT_GT(box.lblMessage->height(), 2 * box.fontMetrics().height());
    EXPECT_EQ(box.Layout().width, 64 + kMsgTextWidth + 30);
}

// A backup folder of 250 characters has no blank to wrap at: the box still stays within
// the text width, and the question after the path is on it.
TEST(MsgDlgWindow, APathWithoutABlankStaysWithinTheWidth) {
    const std::string question = " - does not exist. Create it?";
    const std::string path = "C:\\" + std::string(246, 'N');
    Params(mkConfirmation, mbYes | mbNo, path + question);
    TfrmMsgDlg box;
    box.Prepare();
    EXPECT_EQ(box.lblMessage->width(), kMsgTextWidth);
    EXPECT_EQ(box.Layout().width, 64 + kMsgTextWidth + 30);
    // Removing the line breaks must give back the exact text, so wrapping the blank-less path only
    // inserts breaks and loses no character.
    QString shown = box.lblMessage->text();
    shown.remove('\n');
    EXPECT_EQ(shown.toStdString(), path + question);
    EXPECT_TRUE(box.lblMessage->text().endsWith("Create it?"));
}

TEST(MsgDlgWindow, TitlesCaptionsAndNames) {
    const std::pair<uint8_t, const char*> titles[] = {{mkWarning, "Warning"},
                                                      {mkError, "Error"},
                                                      {mkInformation, "Information"},
                                                      {mkConfirmation, "Confirmation"},
                                                      {mkPlain, ""}};
    // Each kind sets its title, and only the plain kind leaves the icon without a picture.
    for (const auto& [kind, title] : titles) {
        Params(kind, mbOk);
        TfrmMsgDlg box;
        box.Prepare();
        EXPECT_EQ(box.windowTitle().toStdString(), title);
        EXPECT_EQ(box.imgIcon->pixmap().isNull(), kind == mkPlain);
    }
    // Captions and names are checked on an unprepared box, since the buttons exist from
    // construction.
    TfrmMsgDlg box;
    const std::pair<const char*, const char*> captions[] = {
        {"btnYes", "&Yes"},       {"btnNo", "&No"},       {"btnOk", "&Ok"},
        {"btnCancel", "&Cancel"}, {"btnAbort", "&Abort"}, {"btnRetry", "&Retry"},
        {"btnIgnore", "&Ignore"}, {"btnAll", "&All"},     {"btnNever", "Ne&ver"},
        {"btnHelp", "&Help"}};
    for (const auto& [name, caption] : captions) {
        auto* b = box.findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text().toStdString(), caption);
        // Every button carries a glyph, also where the style draws none for it.
        EXPECT_FALSE(b->icon().pixmap(16, 16).isNull()) << name;
        EXPECT_FALSE(b->icon().pixmap(16, 16, QIcon::Disabled).isNull()) << name;
    }
    for (const char* name : {"lblMessage", "imgIcon", "Timer1"})
        EXPECT_NE(box.findChild<QObject*>(name), nullptr) << name;
}

TEST(MsgDlgWindow, HebrewRightAlignsTheText) {
    // The alignment is read at construction from InterfaceHebrew, so no Params or Prepare is
    // needed. The flag is reset before the second box is built.
    common::InterfaceHebrew = true;
    TfrmMsgDlg hebrew;
    EXPECT_TRUE(hebrew.lblMessage->alignment() & Qt::AlignRight);
    common::InterfaceHebrew = false;
    TfrmMsgDlg other;
    EXPECT_FALSE(other.lblMessage->alignment() & Qt::AlignRight);
}

TEST(MsgDlgWindow, FontIsTheGivenOneWithTheInterfaceFontName) {
    // The family comes from InterfaceFont and the size from MsgDlgParams.Font, so the box shows
    // Courier at 10 points.
    common::InterfaceFont = "Courier";
    Params(mkError, mbOk);
    MsgDlgParams.Font = QFont("Sans", 10);
    TfrmMsgDlg box;
    box.Prepare();
    EXPECT_EQ(box.font().family().toStdString(), "Courier");
    EXPECT_EQ(box.font().pointSize(), 10);
    common::InterfaceFont.clear();
}

TEST(MsgDlgAnswers, ButtonsEscapeAndClose) {
    struct Case {
        const char* what;
        uint16_t buttons;
        uint16_t initial;
        std::deque<ModalDriver::Step> steps;
        uint16_t answer;
    };
    std::vector<Case> cases;
    cases.push_back({"yes", mbYes | mbNo, 2, {Click("btnYes")}, mbYes});
    cases.push_back({"never", mbNever | mbOk, 0, {Click("btnNever")}, mbNever});
    // Escape answers Cancel when it is shown, else No. With OK alone it does nothing, so that case
    // waits 20 ms, checks the box is still open and then clicks OK.
    cases.push_back(
        {"escape with cancel", mbYes | mbNo | mbCancel, 2, {Key(Qt::Key_Escape)}, mbCancel});
    cases.push_back({"escape with no", mbYes | mbNo, 0, {Key(Qt::Key_Escape)}, mbNo});
    cases.push_back({"escape with ok only does nothing",
                     mbOk,
                     4,
                     {Key(Qt::Key_Escape), WaitMs(20), StillOpen(), Click("btnOk")},
                     mbOk});
    // Closing returns InitialResult, here mbNo.
    cases.push_back({"close gives the initial result", mbYes | mbNo, mbNo, {Close()}, mbNo});
    // Nothing here sets a default button, so focus starts on the first button of the row and
    // Return answers Abort.
    cases.push_back({"enter answers the focused button",
                     mbRetry | mbAbort,
                     0,
                     {Key(Qt::Key_Return)},
                     mbAbort}); // Abort comes first in the row
    // Cases are not const so their steps can be moved into the driver.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Params(mkConfirmation, c.buttons);
        MsgDlgParams.InitialResult = c.initial;
        EXPECT_EQ(ShowAndDrive(std::move(c.steps)), c.answer);
    }
}

TEST(MsgDlgAnswers, DefaultButtonGetsTheFocus) {
    Params(mkError, mbRetry | mbIgnore);
    MsgDlgParams.DefaultButton = mbIgnore;
    QString focused;
    // The first step returns false until some widget has focus, so the driver tries it again on
    // the next tick instead of reading too early.
    ShowAndDrive({[&](QWidget* w) {
                      if (!w->focusWidget())
                          return false;
                      focused = w->focusWidget()->objectName();
                      return true;
                  },
                  Key(Qt::Key_Return)});
    EXPECT_EQ(focused.toStdString(), "btnIgnore");

    Params(mkError, mbOk | mbCancel);
    // With no default button the focus goes to the first button of the row, and Ok comes before
    // Cancel.
    MsgDlgParams.DefaultButton = 0;
    ShowAndDrive({[&](QWidget* w) {
                      if (!w->focusWidget())
                          return false;
                      focused = w->focusWidget()->objectName();
                      return true;
                  },
                  Click("btnCancel")});
    EXPECT_EQ(focused.toStdString(), "btnOk");
}

TEST(MsgDlgAnswers, HelpOpensHelpAndTheBoxStays) {
    std::vector<int32_t> opened;
    // The help callback only records its context. Help opens context 110 both by click and by
    // Return on the focused Help default, and the box stays open, so 110 is recorded twice. With
    // context 0 nothing is opened.
    SetMsgDlgHelp([&](int32_t context) { opened.push_back(context); });
    Params(mkInformation, mbOk | mbHelp);
    MsgDlgParams.HelpContext = 110;
    MsgDlgParams.DefaultButton = mbHelp;
    MsgDlgParams.InitialResult = mbOk;
    EXPECT_EQ(ShowAndDrive({Click("btnHelp"), StillOpen(), Key(Qt::Key_Return), StillOpen(),
                            Click("btnOk")}),
              mbOk);
    EXPECT_EQ(opened, (std::vector<int32_t>{110, 110}));

    opened.clear();
    Params(mkInformation, mbOk | mbHelp);
    MsgDlgParams.HelpContext = 0;
    EXPECT_EQ(ShowAndDrive({Click("btnHelp"), StillOpen(), Click("btnOk")}), mbOk);
    EXPECT_TRUE(opened.empty());
    // Cleared so later boxes get no recording callback.
    SetMsgDlgHelp(nullptr);
}

TEST(MsgDlgAnswers, TimeOutGivesThePresetResult) {
    setenv("WD_TIMER_SCALE", "0.001", 1); // 30 s become 30 ms
    Params(mkError, mbRetry | mbIgnore);
    MsgDlgParams.TimeOut = 30;
    MsgDlgParams.TimeOutResult = mbRetry;
    // The time-out ends the box with TimeOutResult, and the empty step list counts as finished at
    // once.
    EXPECT_EQ(ShowAndDrive({}), mbRetry);

    // Without a result the time-out leaves the box open; it still answers a button.
    Params(mkError, mbAbort);
    MsgDlgParams.TimeOut = 10;
    MsgDlgParams.TimeOutResult = 0;
    // Scaled, the 10-second time-out passes in 10 ms, and WaitMs(60) waits well beyond it.
    EXPECT_EQ(ShowAndDrive({WaitMs(60), StillOpen(), Click("btnAbort")}), mbAbort);

    // ... and the close command then answers 0, the time-out's result.
    Params(mkError, mbAbort);
    MsgDlgParams.TimeOut = 10;
    MsgDlgParams.TimeOutResult = 0;
    MsgDlgParams.InitialResult = mbAbort;
    // After the time-out, closing answers 0, not the InitialResult mbAbort set before showing.
    EXPECT_EQ(ShowAndDrive({WaitMs(60), Close()}), 0);
    unsetenv("WD_TIMER_SCALE");
}

TEST(MsgDlgAnswers, ShortcutsReachTheWindowThroughTheSeam) {
    // InstallMsgDlgPresenter sends the dialog seam's requests to this window, so Confirm shows a
    // real box. Clicking No makes it return false, and the presenter is removed at the end.
    InstallMsgDlgPresenter();
    DialogFont = {"Sans", 8};
    DialogTimeOut = 0;
    std::string title;
    ModalDriver driver({[&](QWidget* w) {
                            title = w->windowTitle().toStdString();
                            EXPECT_EQ(Box(w)->lblMessage->text().toStdString(), "Sure?");
                            return true;
                        },
                        Click("btnNo")});
    EXPECT_FALSE(Confirm("Sure?", false, 0));
    EXPECT_EQ(title, "Confirmation");
    wd::platform::SetDialogPresenter(nullptr);
}

} // namespace
} // namespace wd::console
