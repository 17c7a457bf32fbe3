/*
 * Shows a message box whose content comes entirely from the shared MsgDlgParams.
 * InstallMsgDlgPresenter routes platform dialog requests into those parameters and calls
 * ShowMsgDlg. ShowMsgDlg builds a fresh TfrmMsgDlg and calls Prepare, which reads the parameters,
 * sizes the text and lays out the box. It then runs the box modally and returns Answer. All ten
 * buttons are created hidden, and Prepare shows only those in the Buttons mask. Answer starts as
 * InitialResult and can be replaced by a button click, by Escape, or by the timeout, so the
 * parameters must be filled before Prepare runs.
 */
#include "wd/console/msgdlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <bit>

#include "wd/common/fit_label.h"
#include "wd/common/message_table.h"
#include "wd/common/settings.h"
#include "wd/console/message_boxes.h"
#include "wd/platform/codepage.h"
#include "wd/platform/dialog.h"
#include "wd/platform/timer.h"

namespace wd::console {

namespace pf = wd::platform;

// Read by Prepare, keyPressEvent, btnHelpClick and Timer1Timer, so one request's values stay in
// force until the next request overwrites them.
TMsgDlgParams MsgDlgParams;

namespace {

// Set through SetMsgDlgHelp. While it is empty, the Help button does nothing.
std::function<void(int32_t)> OpenHelp;

QString Msg(const char* key) {
    return pf::FromCodePage(common::MsgText(key));
}

struct ButtonEntry {
    uint16_t bit;
    const char* name;
    const char* captionKey;
    QStyle::StandardPixmap glyph;
};

// ButtonOf finds a button at index countr_zero(bit), and the constructor stores entry i at index
// i. So entry i is only reached when its bit is 1 << i. The named-pointer list in the constructor
// must follow this same order.
constexpr ButtonEntry kButtons[] = {
    {mbYes, "btnYes", "&Yes", QStyle::SP_DialogYesButton},
    {mbNo, "btnNo", "&No", QStyle::SP_DialogNoButton},
    {mbOk, "btnOk", "&Ok", QStyle::SP_DialogOkButton},
    {mbCancel, "btnCancel", "&Cancel", QStyle::SP_DialogCancelButton},
    {mbAbort, "btnAbort", "&Abort", QStyle::SP_DialogAbortButton},
    {mbRetry, "btnRetry", "&Retry", QStyle::SP_DialogRetryButton},
    {mbIgnore, "btnIgnore", "&Ignore", QStyle::SP_DialogIgnoreButton},
    {mbAll, "btnAll", "&All", QStyle::SP_DialogYesToAllButton},
    {mbNever, "btnNever", "Ne&ver", QStyle::SP_CustomBase},
    {mbHelp, "btnHelp", "&Help", QStyle::SP_DialogHelpButton},
};

// Glyphs drawn here, for the Never button and for every button whose style has none
// (many styles draw only Yes, No, OK and Cancel), in the enabled and the disabled state.
void PaintGlyph(QPainter& p, uint16_t bit) {
    // Draws with the pen the caller sets on a 16 by 16 pixmap. Any bit not listed falls to the
    // tick.
    switch (bit) {
    case mbNever: // a struck-through circle
        p.drawEllipse(2, 2, 12, 12);
        p.drawLine(4, 12, 12, 4);
        break;
    case mbAbort: // stop
        // The solid square takes the pen colour, so the Disabled variant turns grey along with the
        // outline.
        p.setBrush(p.pen().color());
        p.drawRect(4, 4, 8, 8);
        break;
    case mbRetry: // once more round
        // Qt arc angles are in sixteenths of a degree, so this arc starts at 60 degrees and sweeps
        // 270.
        p.drawArc(3, 3, 10, 10, 60 * 16, 270 * 16);
        p.drawLine(10, 2, 11, 5);
        p.drawLine(11, 5, 8, 6);
        break;
    case mbIgnore: // past it
        p.drawLine(2, 8, 13, 8);
        p.drawLine(10, 5, 13, 8);
        p.drawLine(13, 8, 10, 11);
        break;
    case mbAll: // two ticks
        p.drawPolyline(QPolygon({QPoint(1, 8), QPoint(4, 11), QPoint(9, 4)}));
        p.drawPolyline(QPolygon({QPoint(7, 11), QPoint(14, 4)}));
        break;
    case mbHelp:
        p.drawEllipse(2, 2, 12, 12);
        p.drawText(QRect(2, 2, 12, 12), Qt::AlignCenter, "?");
        break;
    case mbNo:
    case mbCancel:
        p.drawLine(4, 4, 12, 12);
        p.drawLine(4, 12, 12, 4);
        break;
    default: // Yes, OK
        p.drawPolyline(QPolygon({QPoint(3, 8), QPoint(6, 11), QPoint(13, 4)}));
        break;
    }
}

// Refusing answers are red, Ignore and Help are blue, and every other button is green.
QColor GlyphColor(uint16_t bit) {
    switch (bit) {
    case mbNever:
    case mbAbort:
    case mbNo:
    case mbCancel:
        return QColor(180, 0, 0);
    case mbIgnore:
    case mbHelp:
        return QColor(0, 70, 160);
    default:
        return QColor(0, 128, 0);
    }
}

// Paints the glyph twice: once in its own colour for the Normal mode and once in grey for the
// Disabled mode.
QIcon DrawnGlyph(uint16_t bit) {
    QIcon icon;
    for (const auto& [mode, color] : {std::pair{QIcon::Normal, GlyphColor(bit)},
                                      std::pair{QIcon::Disabled, QColor(150, 150, 150)}}) {
        QPixmap pm(16, 16);
        // A new QPixmap is not initialised, so it is cleared before drawing to keep the corners
        // see-through.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color, 2));
        PaintGlyph(p, bit);
        icon.addPixmap(pm, mode);
    }
    return icon;
}

// A style icon is used when the style has one. Never always gets the drawn glyph, because its
// table entry holds SP_CustomBase rather than a real icon.
QIcon ButtonGlyph(const ButtonEntry& button, const QStyle* style) {
    if (button.bit != mbNever) {
        const QIcon icon = style->standardIcon(button.glyph);
        if (!icon.isNull())
            return icon;
    }
    return DrawnGlyph(button.bit);
}

// Any kind other than warning, error or information gets the question icon.
QStyle::StandardPixmap KindIcon(uint8_t kind) {
    switch (kind) {
    case mkWarning:
        return QStyle::SP_MessageBoxWarning;
    case mkError:
        return QStyle::SP_MessageBoxCritical;
    case mkInformation:
        return QStyle::SP_MessageBoxInformation;
    default:
        return QStyle::SP_MessageBoxQuestion;
    }
}

} // namespace

TfrmMsgDlg::TfrmMsgDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("TfrmMsgDlg");
    lblMessage = new QLabel(this);
    lblMessage->setObjectName("lblMessage");
    imgIcon = new QLabel(this);
    imgIcon->setObjectName("imgIcon");
    imgIcon->setGeometry(kMsgIconDesignLeft, kMsgIconDesignTop, kMsgIconDesignWidth,
                         kMsgIconDesignHeight);
    // These pointers to members follow kButtons order, so entry i fills both the named member and
    // buttons_[i].
    QPushButton** named[] = {&btnYes,   &btnNo,     &btnOk,  &btnCancel, &btnAbort,
                             &btnRetry, &btnIgnore, &btnAll, &btnNever,  &btnHelp};
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(kButtons[i].name);
        b->resize(kMsgButtonWidth, kMsgButtonHeight);
        b->setIcon(ButtonGlyph(kButtons[i], style()));
        b->hide();
        const uint16_t bit = kButtons[i].bit;
        // Help keeps the box open. Every other button records its own bit as the answer and closes
        // the box.
        if (bit == mbHelp)
            connect(b, &QPushButton::clicked, this, &TfrmMsgDlg::btnHelpClick);
        else
            connect(b, &QPushButton::clicked, this, [this, bit] { Answered(bit); });
        *named[i] = b;
        buttons_[i] = b;
    }
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    connect(Timer1, &QTimer::timeout, this, &TfrmMsgDlg::Timer1Timer);
    FormCreate();
}

