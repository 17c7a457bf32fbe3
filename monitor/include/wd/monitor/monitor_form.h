#pragma once
// The monitor's main window: a thin layer that shows MonitorLogic's counters and service
// status, delivers the gateway service's messages to it, and opens the report window,
// the receivers dialog, the console and the help.
#include <QWidget>

#include "wd/monitor/monitor_logic.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace wd::monitor {

class TFrmAlert;
class TReportFrm;

class TOrvelRemoteServer : public QWidget {
    Q_OBJECT
public:
    // Services: what the logic reaches outside; the window fills in the parts that are
    // its own (restoring itself) when they are empty.
    explicit TOrvelRemoteServer(MonitorServices services, QWidget* parent = nullptr);

    MonitorLogic& Logic() { return logic_; }
    void SetWindows(TReportFrm* report, TFrmAlert* alert);

    QLabel* ImgBanner;
    QPushButton* BtnReport;
    QPushButton* BtnConfig;
    QPushButton* BtnAlert;
    QPushButton* BtnReset;
    QPushButton* BitBtn1;
    QLabel* LblStatus;
    QLabel* LblServiceStatus;
    QTableWidget* VewStatus;

    // Shows the logic's state in the controls.
    void Refresh();
    // Starts Path (a Windows-form path) and waits for it with the window minimised;
    // false when it could not be started.
    bool RunConsoleAndWait(const std::string& path);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void BtnReportClick(bool fromList);
    void BtnAlertClick();
    int32_t OnMessage(uint32_t message, uint32_t wParam, int32_t lParam);

    MonitorLogic logic_;
    TReportFrm* report_ = nullptr;
    TFrmAlert* alert_ = nullptr;
    bool shown_ = false;
};

} // namespace wd::monitor
