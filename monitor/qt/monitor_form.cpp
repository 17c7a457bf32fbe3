/*
 * Main window of the monitor: a banner, a service status line and a table with one row per
 * protocol and a counter per column, with buttons that open the report and alert dialogs, run a
 * console program and show help. logic_ owns the state; window messages from the gateway service
 * reach it through OnMessage, and each handled message is followed by Refresh, which rewrites the
 * status text and every counter cell. SetWindows must attach the report and alert dialogs, or
 * their buttons do nothing. Closing the window only minimises it, and the table's columns are laid
 * out once, on the first show.
 */
#include "wd/monitor/monitor_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>
#include <cstdint>

#include "wd/monitor/alert_form.h"
#include "wd/monitor/report_form.h"
#include "wd/outside/welkaro.h"
#include "wd/platform/codepage.h"
#include "wd/platform/help.h"
#include "wd/platform/process.h"
#include "wd/platform/qt_window_messages.h"

namespace wd::monitor {

namespace pf = wd::platform;

namespace {

// The status line runs the window's width: "Stopped at" with a date is long.
constexpr int kStatusTop = 106;
constexpr int kListTop = 124;
constexpr int kListHeight = 150;
constexpr int kListWidth = 404;
// Used below so that the widened list still fits its counters inside its frame.
constexpr int kListFrame = 2; // the list's frame on each side
// The protocol icons in the order of the image list, and the image of each row.
constexpr const char* kIcons[] = {":/monitor/proto_ftp.png", ":/monitor/proto_http.png",
                                  ":/monitor/proto_smtp.png", ":/monitor/proto_activex.png",
                                  ":/monitor/proto_java.png"};
// Index into kIcons for each status row; -1 gives the row no icon.
constexpr int kRowImage[kStatusRows] = {0, 1, 2, 4, 3, -1};

// Fixed 80 by 25 button with auto-default off, so Enter never presses whichever button has focus.
QPushButton* Button(QWidget* parent, const char* name, const char* text, int x, int y) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(x, y, 80, 25);
    b->setAutoDefault(false);
    return b;
}

} // namespace