void TfrmMsgDlg::FormCreate() {
    for (const ButtonEntry& button : kButtons)
        ButtonOf(button.bit)->setText(Msg(button.captionKey));
    if (common::InterfaceHebrew)
        lblMessage->setAlignment(Qt::AlignRight | Qt::AlignTop);
}

// Rejects zero, combined masks and any bit above mbHelp. For example, bit 8 gives countr_zero 3,
// which selects buttons_[3].
QPushButton* TfrmMsgDlg::ButtonOf(uint16_t bit) const {
    if (!std::has_single_bit(unsigned(bit)) || bit > mbHelp)
        return nullptr;
    return buttons_[std::countr_zero(unsigned(bit))];
}

// Must run after MsgDlgParams is filled and before exec. It reads no other input.
void TfrmMsgDlg::Prepare() {
    const TMsgDlgParams& p = MsgDlgParams;
    QFont font = p.Font;
    font.setFamily(pf::FromCodePage(common::InterfaceFont));
    setFont(font);
    // InitialResult is what the caller gets back when the box closes without a button, for example
    // from the title-bar close.
    Answer = p.InitialResult;
    Timer1->stop();
    if (p.TimeOut != 0) {
        // TimeOut is in seconds and goes through ScaledMs. For example, 5 becomes 5000 before
        // scaling.
        Timer1->setInterval(int(pf::ScaledMs(p.TimeOut * 1000)));
        Timer1->start();
    }
    setWindowTitle(QString());
    // Kinds below mkPlain get a title, a beep and an icon. A plain box keeps an empty title and an
    // icon label with no picture.
    if (p.Kind < mkPlain) {
        setWindowTitle(Msg(MsgKindTitleKey(p.Kind)));
        QApplication::beep();
        const QPixmap icon = style()->standardIcon(KindIcon(p.Kind)).pixmap(32, 32);
        imgIcon->setPixmap(icon);
        imgIcon->setGeometry(10, 10, icon.width(), icon.height());
    }
    // FitLabel must size the label first, because LayOutMsgDlg places everything around the
    // label's resulting width and height.
    common::FitLabel(lblMessage, pf::FromCodePage(p.Msg), kMsgTextWidth);
    const bool iconShown = p.Kind < mkPlain;
    // Without an icon, a zero size is passed so the layout leaves no room for one.
    layout_ =
        LayOutMsgDlg(p.Kind, p.Buttons, iconShown ? imgIcon->width() : 0,
                     iconShown ? imgIcon->height() : 0, lblMessage->width(), lblMessage->height());
    lblMessage->move(layout_.label.left, layout_.label.top);
    QFont buttonFont = font;
    buttonFont.setPointSize(8);
    focusButton_ = nullptr;
    for (const auto& placed : layout_.buttons) {
        QPushButton* b = ButtonOf(placed.bit);
        b->setFont(buttonFont);
        b->setGeometry(placed.left, layout_.buttonTop, kMsgButtonWidth, kMsgButtonHeight);
        b->show();
        // The focus goes to the first placed button when DefaultButton is 0, and otherwise to the
        // placed button with that bit. It goes nowhere when that bit is not placed.
        if (!focusButton_ && (p.DefaultButton == 0 || p.DefaultButton == placed.bit))
            focusButton_ = b;
    }
    // The sizes are the window's outer ones; the frame comes off the client area.
    winId();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // The layout gives outer sizes. For example, a width of 300 with 8-pixel frames on each side
    // fixes the client width at 284.
    setFixedSize(layout_.width - frame.left() - frame.right(),
                 layout_.height - frame.top() - frame.bottom());
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center().x() - layout_.width / 2, area.center().y() - layout_.height / 2);
    }
}

