// The checks and texts the library makes of its callers' arguments.
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

#include "../src/arguments.h"

namespace wd::outside::welkaro {
namespace {

// A server name is a host with an optional port from 1 to 65535 written without leading zeros.
// User parts, slashes, blanks, CR LF, query marks, bracketed IPv6 and a second port are all
// refused.
TEST(ServerName, OnlyHostAndPortReachTheUrl) {
    const struct {
        const char* server;
        bool ok;
    } cases[] = {
        {"example.com", true}, {"127.0.0.1:2525", true}, {"mail-1.x_y.example", true},
        {"host:65535", true},  {"host:0", false},        {"host:65536", false},
        {"host:", false},      {":25", false},           {"", false},
        {"host:25x", false},   {"host:000025", false},   {"a/b", false},
        {"user@host", false},  {"host name", false},     {"host\r\n", false},
        {"[::1]:25", false},   {"host:25:26", false},    {"host?x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsServerName(c.server), c.ok) << c.server;
}

// Backslashes become slashes and slashes stay, while every other byte that is not plain is
// percent-encoded.
TEST(UrlPath, NamesAFileAndNothingElse) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"upd/notice.txt", "upd/notice.txt"},
        {"upd\\WDUPD.EXE", "upd/WDUPD.EXE"},
        {"my file.txt", "my%20file.txt"},
        {"q?x=1#y", "q%3Fx%3D1%23y"},
        {"100%25", "100%2525"},
        {"caf\xE9", "caf%E9"},
        {"a\r\nHost: x", "a%0D%0AHost%3A%20x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlPath(c.path), c.url) << c.path;
}

// The initializers run year, month, a third field, day, hour, minute, second, millisecond. The
// third field (0 or 2) never changes the result here.
TEST(ModifiedSince, YearZeroAsksUnconditionallyAndImpossibleDatesAreRefused) {
    const struct {
        NetSystemTime date;
        bool ok;
        int64_t since; // -1: unconditional
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, true, -1},
        {{0, 3, 0, 7, 0, 0, 0, 0}, true, -1},
        {{1999, 3, 0, 7, 0, 0, 0, 0}, true, 920764800},
        {{1999, 3, 0, 7, 1, 2, 3, 999}, true, 920764800 + 3723},
        {{2000, 2, 2, 29, 0, 0, 0, 0}, true, 951782400},
        {{1999, 13, 0, 1, 0, 0, 0, 0}, false, 0},
        {{1999, 0, 0, 1, 0, 0, 0, 0}, false, 0},
        {{1999, 4, 0, 31, 0, 0, 0, 0}, false, 0},
        {{1999, 4, 0, 0, 0, 0, 0, 0}, false, 0},
        {{1999, 4, 0, 1, 24, 0, 0, 0}, false, 0},
        {{1600, 1, 0, 1, 0, 0, 0, 0}, false, 0},
    };
    for (const auto& c : cases) {
        // Preset to 42, so the unconditional cases prove that ModifiedSince empties since rather
        // than leaving it alone.
        std::optional<int64_t> since = 42;
        SCOPED_TRACE(std::to_string(c.date.wYear) + "-" + std::to_string(c.date.wMonth) + "-" +
                     std::to_string(c.date.wDay));
        ASSERT_EQ(ModifiedSince(c.date, since), c.ok);
        if (c.ok) {
            EXPECT_EQ(since.value_or(-1), c.since);
        }
    }
}

// The alert mail as the monitor sends it.
constexpr const char* kSender = "OVP Gateway<OVPG>";
constexpr const char* kBody = "7 Mar 1999 (14:05.09)\r\nA virus was found.\r\nPlease view.";

// The envelope sender is the bracketed part of the sender text, each receiver gets its own
// brackets, and the To header joins them with ", ". From, To, Subject and Date come before a blank
// line and the body.
TEST(MakeMail, EnvelopeFromTheBracketsAndHeadersBeforeTheBody) {
    auto mail = MakeMail(kSender, "a@x.example,b@y.example", "Virus!", kBody, 920765109);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->from, "<OVPG>");
    EXPECT_EQ(mail->rcpts, (std::vector<std::string>{"<a@x.example>", "<b@y.example>"}));
    const std::string head = "From: OVP Gateway<OVPG>\r\nTo: a@x.example, b@y.example\r\n"
                             "Subject: Virus!\r\nDate: ";
    // Only the text up to "Date: " is compared, since the date comes from the time and the zone.
    EXPECT_EQ(mail->message.substr(0, head.size()), head);
    const std::string tail = std::string("\r\n\r\n") + kBody;
    ASSERT_GT(mail->message.size(), tail.size());
    EXPECT_EQ(mail->message.substr(mail->message.size() - tail.size()), tail);
}

// A sender without brackets is wrapped whole. Empty receivers between commas are skipped, and lone
// LF or CR in the body become CR LF.
TEST(MakeMail, SenderWithoutBracketsAndLooseLineEnds) {
    auto mail = MakeMail("alerts@x.example", ",a@x.example,,", "s", "one\ntwo\rthree\r\n", 0);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->from, "<alerts@x.example>");
    EXPECT_EQ(mail->rcpts, std::vector<std::string>{"<a@x.example>"});
    EXPECT_NE(mail->message.find("\r\n\r\none\r\ntwo\r\nthree\r\n"), std::string::npos);
}

