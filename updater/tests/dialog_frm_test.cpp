// TDialogFrm on the screen (offscreen): pictures, buttons, layout and answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "wd/common/message_table.h"
#include "wd/platform/dialog.h"
#include "wd/updater/dialog_frm.h"

namespace {

using namespace wd::updater;
namespace pf = wd::platform;

// Only kind, text and buttons are set. Every other field, the time-out among them, keeps the
// default that DialogRequest gives it.
pf::DialogRequest Request(uint32_t buttons, pf::DialogKind kind = pf::DIALOG_INFORMATION,
                          const std::string& text = "A new update is ready.") {
    pf::DialogRequest r;
    r.kind = kind;
    r.text = text;
    r.buttons = buttons;
    return r;
}

TEST(TDialogFrm, OkAndCancelWithTheInformationPicture) {
    TDialogFrm dialog;
    // The presenter points at this local dialog. It is cleared before the dialog goes out of
    // scope, so later tests never reach a destroyed object.
    InstallDialogPresenter(&dialog);
    // ShowDialog below blocks until it gets an answer. This zero-delay timer fires from inside
    // that wait, so the checks see the shown dialog. The Cancel click at the end is what lets
    // ShowDialog return mrCancel.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.Pictures[dtInformation]->isVisible());
        for (int type : {dtWarning, dtError, dtConfirmation})
            EXPECT_FALSE(dialog.Pictures[size_t(type)]->isVisible()) << type;
        EXPECT_TRUE(dialog.OKBtn->isVisible());
        EXPECT_TRUE(dialog.CancelBtn->isVisible());
        for (QPushButton* b : {dialog.YesBtn, dialog.NoBtn, dialog.AllBtn, dialog.AbortBtn,
                               dialog.RetryBtn, dialog.IgnoreBtn, dialog.HelpBtn})
            EXPECT_FALSE(b->isVisible()) << b->objectName().toStdString();
        EXPECT_EQ(dialog.DefaultButton(), dialog.OKBtn);
        EXPECT_TRUE(dialog.OKBtn->isDefault());
        // In the row, OK comes before Cancel.
        EXPECT_LT(dialog.OKBtn->x(), dialog.CancelBtn->x());
        EXPECT_EQ(dialog.OKBtn->text(), "&OK");
        EXPECT_EQ(dialog.CancelBtn->text(), "&Cancel");
        EXPECT_EQ(dialog.windowTitle(), "Title");
        dialog.CancelBtn->click();
    });
    EXPECT_EQ(dialog.ShowDialog("A new update is ready.", dtInformation, mbOK | mbCancel, 0),
              mrCancel);
    pf::SetDialogPresenter(nullptr);
}

TEST(TDialogFrm, OneLineLayoutWithTwoButtons) {
    TDialogFrm dialog;
    // Prepare lays the dialog out without showing it, so its geometry can be read at once.
    dialog.Prepare(Request(mbOK | mbCancel, pf::DIALOG_INFORMATION, "<b>Update</b> ready"));
    EXPECT_EQ(dialog.width(), 388);
    EXPECT_EQ(dialog.height(), 113);
    // 78 is the client height 113 less 35, the same relation ArrangeButtons keeps between
    // clientHeight and buttonTop.
    EXPECT_EQ(dialog.OKBtn->y(), 78);
    EXPECT_EQ(dialog.CancelBtn->y(), 78);
    // Centred: as much room left of the row as right of it.
    EXPECT_EQ(dialog.OKBtn->x(), 388 - (dialog.CancelBtn->x() + dialog.CancelBtn->width()));
    // The label starts 58 in from the left and 20 down. Its width, 388 - 58 - 10 = 320, is the
    // width ArrangeButtons passes to its measuring callback.
    EXPECT_EQ(dialog.MainLbl->mapTo(&dialog, QPoint()), QPoint(58, 20));
    EXPECT_EQ(dialog.MainLbl->width(), 388 - 58 - 10);
    EXPECT_EQ(dialog.MainScroll->size(), dialog.MainLbl->size());
    // A notice is shown as typed, never as markup.
    EXPECT_EQ(dialog.MainLbl->textFormat(), Qt::PlainText);
}

