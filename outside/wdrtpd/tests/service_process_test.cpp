/*
 * End-to-end tests that start the staged wdrtpd as a child process and drive it two ways: through
 * ControlFirewallService in MERIDVAL.DLL and through the driver channel. They check both the
 * answers and the journal lines the service writes. Each fixture has its own temporary folder for
 * the configuration and the journal. Configuration images are encoded here with the same word sum
 * and XOR as the stored file. Further tests cover missing or non-file configurations, no running
 * service, a second service against a live one, and clients that flood or idle on the control
 * socket.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "not_a_file.h"
#include "rtpd_process.h"
#include "test_env.h"
#include "wd/outside/rtpd_channel.h"
#include "wd/platform/local_channel.h"

namespace wd::outside {
namespace {

using wd::test::ReadLines;
using wd::test::RtpdProcess;
using ControlFn = int32_t (*)(int32_t, uint32_t*);

// MERIDVAL.DLL as the product folder holds it.
class ControlLibrary {
public:
    // RTLD_NOW resolves every symbol at load, so a library with unresolvable imports fails here
    // rather than at the first call.
    ControlLibrary() : handle_(dlopen((wd::test::StageDir() / "MERIDVAL.DLL").c_str(), RTLD_NOW)) {
        if (handle_)
            fn_ = reinterpret_cast<ControlFn>(dlsym(handle_, "ControlFirewallService"));
    }
    ~ControlLibrary() {
        if (handle_)
            dlclose(handle_);
    }
    // Calling this when Loaded() is false calls a null pointer; the tests assert Loaded first.
    int32_t operator()(int32_t command, uint32_t* cell) const { return fn_(command, cell); }
    bool Loaded() const { return fn_ != nullptr; }

private:
    void* handle_;
    ControlFn fn_ = nullptr;
};

// A stored configuration image whose sum and XOR are computed here byte by byte.
std::string Image(const std::string& backupFolder, uint8_t rtCount, const std::string& rt) {
    // Only the backup folder at 680, the rt count at 2218 and the rt entries at 2219 are set;
    // everything else is zero.
    std::vector<uint8_t> b(2444, 0);
    std::copy(backupFolder.begin(), backupFolder.end(), b.begin() + 680);
    b[2218] = rtCount;
    std::copy(rt.begin(), rt.end(), b.begin() + 2219);
    uint32_t sum = 0;
    for (std::size_t i = 4; i < 2444; i += 4)
        sum += uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 |
               uint32_t(b[i + 3]) << 24;
    std::string s(2444, '\0');
    // Bytes 0 to 3 are zero in b, so the XOR leaves the sum itself there.
    for (std::size_t i = 0; i < 2444; ++i)
        s[i] = char(b[i] ^ uint8_t(sum >> (8 * (i % 4))));
    return s;
}

class ServiceTest : public ::testing::Test {
protected:
    wd::test::TempDir dir;
    std::filesystem::path config = dir / "WARDMERE.Cfg";
    std::filesystem::path journal = dir / "journal.txt";
    ControlLibrary control;

    // Each fixture points the service at its own configuration and journal inside the temporary
    // folder.
    std::vector<std::string> Args() const {
        return {"--config", config.string(), "--journal", journal.string()};
    }
};

TEST_F(ServiceTest, CommandsReachTheServiceAndTheStateIsAnswered) {
    ASSERT_TRUE(control.Loaded());
    RtpdProcess service(Args());
    ASSERT_TRUE(service.Ready());

    // The high bytes are preset so the checks look only at the low byte the answer sets.
    uint32_t cell = 0xAAAAAA00;
    EXPECT_EQ(control(1, &cell), 0);
    EXPECT_EQ(cell & 0xFF, 1u) << "the service starts with the protection on";
    EXPECT_EQ(control(3, &cell), 0);
    cell = 0;
    control(1, &cell);
    EXPECT_EQ(cell & 0xFF, 0u);
    EXPECT_EQ(control(2, nullptr), 0);
    control(1, &cell);
    EXPECT_EQ(cell & 0xFF, 1u);
    // 77 is no known command, so the answer is not 0.
    EXPECT_NE(control(77, &cell), 0);

    // No configuration file exists, so the start-up reload is logged as missing before any
    // command.
    EXPECT_EQ(ReadLines(journal),
              (std::vector<std::string>{"start reload missing; keeping none", "command 1 answer on",
                                        "command 3 protection off", "command 1 answer off",
                                        "command 2 protection on", "command 1 answer on",
                                        "command 77 refused"}));
    EXPECT_EQ(service.Stop(), 0);
}

TEST_F(ServiceTest, ReloadTakesAGoodFileAndKeepsTheLastGoodOneOtherwise) {
    wd::test::WriteFile(config, Image("C:\\FIRST", 1, "EXE"));
    RtpdProcess service(Args());
    ASSERT_TRUE(service.Ready());

    wd::test::WriteFile(config, Image("D:\\SECOND", 2, std::string("DOC\0XLS", 7)));
    EXPECT_EQ(control(4, nullptr), 0);
    std::string bad = Image("E:\\BAD", 1, "COM");
    // One flipped bit at 700 breaks the sum; cutting the image to 2000 bytes then gives the short
    // verdict, and the settings from the second image stay.
    bad[700] ^= 1;
    wd::test::WriteFile(config, bad);
    EXPECT_NE(control(4, nullptr), 0) << "a reload that failed is answered as failed";
    wd::test::WriteFile(config, bad.substr(0, 2000));
    EXPECT_NE(control(4, nullptr), 0);

    const auto lines = ReadLines(journal);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("start reload ok rt=EXE ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("folder=C:\\FIRST "), std::string::npos);
    EXPECT_EQ(lines[1].rfind("command 4 reload ok rt=DOC,XLS ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("folder=D:\\SECOND "), std::string::npos);
    EXPECT_EQ(lines[2], "command 4 reload badsum; keeping last good");
    EXPECT_EQ(lines[3], "command 4 reload short; keeping last good");
}

// Each non-file kind must be refused within a second, and PutNotAFile's object must still be there
// and unchanged after both reload attempts.
TEST_F(ServiceTest, AConfigurationThatIsNotAFileIsRefusedAtOnceAndLeftAlone) {
    for (const auto kind : wd::test::kNotAFile) {
        SCOPED_TRACE(wd::test::NameOf(kind));
        wd::test::TempDir dir;
        const std::filesystem::path file = dir / "WARDMERE.Cfg";
        wd::test::PutNotAFile(kind, file);
        const auto start = std::chrono::steady_clock::now();
        RtpdProcess service({"--config", file.string(), "--journal", (dir / "j").string()});
        ASSERT_TRUE(service.Ready());
        EXPECT_NE(control(4, nullptr), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(ReadLines(dir / "j"),
                  (std::vector<std::string>{"start reload missing; keeping none",
                                            "command 4 reload missing; keeping none"}));
        EXPECT_TRUE(wd::test::StillNotAFile(kind, file));
    }
}

TEST_F(ServiceTest, DriverChannelTakesSuspendAndResume) {
    RtpdProcess service(Args());
    ASSERT_TRUE(service.Ready());
    const int32_t handle = OpenDriverChannel();
    ASSERT_GE(handle, 1);
    EXPECT_TRUE(DriverIoControl(handle, 3));
    EXPECT_TRUE(DriverIoControl(handle, 2));
    EXPECT_FALSE(DriverIoControl(handle, 9));
    close(handle);
    const auto lines = ReadLines(journal);
    // The first journal line is the start-up reload, so comparison starts at the second.
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 1, lines.end()),
        (std::vector<std::string>{"driver 3 suspended", "driver 2 resumed", "driver 9 refused"}));
}

TEST_F(ServiceTest, WithoutAServiceNothingHappens) {
    ASSERT_TRUE(control.Loaded());
    uint32_t cell = 0x11;
    EXPECT_NE(control(1, &cell), 0);
    // With no service listening, the call fails and the cell keeps its value.
    EXPECT_EQ(cell, 0x11u);
    EXPECT_NE(control(4, nullptr), 0);
    // Without a service the driver channel handle is 0, and handles 0 and -1 are refused.
    EXPECT_EQ(OpenDriverChannel(), 0);
    EXPECT_FALSE(DriverIoControl(0, 3));
    EXPECT_FALSE(DriverIoControl(-1, 3));
}

TEST_F(ServiceTest, AServiceThatDiedLeavesNoHandleAndANewOneTakesItsPlace) {
    {
        RtpdProcess first(Args());
        ASSERT_TRUE(first.Ready());
        // A second service started while the first is live must not become ready.
        RtpdProcess second(Args());
        EXPECT_FALSE(second.Ready()) << "a live service is not taken over";
    }
    // Both services have stopped at the end of the block, so the control call fails until a new
    // one starts.
    uint32_t cell = 0;
    EXPECT_NE(control(1, &cell), 0);
    RtpdProcess again(Args());
    EXPECT_TRUE(again.Ready());
    EXPECT_EQ(control(1, &cell), 0);
}

// Connections to the control socket that never complete a request.
std::vector<int> IdleConnections(int count) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i)
        fds.push_back(ConnectToService(ControlSocketPath(wd::platform::PerUserFolder())));
    return fds;
}

// True when the service ended the connection within the time. Nothing is read: a
// client that drained its answers would never fill the service's side, and the service
// drops only one that does not read.
bool ClosedByService(int fd, int withinMs) {
    // POLLRDHUP asks for notice when the peer closes, so nothing has to be read from the socket.
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, withinMs) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

TEST_F(ServiceTest, ClientsThatDoNotReadOrStayIdleDoNotHoldUpAnother) {
    ASSERT_TRUE(control.Loaded());
    RtpdProcess service({"--config", config.string()});
    ASSERT_TRUE(service.Ready());

    // A client that sends requests as fast as it can and never reads an answer.
    const int greedy = ConnectToService(ControlSocketPath(wd::platform::PerUserFolder()));
    ASSERT_GE(greedy, 0);
    // 100000 four-byte requests make 400000 bytes; with MSG_DONTWAIT only part may be sent, and
    // the test needs just one byte accepted.
    const std::vector<uint32_t> requests(100000, 1);
    ASSERT_GT(send(greedy, requests.data(), requests.size() * 4, MSG_DONTWAIT | MSG_NOSIGNAL), 0);
    EXPECT_TRUE(ClosedByService(greedy, 2000)) << "a client that does not read is dropped";
    // 100 open connections that never send a full request must not delay the next client.
    std::vector<int> idle = IdleConnections(100);

    // The query must be answered within a second despite the flooding and idle clients.
    const auto start = std::chrono::steady_clock::now();
    uint32_t cell = 0;
    EXPECT_EQ(control(1, &cell), 0);
    EXPECT_EQ(cell & 0xFF, 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    close(greedy);
    for (int fd : idle)
        close(fd);
}

TEST_F(ServiceTest, IdleCommandConnectionsAreClosedAndDriverChannelsKept) {
    // The variable is set only while the child starts, so it inherits the scaled timers and later
    // tests do not.
    setenv("WD_TIMER_SCALE", "0.01", 1);
    RtpdProcess service(Args());
    unsetenv("WD_TIMER_SCALE");
    ASSERT_TRUE(service.Ready());
    const int32_t driver = OpenDriverChannel();
    ASSERT_GE(driver, 1);
    std::vector<int> idle = IdleConnections(1);
    ASSERT_GE(idle[0], 0);
    EXPECT_TRUE(ClosedByService(idle[0], 2000));
    // Closing the idle command connection must not affect the driver channel opened before it.
    EXPECT_TRUE(DriverIoControl(driver, 3)) << "the engine holds its driver channel for a run";
    close(idle[0]);
    close(driver);
}

} // namespace
} // namespace wd::outside
