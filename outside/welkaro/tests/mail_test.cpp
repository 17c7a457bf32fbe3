// WelkaroSendMail through wdnet against aiosmtpd's Mailbox.
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "local_servers.h"
#include "test_env.h"
#include "wd/outside/welkaro.h"
#include "wdnet_run.h"

namespace fs = std::filesystem;
using namespace wd::outside;

namespace wd::test {
namespace {

const std::vector<std::string> kBodyLines = {"7 Mar 1999 (14:05.09)", "A virus was found.",
                                             "Please view the report."};

// The body has no CR LF after its last line.
std::string Body() {
    return kBodyLines[0] + "\r\n" + kBodyLines[1] + "\r\n" + kBodyLines[2];
}

// The value of a header line of a stored message.
std::string Header(const std::vector<std::string>& lines, const std::string& name) {
    // The scan stops at the first empty line, where the headers end, so body lines can never
    // match.
    for (const auto& l : lines) {
        if (l.empty())
            break;
        // rfind from position 0 is a prefix test for "Name: ".
        if (l.rfind(name + ": ", 0) == 0)
            return l.substr(name.size() + 2);
    }
    // A value no header can have, so a missing header shows up in a comparison.
    return "<none>";
}

std::vector<std::string> BodyLines(const std::vector<std::string>& lines) {
    // Everything after the first blank line; no blank line gives no body.
    auto blank = std::find(lines.begin(), lines.end(), "");
    return blank == lines.end() ? std::vector<std::string>{}
                                : std::vector<std::string>(blank + 1, lines.end());
}

TEST(Mail, TheMailboxHoldsTheAlert) {
    TempDir maildir;
    LocalServer smtp(ServerKind::Smtp, maildir.path());
    const WdnetRun run = RunWdnet({"mail", smtp.HostPort(), "OVP Gateway<OVPG>",
                                   "a@x.example,b@y.example", "Virus!", Body()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // One NET_DONE, and it reports success.
    EXPECT_EQ(run.Values(NET_DONE), std::vector<int32_t>{NET_TRANSFERRED});
    const auto messages = MaildirMessages(maildir.path());
    ASSERT_EQ(messages.size(), 1u);
    // The Mailbox stores LF line ends and the end of data adds the last one: lines.
    const std::vector<std::string> lines = ReadLines(messages[0]);
    // X-MailFrom and X-RcptTo record the envelope: the sender's bracketed part and both receivers.
    EXPECT_EQ(Header(lines, "X-MailFrom"), "OVPG");
    EXPECT_EQ(Header(lines, "X-RcptTo"), "a@x.example, b@y.example");
    EXPECT_EQ(Header(lines, "From"), "OVP Gateway<OVPG>");
    EXPECT_EQ(Header(lines, "To"), "a@x.example, b@y.example");
    EXPECT_EQ(Header(lines, "Subject"), "Virus!");
    EXPECT_NE(Header(lines, "Date"), "<none>");
    // The stored body matches line by line, so the CR LF joins survive delivery.
    EXPECT_EQ(BodyLines(lines), kBodyLines);
}

TEST(Mail, RefusedTextsSendNothing) {
    TempDir maildir;
    LocalServer smtp(ServerKind::Smtp, maildir.path());
    const struct {
        const char* name;
        std::string server;
        std::string receivers;
    } cases[] = {
        {"receiver with CR LF", smtp.HostPort(), "a@x.example\r\n,b@y.example"},
        {"receiver with a blank", smtp.HostPort(), "a@x.example,b @y.example"},
        {"server with /", smtp.HostPort() + "/x", "a@x.example"},
    };
    for (const auto& c : cases) {
        const WdnetRun run =
            RunWdnet({"mail", c.server, "OVP Gateway<OVPG>", c.receivers, "Virus!", Body()});
        // Exit code 2 with handle 0 means the call was refused outright.
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_EQ(run.handle, 0u) << c.name;
    }
    // No refused case left a message behind.
    EXPECT_TRUE(MaildirMessages(maildir.path()).empty());
}

TEST(Mail, AFreedPortEndsWithAFailure) {
    // Nothing listens on the freed port, so the connection itself fails.
    const WdnetRun run = RunWdnet({"mail", "127.0.0.1:" + std::to_string(FreedPort()),
                                   "OVP Gateway<OVPG>", "a@x.example", "Virus!", Body()});
    // The call started, so wdnet exits with 0 and the failure is reported through NET_DONE.
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.Values(NET_DONE).size(), 1u);
    EXPECT_NE(run.Values(NET_DONE)[0], NET_TRANSFERRED);
}

} // namespace
} // namespace wd::test
