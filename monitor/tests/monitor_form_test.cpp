// The main window over its rules, offscreen: its list's layout, and alert mails through
// the internet library's scripted variant, whose end arrives as a window message.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>

#include "test_env.h"
#include "wd/monitor/monitor_form.h"
#include "wd/monitor/net_binding.h"
#include "wd/outside/welkaro.h"

namespace wd::monitor {
namespace {

namespace fs = std::filesystem;

// Counts the log's lines that start with prefix; rfind at position 0 can match only there.
int Count(const fs::path& log, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : test::ReadLines(log))
        n += line.rfind(prefix, 0) == 0;
    return n;
}

TEST(MonitorForm, AMailWhoseEndComesLateHoldsBackTheNext) {
    test::TempDir dir;
    // The script makes the library wait for a file named go before its mail ends, so the test
    // decides when the end arrives.
    test::WriteFile(dir / "net.script", "wait=" + (dir / "go").string() + " done=0\n");
    // Both variables are set before the library is loaded below, and unset at the end so later
    // tests do not load the script.
    setenv(outside::kScriptVariable, (dir / "net.script").c_str(), 1);
    setenv(outside::kScriptLogVariable, (dir / "net.log").c_str(), 1);
    MailLibrary mail((test::TestBuildDir() / "variants" / "script" / "WELKARO.DLL").string());
    int restores = 0;
    MonitorServices services;
    services.sendToService = [](int32_t) {};
    services.restoreApplication = [&] { ++restores; };
    services.startSendMail = [&](const AlertMail& m) {
        return mail.StartSendMail(m.server, m.sender, m.receivers, m.subject, m.body);
    };
    services.endNetSession = [&] { mail.EndNetSession(); };
    services.now = LocalNow;
    services.monthName = ShortMonthName;
    TOrvelRemoteServer window(services);
    MonitorLogic& logic = window.Logic();
    logic.SmtpServer = "smtp.example";
    logic.MailTo = "a@x.example";

    // A positive infected count with server and receivers set starts one mail; the second count
    // comes while it is in flight and only restores, so there are two restores but one send in the
    // log.
    logic.ServiceMessage(133, 2);
    EXPECT_TRUE(logic.MailInFlight);
    logic.ServiceMessage(133, 3);
    EXPECT_EQ(restores, 2);
    EXPECT_EQ(Count(dir / "net.log", "WelkaroSendMail "), 1);
    EXPECT_TRUE(mail.Loaded());

    // The end of the mail comes to the main window; then the next count mails again.
    test::WriteFile(dir / "go", "");
    // qWaitFor runs the event loop, which lets the end message reach the window; it waits up to
    // ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logic.MailInFlight; }, 10000));
    // Ending the session unloads the library, and the log shows one GetFileEnd call.
    EXPECT_FALSE(mail.Loaded());
    EXPECT_EQ(Count(dir / "net.log", "GetFileEnd "), 1);
    logic.ServiceMessage(133, 4);
    EXPECT_EQ(Count(dir / "net.log", "WelkaroSendMail "), 2);
    // Releases the second mail too, so nothing is in flight when the window goes.
    test::WriteFile(dir / "go", "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logic.MailInFlight; }, 10000));
    unsetenv(outside::kScriptVariable);
    unsetenv(outside::kScriptLogVariable);
}

TEST(MonitorForm, WithoutTheLibraryOrItsMailExportNoMailStarts) {
    // A missing library and one without the mail export both refuse to start a mail and leave
    // nothing loaded.
    for (const char* variant : {"missing", "no_mail"}) {
        SCOPED_TRACE(variant);
        MailLibrary mail((test::TestBuildDir() / "variants" / variant / "WELKARO.DLL").string());
        EXPECT_FALSE(mail.StartSendMail("smtp.example", "OVP Gateway<OVPG>", "a@x.example",
                                        "Virus!", "body"));
        EXPECT_FALSE(mail.Loaded());
    }
}

TEST(MonitorForm, TheListShowsFiveColumnsAndHidesQuarantine) {
    MonitorServices services;
    services.sendToService = [](int32_t) {};
    TOrvelRemoteServer window(services);
    window.show();
    QHeaderView* header = window.VewStatus->horizontalHeader();
    // The viewport is split in five: four columns get the whole share and the fifth the rest, e.g.
    // a 503-pixel viewport gives 100 each and 103; the sixth, quarantine, has width 0.
    const int w = window.VewStatus->viewport()->width() / 5;
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(header->sectionSize(c), w) << c;
    EXPECT_EQ(header->sectionSize(4), window.VewStatus->viewport()->width() - 4 * w);
    EXPECT_EQ(header->sectionSize(5), 0);
    EXPECT_EQ(window.height(), window.VewStatus->y() + window.VewStatus->height() + 2);
    EXPECT_EQ(window.LblServiceStatus->text(), "-");
    EXPECT_EQ(window.VewStatus->item(5, 0)->text(), " Total");
    EXPECT_EQ(window.VewStatus->item(3, 3)->text(), "0");
}

// A counter as long as a signed 32-bit value gets shows whole, in every counter column.
TEST(MonitorForm, TheLongestCounterIsNotCut) {
    MonitorServices services;
    services.sendToService = [](int32_t) {};
    TOrvelRemoteServer window(services);
    window.show();
    for (int column = 0; column < kCounterColumns - 1; ++column)
        window.Logic().ServiceMessage(SVC_COUNTER_BASE + 10 + column, INT32_MIN);
    window.Refresh();
    QTableWidget* list = window.VewStatus;
    // A cell's text gets its width less the focus-frame margin plus one on each side; elidedText
    // returns the text unchanged only when it fits that room.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    for (int column = 1; column <= kCounterColumns - 1; ++column) {
        SCOPED_TRACE(column);
        const QString text = list->item(1, column)->text();
        ASSERT_EQ(text, "-2147483648");
        const int room = list->visualRect(list->model()->index(1, column)).width() - 2 * margin;
        EXPECT_EQ(list->fontMetrics().elidedText(text, Qt::ElideRight, room), text);
    }
}

} // namespace
} // namespace wd::monitor
