// The status window's rules without widgets: counters and sums, the service status,
// when an alert mail starts, the alert settings and what the Report button hands on.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sys/stat.h>

#include "scripted_boxes.h"
#include "test_env.h"
#include "wd/monitor/monitor_logic.h"
#include "wd/platform/ini.h"

namespace wd::monitor {
namespace {

// Values of the mail-end message's first argument used here: progress leaves the mail in flight,
// done ends it and its session.
constexpr int32_t kNetProgress = 1;
constexpr int32_t kNetDone = 7;

// Records each call the logic makes through its services; mailStarts is what every startSendMail
// returns.
struct Recorder {
    std::vector<int32_t> sent;
    int restores = 0;
    int sessionsEnded = 0;
    std::vector<AlertMail> mails;
    bool mailStarts = true;

    MonitorServices Services() {
        MonitorServices s;
        s.sendToService = [this](int32_t code) { sent.push_back(code); };
        s.restoreApplication = [this] { ++restores; };
        s.startSendMail = [this](const AlertMail& m) {
            mails.push_back(m);
            return mailStarts;
        };
        s.endNetSession = [this] { ++sessionsEnded; };
        // A fixed clock and a month table that knows only March make the date texts below exact.
        s.now = [] { return LocalTime{1999, 3, 7, 14, 5, 9}; };
        s.monthName = [](int month) { return month == 3 ? std::string("Mar") : "?"; };
        return s;
    }
};

class MonitorLogicTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings file lies in the test's temp folder and is set before FormCreate, which
        // reads it.
        logic.SettingsFile = (dir / "PELROAM.CFG").string();
        logic.FormCreate();
    }
    void Configure(const std::string& server, const std::string& to) {
        logic.SmtpServer = server;
        logic.MailTo = to;
    }
    // Every cell of the list, row by row.
    std::vector<std::string> Cells() const {
        std::vector<std::string> cells;
        for (int r = 0; r < kStatusRows; ++r)
            for (int c = 0; c < kCounterColumns; ++c)
                cells.push_back(logic.Cell(r, c));
        return cells;
    }

    test::TempDir dir;
    Recorder rec;
    // Declared after rec, so the recorder exists before Services hands the logic lambdas that
    // capture it.
    MonitorLogic logic{rec.Services()};
};

// Codes are 100 plus ten per row, with the column in the units digit: 130 is Java's total, 101
// FTP's active, 131 Java's active. Clean is total minus active and infected: Java 10 - 5 = 5, FTP
// 0 - 4 = -4, so the totals show clean 1, active 9 and total 10.
TEST_F(MonitorLogicTest, ACounterSetsItsRowsCleanAndTheTotals) {
    logic.ServiceMessage(130, 10); // Java Total
    logic.ServiceMessage(101, 4);  // FTP Active
    logic.ServiceMessage(131, 5);  // Java Active
    EXPECT_EQ(logic.Cell(3, COL_ACTIVE), "5");
    EXPECT_EQ(logic.Cell(3, COL_CLEAN), "5");
    EXPECT_EQ(logic.Cell(kTotalsRow, COL_ACTIVE), "9");
    EXPECT_EQ(logic.Cell(kTotalsRow, COL_CLEAN), "1"); // FTP -4, Java 5
    EXPECT_EQ(logic.Cell(kTotalsRow, COL_TOTAL), "10");
    EXPECT_EQ(rec.restores, 0);

    // A value sent for Clean is replaced at once; Quarantine is not subtracted.
    logic.ServiceMessage(132, 99);
    // A sent clean value is replaced by the derived one, and quarantine stays out of that
    // difference, so Java's clean remains 5.
    logic.ServiceMessage(134, 3);
    EXPECT_EQ(logic.Cell(3, COL_CLEAN), "5");
    EXPECT_EQ(logic.Cell(3, COL_QUARANTINE), "3");
    EXPECT_EQ(logic.Cell(kTotalsRow, COL_QUARANTINE), "3");
}

TEST_F(MonitorLogicTest, CodesThatNameNoCounterChangeNothing) {
    logic.ServiceMessage(100, 1);
    const auto before = Cells();
    // None of these names a cell: units digits 5 and above, the totals row's 145, codes below 100
    // and codes from 146 on.
    for (int32_t code : {105, 109, 119, 145, 99, 146, 150, 0, 3, 6, -1})
        logic.ServiceMessage(code, 7);
    EXPECT_EQ(Cells(), before);
    EXPECT_EQ(logic.ServiceStatus, "-");
}

