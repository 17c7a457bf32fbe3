/*
 * Keeps the monitor window's counters, service status and alert-mail settings. Messages from the
 * gateway service land in ServiceMessage, which fills the counter grid, derives each row's Clean
 * count and the totals row, and on a positive Infected count brings the window forward and may
 * start one alert mail. MailInFlight stays set from a successful start until MailDoneMessage ends
 * the session, so only one mail is out at a time. The receiver and server settings are read from
 * the settings file at FormCreate and written back by AlertAccepted.
 */
#include "wd/monitor/monitor_logic.h"

#include <limits>

#include "wd/platform/dialog.h"
#include "wd/platform/ini.h"

namespace wd::monitor {

namespace pf = wd::platform;

namespace {

constexpr int32_t NET_DONE = 7;
constexpr int kLastCounterCode = SVC_COUNTER_BASE + 10 * (kStatusRows - 2) + 5; // 145
// A receiver list is read whole: a cut address would mail someone else.
constexpr std::size_t kWholeValue = std::numeric_limits<std::size_t>::max();

// Counters wrap as the gateway's 32-bit values do.
int32_t Wrap(uint32_t v) {
    return static_cast<int32_t>(v);
}

} // namespace

// For example, 31 January 1999 at 9:05 with month "Jan" gives "Stopped at 31-Jan-1999 (09:05)";
// the day is not padded.
std::string StoppedText(const LocalTime& t, const std::string& month) {
    return "Stopped at " + std::to_string(t.Day) + "-" + month + "-" + std::to_string(t.Year) +
           " (" + TwoDigits(t.Hour) + ":" + TwoDigits(t.Minute) + ")";
}

// The same moment at 9:05:07 gives "31 Jan 1999 (09:05.07)" as the first line, with CR LF ending
// each line but the last.
std::string AlertMailBody(const LocalTime& t, const std::string& month) {
    return std::to_string(t.Day) + " " + month + " " + std::to_string(t.Year) + " (" +
           TwoDigits(t.Hour) + ":" + TwoDigits(t.Minute) + "." + TwoDigits(t.Second) + ")\r\n" +
           "A virus was found by Orvel Protect Gateway.\r\n" +
           "Please view the report for more details.";
}

std::string IpToStr(uint32_t v) {
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
           std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

// The settings file sits in the program's folder and is fixed for the object's life.
MonitorLogic::MonitorLogic(MonitorServices services)
    : SettingsFile(ProgramDirFile(kSettingsFile)), services_(std::move(services)) {}

void MonitorLogic::FormCreate() {
    ResetCounters();
    MailInFlight = false;
    ReadSettings();
}

void MonitorLogic::ReadSettings() {
    SmtpServer = pf::ReadIniString(SettingsFile, kAlertSection, "SmtpServer", "", kWholeValue);
    MailTo = pf::ReadIniString(SettingsFile, kAlertSection, "MailTo", "", kWholeValue);
}

void MonitorLogic::FormActivate() {
    // Every answer with a positive Infected count can start a mail: ask once per run.
    if (activated_)
        return;
    activated_ = true;
    services_.sendToService(SVC_SEND_STATUS);
}

void MonitorLogic::BtnResetClick() {
    services_.sendToService(SVC_RESET_COUNTERS);
}

void MonitorLogic::ServiceMessage(int32_t code, int32_t value) {
    // The code's offset from the base, divided by ten, picks the row, and its last digit picks the
    // column. A last digit beyond the counter columns is ignored.
    if (code >= SVC_COUNTER_BASE && code <= kLastCounterCode) {
        const int row = (code - SVC_COUNTER_BASE) / 10;
        const int column = code % 10;
        if (column < kCounterColumns)
            UpdateCounter(row, column, value);
    } else if (code == SVC_RUNNING) {
        // A service that reports it is running starts from zeroed counters.
        ServiceStatus = "Running on " + IpToStr(static_cast<uint32_t>(value));
        ResetCounters();
    } else if (code == SVC_STOPPED) {
        const LocalTime t = services_.now();
        ServiceStatus = StoppedText(t, services_.monthName(t.Month));
    }
}

// Clean is never taken from a message: it is recomputed as Total minus Active minus Infected in
// wrapping 32-bit arithmetic. For example, 10, 2 and 3 give 5.
void MonitorLogic::UpdateCounter(int row, int column, int32_t value) {
    auto& r = cells_[row];
    r[column] = value;
    r[COL_CLEAN] =
        Wrap(uint32_t(r[COL_TOTAL]) - uint32_t(r[COL_ACTIVE]) - uint32_t(r[COL_INFECTED]));
    // Only the changed column and Clean can differ, so only their totals are summed again over
    // every row above the totals row.
    for (int c : {column, int(COL_CLEAN)}) {
        uint32_t sum = 0;
        for (int i = 0; i < kTotalsRow; ++i)
            sum += uint32_t(cells_[i][c]);
        cells_[kTotalsRow][c] = Wrap(sum);
    }
    // A zero or negative Infected value updates the grid but neither restores the window nor
    // mails.
    if (column != COL_INFECTED || value <= 0)
        return;
    services_.restoreApplication();
    // No second mail starts while one is out, and none starts without both a receiver list and a
    // server.
    if (MailInFlight || MailTo.empty() || SmtpServer.empty())
        return;
    const LocalTime t = services_.now();
    const AlertMail mail{SmtpServer, kAlertSender, MailTo, kAlertSubject,
                         AlertMailBody(t, services_.monthName(t.Month))};
    // A start that fails leaves MailInFlight clear, so the next infection tries again.
    if (services_.startSendMail(mail))
        MailInFlight = true;
}

void MonitorLogic::ResetCounters() {
    for (auto& row : cells_)
        row.fill(0);
}

void MonitorLogic::MailDoneMessage(int32_t code, int32_t /*result*/) {
    // Other notifications leave the session and the in-flight flag as they are.
    if (code != NET_DONE)
        return;
    services_.endNetSession();
    MailInFlight = false;
}

std::optional<ReportRequest> MonitorLogic::BtnReportClick(bool fromList, int selectedRow) const {
    ReportRequest request;
    // Opened from the list, a row must be selected. The row then picks its protocol or file-type
    // keywords, and the last row, like any row past the table, gets no keywords and so shows every
    // line.
    if (fromList) {
        if (selectedRow < 0)
            return std::nullopt;
        static const StringList kKeywords[kStatusRows] = {{"FTP"},    {"HTTP"},         {"SMTP"},
                                                          {".class"}, {".cab", ".ocx"}, {}};
        if (selectedRow < kStatusRows)
            request.keywords = kKeywords[selectedRow];
    }
    // The request always names the single gateway report and its file in the program's folder.
    request.names = {"OVP Gateway"};
    request.files = {ProgramDirFile("wdfw.rep")};
    return request;
}

void MonitorLogic::AlertAccepted(const std::string& serverText, const StringList& receivers) {
    // The in-memory settings change even when writing them fails.
    SmtpServer = TrimBlanks(serverText);
    MailTo = JoinCommaList(receivers);
    for (const auto& [key, value] : {std::pair{"SmtpServer", SmtpServer}, {"MailTo", MailTo}}) {
        // Writing stops at the first key that fails, so after a failed SmtpServer write MailTo is
        // not written. The error box is shown once.
        if (!pf::WriteIniString(SettingsFile, kAlertSection, key, value)) {
            // The application's standard box for an error nobody handled.
            pf::DialogRequest box;
            box.kind = pf::DIALOG_ERROR;
            box.title = kApplicationTitle;
            box.text = "Unable to write to " + SettingsFile + ".";
            pf::ShowDialog(box);
            return;
        }
    }
}

} // namespace wd::monitor
