/*
 * Shows the updater's message box as a Qt dialog. InstallDialogPresenter hands the platform seam a
 * presenter, and each request goes through Present, which sets the buttons, picture and text, lays
 * them out with the shared ArrangeButtons and runs the dialog modally. One dialog serves every
 * request, so Prepare resets visibility, size and scroll position from the request alone. A click
 * or the optional timeout ends exec through Answer, and Present turns the result back into the
 * seam's button bit.
 */
#include "wd/updater/dialog_frm.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include "wd/common/message_table.h"
#include "wd/platform/codepage.h"

namespace wd::updater {

namespace pf = wd::platform;

namespace {

constexpr DialogGeometry kGeometry;
constexpr int kPictureLeft = 5;
constexpr int kPictureSize = 48;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 25;
// OKBtn is taken from the second entry of kDialogButtons, so this index and that table's order
// must agree.
constexpr size_t kOkIndex = 1; // OKBtn in the row
// Room kept for the window's frame and title bar beside the client area.
constexpr int kFrameAllowance = 64;

QString Msg(const char* key) {
    return pf::FromCodePage(common::MsgText(key));
}

struct PictureEntry {
    const char* name;
    QStyle::StandardPixmap icon;
};
// A request's kind picks the picture by index: kind 0 shows ImgWarning, 3 shows ImgConfirmation,
// and any other kind shows none. The constructor reads this table once for each of Pictures, so it
// must be at least as long.
constexpr PictureEntry kPictures[] = {
    {"ImgWarning", QStyle::SP_MessageBoxWarning},
    {"ImgError", QStyle::SP_MessageBoxCritical},
    {"ImgInformation", QStyle::SP_MessageBoxInformation},
    {"ImgConfirmation", QStyle::SP_MessageBoxQuestion},
};

} // namespace

TDialogFrm::TDialogFrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("TDialogFrm");
    for (size_t i = 0; i < Pictures.size(); ++i) {
        auto* picture = new QLabel(this);
        picture->setObjectName(kPictures[i].name);
        picture->setGeometry(kPictureLeft, kGeometry.pictureTop, kPictureSize, kPictureSize);
        picture->setPixmap(style()->standardIcon(kPictures[i].icon).pixmap(kPictureSize));
        picture->hide();
        Pictures[i] = picture;
    }
    // The text scrolls when it is taller than the screen allows (ArrangeButtons).
    MainScroll = new QScrollArea(this);
    MainScroll->setObjectName("MainScroll");
    MainScroll->setFrameShape(QFrame::NoFrame);
    MainScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The label keeps the size ArrangeButtons fixes and the area scrolls it, instead of squeezing
    // it into the viewport.
    MainScroll->setWidgetResizable(false);
    MainScroll->move(kGeometry.labelLeft, kGeometry.labelTop);
    MainLbl = new QLabel;
    MainLbl->setObjectName("MainLbl");
    // The notice comes from the network: shown as typed, never as markup.
    MainLbl->setTextFormat(Qt::PlainText);
    MainLbl->setWordWrap(true);
    MainLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    MainScroll->setWidget(MainLbl);

    QPushButton** named[] = {&YesBtn, &OKBtn,    &NoBtn,    &CancelBtn,
                             &AllBtn, &AbortBtn, &RetryBtn, &IgnoreBtn};
    for (size_t i = 0; i < kDialogButtons.size(); ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(kDialogButtons[i].name);
        b->resize(kButtonWidth, kButtonHeight);
        b->hide();
        const uint16_t result = kDialogButtons[i].result;
        connect(b, &QPushButton::clicked, this, [this, result] { Answer(result); });
        *named[i] = b;
        row_[i] = b;
    }
    // No caller gives a help context; the button only shows that there would be help.
    HelpBtn = new QPushButton(this);
    HelpBtn->setObjectName("HelpBtn");
    HelpBtn->resize(kButtonWidth, kButtonHeight);
    HelpBtn->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    HelpBtn->hide();

    TmrDialog = new QTimer(this);
    TmrDialog->setObjectName("TmrDialog");
    TmrDialog->setSingleShot(true);
    // Single-shot; it answers with the result of the request's timeoutResult bit, and a dialog
    // that has already closed ignores it.
    connect(TmrDialog, &QTimer::timeout, this, [this] {
        if (isVisible())
            Answer(ResultOfButton(timeoutResult_));
    });
    FormCreate();
}