TEST_F(MonitorLogicTest, NegativeValuesAndSumsWrapAsSigned32Bits) {
    logic.ServiceMessage(100, -3);
    EXPECT_EQ(logic.Cell(0, COL_TOTAL), "-3");
    EXPECT_EQ(logic.Cell(0, COL_CLEAN), "-3");
    EXPECT_EQ(logic.Cell(kTotalsRow, COL_TOTAL), "-3");

    logic.ServiceMessage(110, INT32_MAX);
    logic.ServiceMessage(120, 4);
    // -3 + INT32_MAX + 4 passes the maximum by one and wraps to INT32_MIN.
    EXPECT_EQ(logic.Cell(kTotalsRow, COL_TOTAL), std::to_string(INT32_MIN)); // MAX - 3 + 4
    logic.ServiceMessage(111, INT32_MIN);
    // Clean is MAX - MIN - 0, which is 2^32 - 1 and wraps to -1.
    EXPECT_EQ(logic.Cell(1, COL_CLEAN), "-1"); // MAX - MIN wraps
}

TEST_F(MonitorLogicTest, RunningShowsTheAddressAndZeroesEveryCell) {
    for (int32_t code : {100, 111, 123, 134, 142})
        logic.ServiceMessage(code, 8);
    logic.ServiceMessage(SVC_RUNNING, 0x0A000001);
    EXPECT_EQ(logic.ServiceStatus, "Running on 10.0.0.1");
    EXPECT_EQ(Cells(), std::vector<std::string>(30, "0"));

    logic.ServiceMessage(SVC_STOPPED, 0);
    // The stopped text uses the clock's day, month name, year, hour and minute.
    EXPECT_EQ(logic.ServiceStatus, "Stopped at 7-Mar-1999 (14:05)");
}

TEST(IpToStr, BytesFromTheTop) {
    // 0xC0A80001 splits into 0xC0, 0xA8, 0x00, 0x01, that is 192.168.0.1.
    EXPECT_EQ(IpToStr(0xC0A80001), "192.168.0.1");
    EXPECT_EQ(IpToStr(0), "0.0.0.0");
    EXPECT_EQ(IpToStr(0xFFFFFFFF), "255.255.255.255");
}

TEST_F(MonitorLogicTest, APositiveInfectedCountRestoresAndMailsOnceAtATime) {
    Configure("smtp.example", "a@x.example,b@y.example");
    // 133 is Java's infected count: a positive one restores and starts the mail with a fixed
    // sender and subject, and a body opened by the clock's date with seconds.
    logic.ServiceMessage(133, 2);
    EXPECT_EQ(rec.restores, 1);
    ASSERT_EQ(rec.mails.size(), 1u);
    EXPECT_TRUE(logic.MailInFlight);
    const AlertMail& m = rec.mails[0];
    EXPECT_EQ(m.server, "smtp.example");
    EXPECT_EQ(m.sender, "OVP Gateway<OVPG>");
    EXPECT_EQ(m.receivers, "a@x.example,b@y.example");
    EXPECT_EQ(m.subject, "Virus!");
    EXPECT_EQ(m.body, "7 Mar 1999 (14:05.09)\r\nA virus was found by Orvel Protect Gateway.\r\n"
                      "Please view the report for more details.");

    // While the mail is out, a further count only restores.
    logic.ServiceMessage(133, 3);
    EXPECT_EQ(rec.restores, 2);
    EXPECT_EQ(rec.mails.size(), 1u);

    // Progress changes nothing; the end of the mail ends its session.
    logic.MailDoneMessage(kNetProgress, 40);
    EXPECT_TRUE(logic.MailInFlight);
    EXPECT_EQ(rec.sessionsEnded, 0);
    // Only done clears MailInFlight and ends the session; afterwards the next count mails again.
    logic.MailDoneMessage(kNetDone, 2);
    EXPECT_FALSE(logic.MailInFlight);
    EXPECT_EQ(rec.sessionsEnded, 1);
    logic.ServiceMessage(133, 4);
    EXPECT_EQ(rec.mails.size(), 2u);
}

