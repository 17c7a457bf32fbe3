/*
 * Shows the frameless main window: a fixed picture with three clickable text labels and a small
 * about label drawn over it. Each text label is paired with a push button placed below the visible
 * area that carries the same &-caption. Because of this pairing, an Alt shortcut and a left click
 * released on the label both reach the same slot. Protect System and ToolBox hide the window while
 * the dialog given to SetWindows runs modally. Exit calls the callback given to SetExit, or quits
 * the event loop by default. Holding the right button on the about label for two timer ticks shows
 * an about box, and the cursor turns to a hand over the text labels.
 */
#include "wd/console/wdfwu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "wd/common/message_pump.h"
#include "wd/common/settings.h"
#include "wd/console/form_setup.h"
#include "wd/console/load_picture.h"
#include "wd/console/message_boxes.h"
#include "wd/console/msgdlg.h"
#include "wd/platform/codepage.h"
#include "wd/platform/timer.h"

namespace wd::console {

namespace {

// Number of tmrAbout timeouts the right button must stay down on lblAbout before the about box
// appears.
constexpr int kAboutTicks = 2;

// Builds a centred rich-text label with a translucent background so the picture shows through.
// Mouse tracking is on so MouseMove reaches eventFilter with no button held, which the cursor
// switching depends on.
QLabel* Text(QWidget* parent, const char* name, QRect place) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::RichText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setMouseTracking(true);
    return label;
}

// The button is never clicked on screen; it only carries the &-caption so its Alt shortcut works.
// Auto-default is off so it never turns into a default button.
QPushButton* OffscreenButton(QWidget* parent, const char* name, QRect place) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Built once from the resource and reused, with its hot spot at (10, 1) near the top of the image.
QCursor HandCursor() {
    static const QCursor hand(QPixmap(":/console/hand.png"), 10, 1);
    return hand;
}

// For true the top override cursor is replaced rather than pushed, so repeated mouse moves over
// the labels do not grow Qt's override stack. For false the whole stack is popped, including
// cursors pushed by any other code.
void SetProgramCursor(bool hand) {
    if (hand) {
        if (QGuiApplication::overrideCursor())
            QGuiApplication::changeOverrideCursor(HandCursor());
        else
            QGuiApplication::setOverrideCursor(HandCursor());
        return;
    }
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

// Turns an &-caption into HTML. The first & before a non-& character underlines that character,
// "&&" gives one "&", and a trailing lone & stays. Later mnemonics lose their & and show plain.
// Examples: "E&xit" gives "E<u>x</u>it", and "A&&B" gives "A&amp;B".
QString UnderlinedCaption(const QString& caption) {
    QString html;
    bool underlined = false;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        QChar c = caption[i];
        if (c == u'&' && i + 1 < caption.size()) {
            c = caption[++i];
            if (c != u'&' && !underlined) {
                underlined = true;
                html += "<u>" + QString(c).toHtmlEscaped() + "</u>";
                continue;
            }
        }
        html += QString(c).toHtmlEscaped();
    }
    return html;
}

// exit_ quits the event loop with code 0 until SetExit replaces it.
TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      exit_([] { QCoreApplication::exit(0); }) {
    setObjectName("TMainForm");
    // Matches the picture's geometry; the mnemonic buttons are placed below this height.
    setFixedSize(437, 250);
    QFont font("Arial");
    font.setPixelSize(21);
    font.setBold(true);
    font.setItalic(true);
    setFont(font);
    QPalette text = palette();
    text.setColor(QPalette::WindowText, QColor(255, 244, 200));
    setPalette(text);

    imgMain = new QLabel(this);
    imgMain->setObjectName("imgMain");
    imgMain->setPixmap(QPixmap(":/console/main.png"));
    imgMain->setGeometry(0, 0, 437, 250);
    imgMain->setMouseTracking(true);
    // Created after imgMain, so as later siblings they are painted above the picture.
    lblOnline = Text(this, "lblOnline", {130, 110, 222, 25});
    lblTools = Text(this, "lblTools", {130, 165, 222, 25});
    lblExit = Text(this, "lblExit", {296, 212, 110, 25});
    lblAbout = Text(this, "lblAbout", {26, 15, 39, 42});
    QFont small = font;
    small.setPixelSize(16);
    lblAbout->setFont(small);
    // Every button's y lies below the form's 250-pixel height, so none of them is seen.
    btnOnline = OffscreenButton(this, "btnOnline", {392, 373, 49, 20});
    btnTools = OffscreenButton(this, "btnTools", {392, 392, 65, 17});
    btnExit = OffscreenButton(this, "btnExit", {88, 416, 75, 25});
    tmrAbout = new QTimer(this);
    tmrAbout->setObjectName("tmrAbout");
    tmrAbout->setInterval(int(platform::ScaledMs(1000)));

    // Routes the picture's and the labels' mouse events to eventFilter, which gives them their
    // cursor, click and about behaviour.
    for (QLabel* l : {imgMain, lblOnline, lblTools, lblExit, lblAbout})
        l->installEventFilter(this);
    connect(btnOnline, &QPushButton::clicked, this, &TMainForm::btnOnlineClick);
    connect(btnTools, &QPushButton::clicked, this, &TMainForm::btnToolsClick);
    connect(btnExit, &QPushButton::clicked, this, &TMainForm::btnExitClick);
    connect(tmrAbout, &QTimer::timeout, this, &TMainForm::tmrAboutTimer);

    // Centres the window on the primary screen's available area; with no screen it stays where Qt
    // puts it.
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Runs last because it sets texts on the labels and buttons created above.
    FormCreate();
}

void TMainForm::FormCreate() {
    setWindowTitle(MsgQ("Wardmere 95"));
    const std::pair<QLabel*, QPushButton*> texts[] = {
        {lblOnline, btnOnline}, {lblTools, btnTools}, {lblExit, btnExit}};
    const char* keys[] = {"&Protect System", "&ToolBox", "E&xit"};
    // The three entries of texts and keys line up by index.
    for (std::size_t i = 0; i < 3; ++i) {
        const QString caption = MsgQ(keys[i]);
        // The label shows its letter underlined; the button beside it takes Alt with it.
        texts[i].first->setText(UnderlinedCaption(caption));
        texts[i].second->setText(caption);
    }
    // Lets message dialogs open help for the context they are given.
    SetMsgDlgHelp([](int32_t context) { OpenHelp(context); });
    // The loaded picture may differ in size from the resource, so the label takes the picture's
    // size.
    LoadPicture(imgMain, "main.bmp");
    imgMain->resize(imgMain->pixmap().size());
    // A Japanese interface swaps only the font family; size, bold and italic stay.
    if (common::InterfaceJapanese) {
        QFont f = font();
        f.setFamily(platform::FromCodePage(common::InterfaceFont));
        setFont(f);
    }
}

void TMainForm::SetWindows(QDialog* online, QDialog* tools) {
    online_ = online;
    tools_ = tools;
}

void TMainForm::SetExit(std::function<void()> exitProgram) {
    exit_ = std::move(exitProgram);
}

// exec runs a nested event loop, so the main window stays hidden until the dialog closes. A null
// dialog, such as one never given to SetWindows, does nothing.
void TMainForm::ShowModalFrom(QDialog* window) {
    if (!window)
        return;
    hide();
    window->exec();
    show();
}

void TMainForm::btnOnlineClick() {
    ShowModalFrom(online_);
}

void TMainForm::btnToolsClick() {
    ShowModalFrom(tools_);
}

void TMainForm::btnExitClick() {
    exit_();
}

// A right press sets AboutTicks to 0. The first timeout makes it 1, which is below kAboutTicks, so
// nothing happens. The second makes it 2, which stops the timer and shows the box. A release on
// lblAbout or a move over the picture stops the timer before that.
void TMainForm::tmrAboutTimer() {
    if (++AboutTicks < kAboutTicks)
        return;
    tmrAbout->stop();
    // Shown as it is, without the message table.
    ShowInfo("About!", 0);
}

// The cast happens before the type check but is used only in the mouse cases. Every event is
// passed on afterwards, so nothing is swallowed.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseMove:
        if (watched == imgMain) {
            SetProgramCursor(false);
            tmrAbout->stop();
        } else if (watched == lblOnline || watched == lblTools || watched == lblExit) {
            SetProgramCursor(true);
        }
        break;
    case QEvent::MouseButtonPress:
        // Only the right button starts the about countdown; other buttons do nothing here.
        if (watched == lblAbout && mouse->button() == Qt::RightButton) {
            AboutTicks = 0;
            tmrAbout->start();
        }
        break;
    case QEvent::MouseButtonRelease:
        // Any release on lblAbout ends the countdown, whatever the button.
        if (watched == lblAbout) {
            tmrAbout->stop();
        } else if (mouse->button() == Qt::LeftButton &&
                   static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
            if (watched == lblOnline)
                btnOnlineClick();
            else if (watched == lblTools)
                btnToolsClick();
            else if (watched == lblExit)
                btnExitClick();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool TMainForm::event(QEvent* event) {
    // The base class handles activation first; pending messages are then processed, and the base
    // result is returned unchanged.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate)
        common::ProcessPendingMessages(this);
    return handled;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Closed is emitted only when the close was accepted, so a refused close leaves listeners
    // unaware.
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit Closed();
}

} // namespace wd::console