// CR LF, blanks, tabs, DEL or brackets in receivers are refused, as are no receivers at all, a
// blank or unclosed bracket in the sender, and CR LF in the sender's name or the subject.
TEST(MakeMail, RefusesTextsThatWouldChangeTheDialogueOrTheHeaders) {
    const struct {
        const char* sender;
        const char* receivers;
        const char* subject;
    } cases[] = {
        {kSender, "a@x.example\r\n,b@y.example", "Virus!"},
        {kSender, "a@x.example,b@y.example\r\nRCPT TO:<c@z.example>", "Virus!"},
        {kSender, "a@x.example,b @y.example", "Virus!"},
        {kSender, "a@x.example,<b@y.example>", "Virus!"},
        {kSender, "a@x.example\t", "Virus!"},
        {kSender, "a@x.example\x7F", "Virus!"},
        {kSender, "", "Virus!"},
        {kSender, ",,", "Virus!"},
        {"OVP<OV PG>", "a@x.example", "Virus!"},
        {"OVP<OVPG", "a@x.example", "Virus!"},
        {"OVP\r\nBcc: c@z.example<OVPG>", "a@x.example", "Virus!"},
        {kSender, "a@x.example", "Virus!\r\nBcc: c@z.example"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(MakeMail(c.sender, c.receivers, c.subject, kBody, 0))
            << c.sender << " / " << c.receivers << " / " << c.subject;
}

// 920765109 is 00:05:09 UTC on 7 March 1999. The date is written in the local zone with its
// offset, so "NST+3:30", 3 h 30 min behind UTC, falls back to 20:35:09 the day before with -0330.
TEST(MailDate, EnglishNamesAndTheZoneOffset) {
    const std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
    const struct {
        const char* zone;
        const char* date;
    } cases[] = {
        {"UTC0", "Sun, 07 Mar 1999 00:05:09 +0000"},
        {"CET-1", "Sun, 07 Mar 1999 01:05:09 +0100"},
        {"NST+3:30", "Sat, 06 Mar 1999 20:35:09 -0330"},
    };
    for (const auto& c : cases) {
        // tzset makes the new TZ take effect for the conversions that follow.
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(MailDate(920765109), c.date) << c.zone;
    }
    // Restores the caller's zone, so later tests are not run under the last case's TZ.
    if (saved.empty())
        unsetenv("TZ");
    else
        setenv("TZ", saved.c_str(), 1);
    tzset();
}

// The zone is set far from UTC to show that the HTTP date ignores it.
TEST(HttpDate, EnglishNamesInGmtWhateverTheZone) {
    const std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
    setenv("TZ", "NST+3:30", 1);
    tzset();
    EXPECT_EQ(HttpDate(920765109), "Sun, 07 Mar 1999 00:05:09 GMT");
    // Time 0 is the epoch itself.
    EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(HttpDate(1583582400), "Sat, 07 Mar 2020 12:00:00 GMT");
    if (saved.empty())
        unsetenv("TZ");
    else
        setenv("TZ", saved.c_str(), 1);
    tzset();
}

} // namespace
} // namespace wd::outside::welkaro