void TDialogFrm::FormCreate() {
    for (size_t i = 0; i < kDialogButtons.size(); ++i)
        row_[i]->setText(Msg(kDialogButtons[i].captionKey));
    setWindowTitle(Msg("Title"));
}

void TDialogFrm::ArrangeButtons(const QString& text) {
    std::vector<RowButton> row;
    std::vector<QPushButton*> controls(row_.begin(), row_.end());
    controls.push_back(HelpBtn);
    for (QPushButton* b : controls)
        row.push_back({!b->isHidden(), b->x(), b->width(), b->height()});
    DialogGeometry geometry = kGeometry;
    if (QScreen* screen = QApplication::primaryScreen())
        geometry.maxClientHeight = screen->availableGeometry().height() - kFrameAllowance;
    geometry.scrollBarWidth = MainScroll->verticalScrollBar()->sizeHint().width();
    // The callback fixes the label's width, wraps the text to it and fixes the height; a scrolling
    // layout calls it a second time at the narrower width, leaving the label taller than its box.
    const DialogLayout layout = updater::ArrangeButtons(row, kOkIndex, geometry, [&](int width) {
        MainLbl->setFixedWidth(width);
        MainLbl->setText(text);
        const int height = MainLbl->heightForWidth(width);
        MainLbl->setFixedHeight(height);
        return height;
    });
    MainScroll->setVerticalScrollBarPolicy(layout.textScrolls ? Qt::ScrollBarAlwaysOn
                                                              : Qt::ScrollBarAlwaysOff);
    MainScroll->resize(layout.labelWidth, layout.textHeight);
    // Lays the viewport and the bar out now, not once the dialog shows.
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(MainScroll, &relayout);
    // Each request starts its text at the top, not where the previous one was scrolled.
    MainScroll->verticalScrollBar()->setValue(0);
    if (layout.okShownInstead)
        OKBtn->show();
    // The first visible button answers Enter; there is none when OK was shown only because no
    // button was asked for.
    default_ = layout.defaultButton >= 0 ? controls[size_t(layout.defaultButton)] : nullptr;
    for (size_t i = 0; i < controls.size(); ++i) {
        controls[i]->move(layout.buttonLeft[i], layout.buttonTop);
        controls[i]->setDefault(controls[i] == default_);
    }
    setFixedSize(layout.clientWidth, layout.clientHeight);
}

void TDialogFrm::Prepare(const pf::DialogRequest& request) {
    for (size_t i = 0; i < kDialogButtons.size(); ++i)
        row_[i]->setVisible((request.buttons & kDialogButtons[i].bit) != 0);
    HelpBtn->setVisible(request.helpContext != 0);
    for (size_t i = 0; i < Pictures.size(); ++i)
        Pictures[i]->setVisible(request.kind == i);
    ArrangeButtons(pf::FromCodePage(request.text));
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

uint32_t TDialogFrm::Present(const pf::DialogRequest& request) {
    Prepare(request);
    // Set before the timer starts, so a timeout answers for this request; a timeout of 0 leaves
    // the dialog open until a click.
    timeoutResult_ = request.timeoutResult;
    if (request.timeoutMs != 0)
        TmrDialog->start(int(request.timeoutMs));
    const int result = exec();
    TmrDialog->stop();
    return ButtonOfResult(static_cast<uint16_t>(result));
}

void TDialogFrm::Answer(uint16_t result) {
    // Stopping the timer keeps it from firing into the next request.
    TmrDialog->stop();
    done(result);
}

uint16_t TDialogFrm::ShowDialog(const std::string& text, uint8_t type, uint16_t buttons,
                                int32_t help) {
    return updater::ShowDialog(text, type, buttons, help);
}

// The presenter keeps the raw pointer, so the dialog must outlive every request shown after this
// call.
void InstallDialogPresenter(TDialogFrm* dialog) {
    pf::SetDialogPresenter(
        [dialog](const pf::DialogRequest& request) { return dialog->Present(request); });
}

} // namespace wd::updater
