#pragma once
// What the monitor's status window does, without widgets: the counters that the
// gateway service reports, the service status text, the alert mail that an infected
// count sets off, the alert settings and what the buttons hand on. The window shows
// this state and passes events in; tests drive the class directly.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "wd/monitor/local_time.h"
#include "wd/monitor/str_util.h"

namespace wd::monitor {

// The message the monitor and the gateway service exchange, in both directions.
inline constexpr uint32_t WM_SERVICE_STATUS = 0x400 + 0x32;
inline constexpr int32_t SVC_RUNNING = 1;
inline constexpr int32_t SVC_STOPPED = 2;
inline constexpr int32_t SVC_SEND_STATUS = 3;
inline constexpr int32_t SVC_RESET_COUNTERS = 6;
inline constexpr int32_t SVC_COUNTER_BASE = 100;

inline constexpr const char* kServiceClass = "Wardmere FireWall Service";
inline constexpr const char* kMainWindowClass = "TOrvelRemoteServer";
inline constexpr const char* kMainCaption = "Orvel Protect Gateway 1.5";
inline constexpr const char* kApplicationTitle = "Wardmere FireWall";
inline constexpr const char* kMutexName = "OrvelRemoteServer";
inline constexpr const char* kSettingsFile = "PELROAM.CFG";
inline constexpr const char* kAlertSection = "AlertMail";

// The status list: six rows (five protocols and the totals) of five counters.
inline constexpr int kStatusRows = 6;
inline constexpr int kTotalsRow = 5;
inline constexpr int kCounterColumns = 5;
enum CounterColumn {
    COL_TOTAL = 0,
    COL_ACTIVE = 1,
    COL_CLEAN = 2,
    COL_INFECTED = 3,
    COL_QUARANTINE = 4
};
inline constexpr const char* kRowCaptions[kStatusRows] = {"FTP",  "HTTP",    "SMTP",
                                                          "Java", "ActiveX", " Total"};
inline constexpr const char* kColumnCaptions[kCounterColumns + 1] = {
    "Protocol", "Total", "Active", "Clean", "Infected", "Quarantine"};

// "Stopped at " + "d-mmm-yyyy (hh:mm)".
std::string StoppedText(const LocalTime& t, const std::string& month);
// The alert mail's body: "d mmm yyyy (hh:mm.ss)", then its two sentences.
std::string AlertMailBody(const LocalTime& t, const std::string& month);
// The bytes of V from the most significant down, in decimal, joined by ".".
std::string IpToStr(uint32_t v);

struct AlertMail {
    std::string server, sender, receivers, subject, body;
};
inline constexpr const char* kAlertSender = "OVP Gateway<OVPG>";
inline constexpr const char* kAlertSubject = "Virus!";

// What the Report button hands to the report window.
struct ReportRequest {
    StringList keywords;
    StringList names; // report names
    StringList files; // the report file of each name
};

// The outside parts the window reaches; tests put stand-ins in.
struct MonitorServices {
    // Sends one code to the gateway service's window, synchronously; nothing when
    // there is no such window.
    std::function<void(int32_t code)> sendToService;
    // Brings the application back from minimised.
    std::function<void()> restoreApplication;
    // Starts a mail through the internet library; true when the transfer started.
    std::function<bool(const AlertMail&)> startSendMail;
    // Ends the running mail's session (after NET_DONE).
    std::function<void()> endNetSession;
    std::function<LocalTime()> now;
    std::function<std::string(int month)> monthName;
};

class MonitorLogic {
public:
    explicit MonitorLogic(MonitorServices services);

    bool MailInFlight = false;
    std::string MailTo;
    std::string SmtpServer;
    std::string ServiceStatus = "-"; // LblServiceStatus

    // The settings file; ProgramDirFile(PELROAM.CFG) unless a test names another.
    std::string SettingsFile;

    int32_t Counter(int row, int column) const { return cells_[row][column]; }
    std::string Cell(int row, int column) const { return std::to_string(Counter(row, column)); }

    // Counters "0", no mail in flight, and the alert settings read.
    void FormCreate();
    // The first activation asks the service for its status; later ones do nothing.
    void FormActivate();
    void BtnResetClick();
    void ServiceMessage(int32_t code, int32_t value);
    void UpdateCounter(int row, int column, int32_t value);
    void ResetCounters();
    // WM_NET_NOTIFY at the main window.
    void MailDoneMessage(int32_t code, int32_t result);

    // The Report button (FromList false) or the status list's double-click with the
    // selected row (-1 for none); nothing when the report window is not to open.
    std::optional<ReportRequest> BtnReportClick(bool fromList, int selectedRow) const;

    // The receivers dialog closed with OK: the values take effect and are written to
    // the settings file; a failed write shows the standard error box.
    void AlertAccepted(const std::string& serverText, const StringList& receivers);

private:
    void ReadSettings();

    MonitorServices services_;
    std::array<std::array<int32_t, kCounterColumns>, kStatusRows> cells_{};
    bool activated_ = false;
};

} // namespace wd::monitor
