/*
 * The updater's Qt window builds the fixed-size form, creates a TUpdateMachine from the settings
 * read for this program, and copies the machine's state onto its labels, progress bar, picture,
 * Cancel button and timers each time Changed fires. Transfer notifications reach the machine
 * through the window registered with the platform, and the buttons and both timers call its
 * handlers. Showing or activating the window queues FormActivate; closing it, or the machine's
 * EndProgram, leaves the event loop.
 */
#include "wd/updater/update_frm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "wd/common/message_table.h"
#include "wd/common/settings.h"
#include "wd/common/strings.h"
#include "wd/platform/codepage.h"
#include "wd/platform/qt_window_messages.h"
#include "wd/platform/timer.h"

namespace wd::updater {

namespace pf = wd::platform;

namespace {

QString MsgQ(const std::string& key) {
    return pf::FromCodePage(common::MsgText(key));
}

// Two computers and the line between them.
QPixmap ConnectPicture() {
    QPixmap pm(40, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // Each computer has a teal screen 13 by 10 with a grey base below, one at x = 1 and one at x =
    // 25; the dotted line joins them at y = 8.
    for (int left : {1, 25}) {
        p.setPen(Qt::black);
        p.setBrush(QColor(0, 128, 128));
        p.drawRect(left, 2, 13, 10);
        p.setBrush(Qt::lightGray);
        p.drawRect(left - 1, 15, 15, 4);
    }
    p.setPen(QPen(Qt::darkBlue, 2, Qt::DotLine));
    p.drawLine(15, 8, 25, 8);
    return pm;
}

// Each label is 16 pixels high and plain text, so a file name is never read as markup.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, int width) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(left, top, width, 16);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TUpdateFrm::TUpdateFrm(const std::string& programPath, const std::string& firstArgument,
                       const std::string& libraryName)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("TUpdateFrm");
    setFixedSize(372, 144);
    LblLocation = MakeLabel(this, "LblLocation", 10, 12, 60);
    LblSaving = MakeLabel(this, "LblSaving", 10, 32, 60);
    LblStatusCaption = MakeLabel(this, "LblStatusCaption", 10, 52, 60);
    LblRemoteFile = MakeLabel(this, "LblRemoteFile", 72, 12, 290);
    LblLocalFile = MakeLabel(this, "LblLocalFile", 72, 32, 290);
    LblStatus = MakeLabel(this, "LblStatus", 72, 52, 290);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setGeometry(10, 78, 300, 16);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ImgConnect = new QLabel(this);
    ImgConnect->setObjectName("ImgConnect");
    ImgConnect->setPixmap(ConnectPicture());
    ImgConnect->setGeometry(322, 72, 40, 24);
    ImgConnect->hide();
    BtnHide = new QPushButton(this);
    BtnHide->setObjectName("BtnHide");
    BtnHide->setGeometry(104, 108, 80, 25);
    BtnCancel = new QPushButton(this);
    BtnCancel->setObjectName("BtnCancel");
    BtnCancel->setGeometry(192, 108, 80, 25);
    TmrConnect = new QTimer(this);
    TmrConnect->setObjectName("TmrConnect");
    TmrClose = new QTimer(this);
    TmrClose->setObjectName("TmrClose");

    // Registered before FormCreate builds the machine, because the machine needs window_; a
    // notification that arrives earlier finds machine_ empty and is dropped. Every message returns
    // 0.
    window_ = pf::RegisterWidgetWindow(
        this, "TUpdateFrm",
        [this](uint32_t message, uint32_t wParam, int32_t lParam) {
            if (message == wd::outside::WM_NET_NOTIFY && machine_)
                machine_->TransferMessage(wParam, lParam);
            return 0;
        },
        false);
    FormCreate(programPath, firstArgument, libraryName);

    // Hide only minimizes the window; the transfer and its timers keep running.
    connect(BtnHide, &QPushButton::clicked, this, [this] { showMinimized(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { machine_->BtnCancelClick(); });
    connect(TmrConnect, &QTimer::timeout, this, [this] { machine_->TmrConnectTimer(); });
    connect(TmrClose, &QTimer::timeout, this, [this] { machine_->TmrCloseTimer(); });
}

TUpdateFrm::~TUpdateFrm() = default;

void TUpdateFrm::FormCreate(const std::string& programPath, const std::string& firstArgument,
                            const std::string& libraryName) {
    // The interface font is 8 points, or 9 when the table's Interface Language is japanese in any
    // ASCII case.
    QFont font(pf::FromCodePage(common::InterfaceFont));
    font.setPointSize(8);
    if (common::LowCaseAscii(common::MsgText("Interface Language")) == "japanese")
        font.setPointSize(9);
    setFont(font);

    setWindowTitle(MsgQ("Automatic Update"));
    BtnHide->setText(MsgQ("&Hide"));
    BtnCancel->setText(MsgQ("&Cancel"));
    LblLocation->setText(MsgQ("Location:"));
    LblSaving->setText(MsgQ("Saving:"));
    LblStatusCaption->setText(MsgQ("Status:"));

    machine_ = std::make_unique<TUpdateMachine>(ReadUpdateSettings(programPath, firstArgument),
                                                window_, libraryName);
    // The top is handed over before the first ShowMachine, so the picture moves between 72 and 74
    // rather than to the machine's initial 0.
    machine_->SetConnectTop(ImgConnect->y());
    machine_->Changed = [this] { ShowMachine(); };
    machine_->EndProgram = [this] { EndProgram(); };
    ShowMachine();
}

// Every field is copied each time, whatever changed; repaint rather than update draws at once.
void TUpdateFrm::ShowMachine() {
    const TUpdateMachine& m = *machine_;
    LblRemoteFile->setText(pf::FromCodePage(m.RemoteFile()));
    LblLocalFile->setText(pf::FromCodePage(m.LocalFile()));
    LblStatus->setText(pf::FromCodePage(m.Status()));
    ProgressBar->setValue(m.Progress());
    ImgConnect->setVisible(m.ConnectVisible());
    ImgConnect->move(ImgConnect->x(), m.ConnectTop());
    BtnCancel->setEnabled(m.CancelEnabled());
    SyncTimer(TmrConnect, UpdateTimer::Connect, kConnectIntervalMs);
    SyncTimer(TmrClose, UpdateTimer::Close, kCloseIntervalMs);
    if (isVisible())
        repaint();
}

// A running timer is left alone, so a Changed call never restarts its interval; the interval is
// scaled by ScaledMs, 1000 ms before scaling for TmrConnect.
void TUpdateFrm::SyncTimer(QTimer* timer, UpdateTimer which, uint32_t intervalMs) {
    const bool enabled = machine_->TimerEnabled(which);
    if (enabled && !timer->isActive())
        timer->start(int(pf::ScaledMs(intervalMs)));
    else if (!enabled && timer->isActive())
        timer->stop();
}

void TUpdateFrm::FormActivate() {
    machine_->FormActivate();
}

// Queued so it runs after this event is handled; together with showEvent, this relies on
// TUpdateMachine::FormActivate acting only on the first activation.
void TUpdateFrm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TUpdateFrm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A platform without window activation (offscreen) still starts the update once.
    QTimer::singleShot(0, this, [this] { FormActivate(); });
}

// Closing the window ends the program, whatever state the machine is in.
void TUpdateFrm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    EndProgram();
}

// exit makes the running event loop return 0.
void TUpdateFrm::EndProgram() {
    QCoreApplication::exit(0);
}

} // namespace wd::updater