TOrvelRemoteServer::TOrvelRemoteServer(MonitorServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      logic_([&] {
          // When the caller gives no restore callback, logic_ gets one that brings the window back
          // only if it is minimised.
          if (!services.restoreApplication)
              services.restoreApplication = [this] {
                  if (isMinimized())
                      showNormal();
              };
          return std::move(services);
      }()) {
    setObjectName(kMainWindowClass);
    setWindowTitle(kMainCaption);
    // Wide enough that each counter column shows a signed 32-bit value whole.
    const int cell = fontMetrics().horizontalAdvance(QString::number(INT32_MIN)) +
                     2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 1;
    // The list is never narrower than 404; with, say, five columns of 77 pixels, 385 + 4 = 389, so
    // it stays at 404.
    const int listWidth = std::max(kListWidth, kCounterColumns * cell + 2 * kListFrame);
    // Leaves an 8-pixel margin on each side of the list.
    setFixedWidth(listWidth + 16);

    ImgBanner = new QLabel(this);
    ImgBanner->setObjectName("ImgBanner");
    ImgBanner->setGeometry(8, 6, 233, 97);
    ImgBanner->setPixmap(QPixmap(":/monitor/gateway.png"));
    BtnReport = Button(this, "BtnReport", "&Report", 250, 6);
    BtnConfig = Button(this, "BtnConfig", "&Config", 334, 6);
    BtnAlert = Button(this, "BtnAlert", "&Alert", 250, 36);
    BtnReset = Button(this, "BtnReset", "Re&set", 334, 36);
    BitBtn1 = Button(this, "BitBtn1", "&Help", 250, 66);
    LblStatus = new QLabel("Status:", this);
    LblStatus->setObjectName("LblStatus");
    LblStatus->setGeometry(8, kStatusTop, 44, 14);
    LblServiceStatus = new QLabel(this);
    LblServiceStatus->setObjectName("LblServiceStatus");
    // Runs from x 52 to the list's right edge, so a long "Stopped at" text is not cut.
    LblServiceStatus->setGeometry(52, kStatusTop, listWidth - 44, 14);

    // Column 0 holds the row captions and columns 1 to kCounterColumns hold the counters that
    // Refresh writes.
    VewStatus = new QTableWidget(kStatusRows, kCounterColumns + 1, this);
    VewStatus->setObjectName("VewStatus");
    VewStatus->setGeometry(8, kListTop, listWidth, kListHeight);
    VewStatus->verticalHeader()->hide();
    VewStatus->setShowGrid(true);
    VewStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VewStatus->setSelectionBehavior(QAbstractItemView::SelectRows);
    VewStatus->setSelectionMode(QAbstractItemView::SingleSelection);
    VewStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A minimum of 0 lets FormShow give the last column a width of 0.
    VewStatus->horizontalHeader()->setMinimumSectionSize(0);
    VewStatus->horizontalHeader()->setSectionsClickable(false);
    VewStatus->verticalHeader()->setDefaultSectionSize(20);
    for (int c = 0; c <= kCounterColumns; ++c)
        VewStatus->setHorizontalHeaderItem(c, new QTableWidgetItem(kColumnCaptions[c]));
    for (int r = 0; r < kStatusRows; ++r) {
        auto* caption = new QTableWidgetItem(kRowCaptions[r]);
        if (kRowImage[r] >= 0)
            caption->setIcon(QIcon(kIcons[kRowImage[r]]));
        VewStatus->setItem(r, 0, caption);
        for (int c = 0; c < kCounterColumns; ++c)
            VewStatus->setItem(r, c + 1, new QTableWidgetItem);
    }
    // Double clicks land on the viewport, not on the table itself, so the filter watches the
    // viewport.
    VewStatus->viewport()->installEventFilter(this);

    connect(BtnReport, &QPushButton::clicked, this, [this] { BtnReportClick(false); });
    // Runs the configuration program and waits for it to end.
    connect(BtnConfig, &QPushButton::clicked, this,
            [this] { RunConsoleAndWait(ProgramDirFile("wdfw.exe")); });
    connect(BtnAlert, &QPushButton::clicked, this, &TOrvelRemoteServer::BtnAlertClick);
    connect(BtnReset, &QPushButton::clicked, this, [this] { logic_.BtnResetClick(); });
    connect(BitBtn1, &QPushButton::clicked, this,
            [] { pf::ShowHelp(ProgramDirFile("wdfw.hlp"), 0); });

    // Centred across the screen, with the top placed 150 pixels above the screen's centre.
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, 150));
    // Runs last, so the registered message handler and Refresh find every table item already made.
    FormCreate();
}

// The dialogs are made after this window because it is their parent, so they are attached
// afterwards; until then Report and Alert clicks return at once.
void TOrvelRemoteServer::SetWindows(TReportFrm* report, TFrmAlert* alert) {
    report_ = report;
    alert_ = alert;
}

void TOrvelRemoteServer::FormCreate() {
    logic_.FormCreate();
    // The gateway service finds the window by this class name.
    pf::RegisterWidgetWindow(this, kMainWindowClass, [this](uint32_t m, uint32_t w, int32_t l) {
        return OnMessage(m, w, l);
    });
    Refresh();
}

// Only the service status and mail-done messages reach logic_ and cause a Refresh; every other
// message returns 0 untouched. wParam is passed on as a signed value.
int32_t TOrvelRemoteServer::OnMessage(uint32_t message, uint32_t wParam, int32_t lParam) {
    if (message == WM_SERVICE_STATUS)
        logic_.ServiceMessage(int32_t(wParam), lParam);
    else if (message == wd::outside::WM_NET_NOTIFY)
        logic_.MailDoneMessage(int32_t(wParam), lParam);
    else
        return 0;
    Refresh();
    return 0;
}

