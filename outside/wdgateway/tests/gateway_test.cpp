// The gateway stand-in against a Qt window registered as the monitor's main window.
#include "staged_service.h"
#include "test_env.h"
#include "wd/platform/qt_window_messages.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

namespace wd::test {
namespace {

using namespace wd::platform;

constexpr uint32_t WM_SERVICE_STATUS = WM_USER + 0x32;

// One message as the monitor saw it, with wParam as code and lParam as value; the defaulted ==
// lets EXPECT_EQ compare whole sequences.
struct Status {
    uint32_t code;
    int32_t value;
    bool operator==(const Status&) const = default;
};

// Lets gtest print a mismatching Status as code=value.
std::ostream& operator<<(std::ostream& out, const Status& s) {
    return out << s.code << "=" << s.value;
}

// The monitor's side: a widget registered under the class the gateway looks for.
class MonitorWindow {
public:
    // handle stays 0 when registration fails, which each test checks before it starts the gateway;
    // got records only status messages, in arrival order.
    MonitorWindow() {
        handle = RegisterWidgetWindow(&widget, "TOrvelRemoteServer",
                                      [this](uint32_t m, uint32_t w, int32_t l) {
                                          if (m == WM_SERVICE_STATUS)
                                              got.push_back({w, l});
                                          return 0;
                                      });
    }
    // Spins the Qt event loop, so the widget's handler can run, until count messages are in or 10
    // s pass; false on time-out.
    bool WaitFor(size_t count) {
        return QTest::qWaitFor([&] { return got.size() >= count; }, 10000);
    }
    QWidget widget;
    WindowHandle handle = 0;
    std::vector<Status> got;
};

// SVC_RUNNING, then the 20 counters in row order: Total, Active, Infected, Quarantine.
std::vector<Status> StatusAnswer(int32_t ip, int32_t (*value)(uint32_t code)) {
    // Starts with SVC_RUNNING carrying the address; each code is 100 + 10 × row + column, so row
    // 3's Infected is 133.
    std::vector<Status> answer{{1, ip}};
    for (uint32_t row = 0; row < 5; ++row)
        for (uint32_t column : {0u, 1u, 3u, 4u}) {
            const uint32_t code = 100 + 10 * row + column;
            answer.push_back({code, value(code)});
        }
    return answer;
}

int32_t SetValue(uint32_t code) {
    // The negative value for 133 checks that signs survive the trip; every other code gets three
    // times itself, so 100 gives 300.
    return code == 133 ? -7 : int32_t(code) * 3;
}

int32_t Zero(uint32_t) {
    return 0;
}

// One --set CODE=VALUE pair per counter, 20 in all; the leading running entry is skipped because
// its code is below 100.
std::vector<std::string> SetArguments() {
    std::vector<std::string> args;
    for (const Status& s : StatusAnswer(0, SetValue))
        if (s.code >= 100)
            args.insert(args.end(),
                        {"--set", std::to_string(s.code) + "=" + std::to_string(s.value)});
    return args;
}

TEST(Gateway, AStatusRequestGetsRunningThenTheCountersInOrder) {
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "--sync" : "posts");
        TempDir scratch;
        MonitorWindow monitor;
        ASSERT_NE(monitor.handle, 0u);
        std::vector<std::string> args = SetArguments();
        args.insert(args.end(), {"--ip", "10.0.0.1", "--log", (scratch / "gateway.log").string()});
        if (sync)
            args.push_back("--sync");
        StagedService gateway("wdgateway", args);
        ASSERT_TRUE(gateway.Ready());
        const WindowHandle service = FindWindow("Wardmere FireWall Service");
        ASSERT_NE(service, 0u);

        int32_t result = -1;
        ASSERT_TRUE(SendMessageTimeout(service, WM_SERVICE_STATUS, 3, 0, 5000, result));
        // Synchronous answers have all been handled inside the send.
        if (sync) {
            EXPECT_EQ(monitor.got.size(), 21u);
        }
        ASSERT_TRUE(monitor.WaitFor(21));
        EXPECT_EQ(monitor.got, StatusAnswer(0x0A000001, SetValue));
        // The log holds only the request the test sent, because the gateway's answers go to the
        // monitor's window and not to its own.
        EXPECT_EQ(ReadLines(scratch / "gateway.log"),
                  std::vector<std::string>{"message=1074 wParam=3 lParam=0"});

        monitor.got.clear();
        ASSERT_TRUE(SendMessageTimeout(service, WM_SERVICE_STATUS, 6, 0, 5000, result));
        ASSERT_TRUE(monitor.WaitFor(20));
        std::vector<Status> zeroes = StatusAnswer(0, Zero);
        // A reset posts only the counters, so the expected running entry is dropped.
        zeroes.erase(zeroes.begin());
        EXPECT_EQ(monitor.got, zeroes);
    }
}

TEST(Gateway, OneShotMessagesReachTheMonitor) {
    struct Case {
        std::vector<std::string> args;
        Status expected;
    };
    const Case cases[] = {
        {{"--send", "133=2"}, {133, 2}},
        {{"--send", "131=-5", "--sync"}, {131, -5}},
        {{"--stopped"}, {2, 0}},
    };
    MonitorWindow monitor;
    ASSERT_NE(monitor.handle, 0u);
    for (const Case& c : cases) {
        monitor.got.clear();
        // A synchronous one-shot waits for this window's handler, so it runs beside it.
        StagedService shot("wdgateway", c.args, false);
        // Waiting on the monitor first keeps the event loop turning while a --sync one-shot is
        // blocked in its send; only then is its exit code collected.
        ASSERT_TRUE(monitor.WaitFor(1)) << c.args[0];
        EXPECT_EQ(shot.Wait(), 0) << c.args[0];
        EXPECT_EQ(monitor.got, std::vector<Status>{c.expected}) << c.args[0];
    }
}

TEST(Gateway, OneShotWithoutAMonitorSaysSo) {
    // No monitor window is registered in this test, so FindWindow fails and the one-shot exits 1;
    // a code without '=' fails to parse and gives the usage exit code 64.
    EXPECT_EQ(RunProgram({(StageDir() / "wdgateway").string(), "--send", "100=1"}), 1);
    EXPECT_EQ(RunProgram({(StageDir() / "wdgateway").string(), "--send", "100"}), 64);
}

} // namespace
} // namespace wd::test