TEST(TDialogFrm, NoButtonsStillShowsOk) {
    TDialogFrm dialog;
    // With no buttons asked for, OK is still shown alone and centred: (388 - 90) / 2 = 149, the
    // left ArrangeButtons gives for that case.
    dialog.Prepare(Request(0, pf::DIALOG_WARNING));
    EXPECT_TRUE(dialog.OKBtn->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.Pictures[dtWarning]->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.OKBtn->x(), (388 - dialog.OKBtn->width()) / 2);

    // A kind above 3 shows no picture.
    dialog.Prepare(Request(mbOK, pf::DIALOG_CUSTOM));
    // Preparing the same dialog again also hides the warning picture shown before. The dialog was
    // never shown, so isVisibleTo is used instead of isVisible.
    for (QLabel* picture : dialog.Pictures)
        EXPECT_FALSE(picture->isVisibleTo(&dialog)) << picture->objectName().toStdString();
}

// Each line ends in a newline, so Notice(20) has twenty lines and a trailing newline.
std::string Notice(int lines) {
    std::string notice;
    for (int i = 0; i < lines; ++i)
        notice += "Line " + std::to_string(i) + " of the update notice.\n";
    return notice;
}

TEST(TDialogFrm, LongTextsGrowTheDialog) {
    TDialogFrm dialog;
    dialog.Prepare(Request(mbOK, pf::DIALOG_INFORMATION, "short"));
    const int oneLine = dialog.height();
    dialog.Prepare(Request(mbOK, pf::DIALOG_INFORMATION, Notice(20)));
    EXPECT_GT(dialog.height(), oneLine + 150);
    // The button row sits 10 pixels below the label's bottom edge, and the scroll area keeps the
    // label's height while the text fits.
    EXPECT_EQ(dialog.OKBtn->y(),
              dialog.MainLbl->mapTo(&dialog, QPoint()).y() + dialog.MainLbl->height() + 10);
    EXPECT_EQ(dialog.MainScroll->height(), dialog.MainLbl->height());
}

// The notice comes unsigned from the server: four hundred lines still leave the dialog
// on the screen with its buttons, and the text scrolls to its end.
TEST(TDialogFrm, ALongNoticeScrollsAndTheButtonsStayOnTheScreen) {
    TDialogFrm dialog;
    QTimer::singleShot(0, &dialog, [&] {
        // availableGeometry leaves out the parts of the screen reserved by the desktop, so a
        // dialog inside it is fully usable.
        const QRect screen = QApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(dialog.frameGeometry()))
            << dialog.frameGeometry().height() << " in " << screen.height();
        for (QPushButton* b : {dialog.OKBtn, dialog.CancelBtn}) {
            EXPECT_TRUE(dialog.rect().contains(b->geometry())) << b->objectName().toStdString();
            EXPECT_TRUE(screen.contains(QRect(b->mapToGlobal(QPoint()), b->size())))
                << b->objectName().toStdString();
        }
        QScrollBar* bar = dialog.MainScroll->verticalScrollBar();
        EXPECT_TRUE(bar->isVisible());
        bar->setValue(bar->maximum());
        // The bar's maximum is the label height less the viewport height, so scrolling to the end
        // brings the last line to the bottom. Also, the label wraps narrower than the scroll area
        // by at least the bar's width.
        EXPECT_EQ(bar->maximum(),
                  dialog.MainLbl->height() - dialog.MainScroll->viewport()->height());
        // The wrapped text leaves room for the bar.
        EXPECT_LE(dialog.MainLbl->width() + bar->width(), dialog.MainScroll->width());
        dialog.CancelBtn->click();
    });
    // Present answers in platform values, DIALOG_CANCEL, where ShowDialog answers mrCancel.
    EXPECT_EQ(dialog.Present(Request(mbOK | mbCancel, pf::DIALOG_INFORMATION, Notice(400))),
              pf::DIALOG_CANCEL);
}

TEST(TDialogFrm, TheTimeOutAnswersWithItsResult) {
    TDialogFrm dialog;
    pf::DialogRequest r = Request(mbOK | mbCancel);
    // Nothing clicks here. After 20 ms the dialog answers with timeoutResult, and its timer must
    // be stopped afterwards.
    r.timeoutMs = 20;
    r.timeoutResult = pf::DIALOG_OK;
    EXPECT_EQ(dialog.Present(r), pf::DIALOG_OK);
    EXPECT_FALSE(dialog.TmrDialog->isActive());
}

} // namespace