// Zero, negative and non-infected counts neither restore nor mail; a positive infected count
// without server or receivers restores but mails nothing.
TEST_F(MonitorLogicTest, WhenNoMailStarts) {
    const struct {
        const char* what;
        int32_t code, value;
        std::string server, to;
        int restores;
    } cases[] = {
        {"zero", 133, 0, "smtp.example", "a@x.example", 0},
        {"negative", 133, -1, "smtp.example", "a@x.example", 0},
        {"another column", 130, 5, "smtp.example", "a@x.example", 0},
        {"no receivers", 103, 1, "smtp.example", "", 1},
        {"no server", 103, 1, "", "a@x.example", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh recorder and logic for each case, without FormCreate, so only the fields set
        // here count.
        Recorder r;
        MonitorLogic l(r.Services());
        l.SmtpServer = c.server;
        l.MailTo = c.to;
        l.ServiceMessage(c.code, c.value);
        EXPECT_EQ(r.restores, c.restores);
        EXPECT_TRUE(r.mails.empty());
        EXPECT_FALSE(l.MailInFlight);
    }
}

TEST_F(MonitorLogicTest, AMailThatDoesNotStartIsTriedAgainAtTheNextCount) {
    Configure("smtp.example", "a@x.example");
    // A mail that fails to start leaves MailInFlight off, so the next positive count tries again;
    // the recorder counts both tries.
    rec.mailStarts = false;
    logic.ServiceMessage(123, 1);
    EXPECT_FALSE(logic.MailInFlight);
    rec.mailStarts = true;
    logic.ServiceMessage(123, 2);
    EXPECT_EQ(rec.mails.size(), 2u);
    EXPECT_TRUE(logic.MailInFlight);
}

TEST_F(MonitorLogicTest, TheStatusIsAskedOnceAndResetEveryTime) {
    // Only the first activation asks the service for its status, while each reset click is sent;
    // the reset only asks, so the cells stay zero.
    logic.FormActivate();
    logic.FormActivate();
    logic.BtnResetClick();
    logic.BtnResetClick();
    EXPECT_EQ(rec.sent,
              (std::vector<int32_t>{SVC_SEND_STATUS, SVC_RESET_COUNTERS, SVC_RESET_COUNTERS}));
    EXPECT_EQ(logic.Cell(0, 0), "0"); // reset changes nothing here
}

TEST_F(MonitorLogicTest, TheReportButtonsHandOnKeywordsPerRow) {
    // Outside the list a report opens for any row with no keywords; from the list, no selection
    // opens none, each protocol row passes its keywords and the totals row none. Every request
    // names one file beside the program.
    const struct {
        bool fromList;
        int row;
        bool opens;
        StringList keywords;
    } cases[] = {
        {false, -1, true, {}},        {false, 3, true, {}},
        {true, -1, false, {}},        {true, 0, true, {"FTP"}},
        {true, 1, true, {"HTTP"}},    {true, 2, true, {"SMTP"}},
        {true, 3, true, {".class"}},  {true, 4, true, {".cab", ".ocx"}},
        {true, kTotalsRow, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fromList) + " " + std::to_string(c.row));
        const auto request = logic.BtnReportClick(c.fromList, c.row);
        ASSERT_EQ(request.has_value(), c.opens);
        if (!request)
            continue;
        EXPECT_EQ(request->keywords, c.keywords);
        EXPECT_EQ(request->names, StringList{"OVP Gateway"});
        ASSERT_EQ(request->files.size(), 1u);
        EXPECT_EQ(request->files[0], ProgramDirFile("wdfw.rep"));
    }
}

TEST_F(MonitorLogicTest, SettingsAreReadWhole) {
    // Longer than the settings reader's usual 4,095 characters.
    std::string receivers;
    // Entries are appended until the text passes 5000 characters; pop_back drops the last trailing
    // comma.
    while (receivers.size() < 5000)
        receivers += "someone" + std::to_string(receivers.size()) + "@x.example,";
    receivers.pop_back();
    test::WriteFile(dir / "PELROAM.CFG",
                    "[AlertMail]\r\nSmtpServer=smtp.example\r\nMailTo=" + receivers + "\r\n");
    logic.FormCreate();
    EXPECT_EQ(logic.SmtpServer, "smtp.example");
    EXPECT_EQ(logic.MailTo, receivers);

    std::filesystem::remove(dir / "PELROAM.CFG");
    // With the file gone, a new FormCreate leaves both settings empty and replaces the old values.
    logic.FormCreate();
    EXPECT_EQ(logic.SmtpServer, "");
    EXPECT_EQ(logic.MailTo, "");
}

TEST_F(MonitorLogicTest, AcceptedSettingsAreTrimmedJoinedAndWritten) {
    test::ScriptedBoxes boxes;
    // Only spaces are trimmed, so the tab stays; the receivers are joined with commas and written
    // without a box.
    logic.AlertAccepted("  smtp.example\t  ", {"a@x.example", "b@y.example"});
    EXPECT_EQ(logic.SmtpServer, "smtp.example\t");
    EXPECT_EQ(logic.MailTo, "a@x.example,b@y.example");
    EXPECT_EQ(test::ReadFile(dir / "PELROAM.CFG"),
              "[AlertMail]\r\nSmtpServer=smtp.example\t\r\nMailTo=a@x.example,b@y.example\r\n");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MonitorLogicTest, AFailedWriteShowsOneBoxAndKeepsTheValues) {
    test::WriteFile(dir / "PELROAM.CFG", "[AlertMail]\r\nSmtpServer=old\r\n");
    // A read-only file makes the first write fail: one error box, the file unchanged, and the new
    // values kept in memory all the same.
    chmod((dir / "PELROAM.CFG").c_str(), 0444);
    test::ScriptedBoxes boxes;
    logic.AlertAccepted("new.example", {"c@z.example"});
    ASSERT_EQ(boxes.shown.size(), 1u); // the second key is not tried
    EXPECT_EQ(boxes.shown[0].kind, platform::DIALOG_ERROR);
    EXPECT_EQ(boxes.shown[0].text, "Unable to write to " + logic.SettingsFile + ".");
    EXPECT_EQ(test::ReadFile(dir / "PELROAM.CFG"), "[AlertMail]\r\nSmtpServer=old\r\n");
    EXPECT_EQ(logic.SmtpServer, "new.example");
    EXPECT_EQ(logic.MailTo, "c@z.example");
}

} // namespace
} // namespace wd::monitor