// Column 0's captions are left alone; only the status text and the counter cells change.
void TOrvelRemoteServer::Refresh() {
    LblServiceStatus->setText(pf::FromCodePage(logic_.ServiceStatus));
    for (int r = 0; r < kStatusRows; ++r)
        for (int c = 0; c < kCounterColumns; ++c)
            VewStatus->item(r, c + 1)->setText(QString::fromStdString(logic_.Cell(r, c)));
}

// Needs the viewport's real width, so it runs on the first show. Columns 0 to 3 each get a fifth
// of it and column 4 the rest (403 pixels gives 80 each and 83), and column 5 is hidden at width
// 0. The window is then cut to the list's bottom plus 2.
void TOrvelRemoteServer::FormShow() {
    const int client = VewStatus->viewport()->width();
    const int w = client / 5;
    for (int c = 0; c < 4; ++c)
        VewStatus->setColumnWidth(c, w);
    VewStatus->setColumnWidth(4, client - 4 * w);
    VewStatus->setColumnWidth(5, 0);
    setFixedHeight(VewStatus->y() + VewStatus->height() + 2);
}

void TOrvelRemoteServer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows, such as restoring from minimised, keep the widths already set.
    if (shown_)
        return;
    shown_ = true;
    FormShow();
}

void TOrvelRemoteServer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only the first activation asks the service (the logic keeps count).
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        logic_.FormActivate();
}

void TOrvelRemoteServer::closeEvent(QCloseEvent* event) {
    // The close box never ends the monitor.
    event->ignore();
    showMinimized();
}

bool TOrvelRemoteServer::eventFilter(QObject* watched, QEvent* event) {
    // A double click opens the report for the selected row; returning true keeps the table from
    // also handling it.
    if (watched == VewStatus->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        BtnReportClick(true);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The selected row, or -1 when nothing is selected, goes to logic_, which decides whether any
// report opens. A request fills the dialog's controls, and repIndex -1 leaves no report name
// current. Refresh runs before exec, whose show then runs the dialog's FormActivate.
void TOrvelRemoteServer::BtnReportClick(bool fromList) {
    const QList<QTableWidgetItem*> selected = VewStatus->selectedItems();
    const int row = selected.isEmpty() ? -1 : selected.first()->row();
    const auto request = logic_.BtnReportClick(fromList, row);
    if (!request || !report_)
        return;
    ReportControls& c = report_->Logic().Controls;
    c.filter = request->keywords;
    c.repNames = request->names;
    c.repFiles = request->files;
    c.repIndex = -1;
    report_->Refresh();
    report_->exec();
}

// The dialog gets a copy of the current server and receivers; only an accepted dialog passes its
// values back to logic_, so Cancel changes nothing here.
void TOrvelRemoteServer::BtnAlertClick() {
    if (!alert_)
        return;
    alert_->Logic().Fill(logic_.SmtpServer, logic_.MailTo);
    alert_->Refresh();
    if (alert_->exec() == QDialog::Accepted)
        logic_.AlertAccepted(alert_->Logic().Server, alert_->Logic().Receivers);
}

bool TOrvelRemoteServer::RunConsoleAndWait(const std::string& path) {
    // An argument vector: a folder with a blank in its name cannot start another program.
    const pf::ProcessId pid = pf::StartProcess({path});
    // When the start fails, the window is not minimised and false is returned.
    if (pid < 0)
        return false;
    showMinimized();
    // The minimised state reaches the window system; the gateway's messages stay queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers);
    uint32_t exitCode = 0;
    // Blocks this thread until the program ends; the exit code is not used.
    pf::WaitProcess(pid, pf::INFINITE_WAIT, exitCode);
    showNormal();
    return true;
}

} // namespace wd::monitor