// The default button and focus are applied on every show, so Enter presses the chosen button.
void TfrmMsgDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (focusButton_) {
        focusButton_->setDefault(true);
        focusButton_->setFocus();
    }
}

void TfrmMsgDlg::keyPressEvent(QKeyEvent* event) {
    // Escape answers Cancel, or No if Cancel is absent. With neither button present, the key is
    // swallowed and the box stays open instead of reaching QDialog's reject.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (MsgDlgParams.Buttons & mbCancel)
            Answered(mbCancel);
        else if (MsgDlgParams.Buttons & mbNo)
            Answered(mbNo);
        return;
    }
    QDialog::keyPressEvent(event);
}

// The timer is stopped so it cannot overwrite the answer. The dialog result code is not used,
// because the caller reads Answer.
void TfrmMsgDlg::Answered(uint16_t bit) {
    Answer = bit;
    Timer1->stop();
    done(QDialog::Accepted);
}

void TfrmMsgDlg::btnHelpClick() {
    if (MsgDlgParams.HelpContext != 0 && OpenHelp)
        OpenHelp(MsgDlgParams.HelpContext);
}

// The timer repeats. When TimeOutResult is 0, the box stays open, but Answer is now 0, so a later
// close without a button returns 0 instead of InitialResult.
void TfrmMsgDlg::Timer1Timer() {
    Answer = MsgDlgParams.TimeOutResult;
    if (Answer != 0)
        Answered(Answer);
}

uint16_t ShowMsgDlg() {
    TfrmMsgDlg dialog;
    dialog.Prepare();
    dialog.exec();
    return dialog.Answer;
}

void SetMsgDlgHelp(std::function<void(int32_t)> openHelp) {
    OpenHelp = std::move(openHelp);
}

void StartMsgDlgUnit() {
    MsgDlgParams = TMsgDlgParams{};
}

// Narrowing casts keep only the low bits of each request field. The timeout is rounded up to whole
// seconds: 1500 ms gives 2, and 0 gives 0, which starts no timer.
void InstallMsgDlgPresenter() {
    pf::SetDialogPresenter([](const pf::DialogRequest& r) -> uint32_t {
        MsgDlgParams.Msg = r.text;
        MsgDlgParams.Kind = static_cast<uint8_t>(r.kind);
        MsgDlgParams.Buttons = static_cast<uint16_t>(r.buttons);
        MsgDlgParams.DefaultButton = static_cast<uint16_t>(r.defaultButton);
        MsgDlgParams.InitialResult = static_cast<uint16_t>(r.closeResult);
        // Only the point size survives, because Prepare replaces the font family with the
        // interface font.
        MsgDlgParams.Font = QFont(pf::FromCodePage(DialogFont.name), DialogFont.pointSize);
        MsgDlgParams.TimeOut = (r.timeoutMs + 999) / 1000;
        MsgDlgParams.TimeOutResult = static_cast<uint16_t>(r.timeoutResult);
        MsgDlgParams.HelpContext = r.helpContext;
        return ShowMsgDlg();
    });
}

} // namespace wd::console
