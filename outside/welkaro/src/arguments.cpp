/*
 * Checks and formats the texts the internet library sends: server names with an optional port, URL
 * paths, If-Modified-Since and mail dates, and whole mail requests. MakeMail combines the checks.
 * It refuses line breaks in the sender or subject, takes the envelope sender from the angle
 * brackets and checks each receiver. It then builds four header lines followed by a body with CR
 * LF line ends. Day and month names are fixed English strings, whatever the locale.
 */
#include "arguments.h"

#include <cstdio>

#include "split.h"

namespace wd::outside::welkaro {
namespace {

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    // The cast keeps bytes of 0x80 and above from reading as negative, so they count as ordinary
    // characters.
    return u < 0x20 || u == 0x7F;
}

// An address the SMTP dialogue can carry between angle brackets.
bool IsMailAddress(std::string_view a) {
    for (char c : a)
        if (IsControl(c) || c == ' ' || c == '<' || c == '>')
            return false;
    return true;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// The body with every line ending in CR LF, whatever the caller used.
std::string CrLfLines(std::string_view body) {
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        // A CR LF pair, a lone CR and a lone LF each become one CR LF; e.g. "a\rb\nc\r\n" gives
        // "a\r\nb\r\nc\r\n", and "\n\r" gives two line ends.
        if (body[i] == '\r' || body[i] == '\n') {
            if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
                ++i;
            out += "\r\n";
        } else {
            out += body[i];
        }
    }
    return out;
}

} // namespace

// The host takes letters, digits, '-', '_' and '.'; a port after the first colon must be 1 to 5
// digits with a value from 1 to 65535. So "mail:25" passes, while "mail:", "mail:0", ":25" and
// "a:1:2" fail.
bool IsServerName(std::string_view server) {
    const size_t colon = server.find(':');
    const std::string_view host = server.substr(0, colon);
    if (host.empty())
        return false;
    for (char c : host)
        if (!IsAsciiAlnum(c) && c != '-' && c != '_' && c != '.')
            return false;
    if (colon == std::string_view::npos)
        return true;
    const std::string_view port = server.substr(colon + 1);
    if (port.empty() || port.size() > 5)
        return false;
    // At most 5 digits means at most 99999, so the value cannot overflow before the range check.
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// Both slash kinds become '/', unreserved bytes stay and every other byte becomes %XX in
// upper-case hex; e.g. "A B\C" gives "A%20B/C".
std::string UrlPath(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == '\\' || c == '/')
            out += '/';
        else if (IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += c;
        else {
            char hex[4];
            // Three characters and a NUL fill hex exactly.
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out;
}

// Returns false for a date out of range; true with since empty for year 0; otherwise true with
// since set to the seconds since 1970. since is reset first, so a false result never leaves an old
// value behind.
bool ModifiedSince(const NetSystemTime& d, std::optional<int64_t>& since) {
    since.reset();
    if (d.wYear == 0)
        return true;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The day of the week and the milliseconds are not checked.
    if (d.wYear < 1601 || d.wMonth < 1 || d.wMonth > 12 || d.wDay < 1 ||
        d.wDay > kDays[d.wMonth - 1] || d.wHour > 23 || d.wMinute > 59 || d.wSecond > 59)
        return false;
    std::tm t{};
    t.tm_year = d.wYear - 1900;
    t.tm_mon = d.wMonth - 1;
    t.tm_mday = d.wDay;
    t.tm_hour = d.wHour;
    t.tm_min = d.wMinute;
    t.tm_sec = d.wSecond;
    // timegm reads the fields as UTC; e.g. 1970-01-02 00:00:00 gives 86400.
    since = static_cast<int64_t>(timegm(&t));
    return true;
}

namespace {

// English whatever the locale: mail and HTTP dates are read by machines.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

std::string HttpDate(int64_t when) {
    const std::time_t t = static_cast<std::time_t>(when);
    std::tm utc{};
    // Formats in UTC; e.g. 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
    gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                  utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

std::string MailDate(std::time_t now) {
    std::tm t{};
    localtime_r(&now, &t);
    // tm_gmtoff is in seconds east of UTC; e.g. -19800 gives -330 minutes, written as "-0530".
    const long offset = t.tm_gmtoff / 60;
    const long away = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[t.tm_wday], t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour,
                  t.tm_min, t.tm_sec, offset < 0 ? '-' : '+', away / 60, away % 60);
    return text;
}

std::optional<MailRequest> MakeMail(std::string_view sender, std::string_view receivers,
                                    std::string_view subject, std::string_view body,
                                    std::time_t now) {
    // A CR or LF in the sender or subject would start a new header line, so the mail is refused.
    if (HasLineBreak(sender) || HasLineBreak(subject))
        return std::nullopt;
    MailRequest mail;
    std::string_view from = sender;
    // "Name <a@b>" gives the envelope address "a@b"; a sender without '<' is used whole, and a '<'
    // with no later '>' refuses the mail.
    const size_t open = sender.find('<');
    if (open != std::string_view::npos) {
        const size_t close = sender.find('>', open);
        if (close == std::string_view::npos)
            return std::nullopt;
        from = sender.substr(open + 1, close - open - 1);
    }
    // An empty address passes this check and becomes "<>".
    if (!IsMailAddress(from))
        return std::nullopt;
    mail.from = "<" + std::string(from) + ">";

    std::string to;
    // One bad receiver refuses the whole mail; accepted receivers are wrapped in brackets for the
    // envelope and joined with ", " for the To line.
    for (const std::string_view r : SplitNonEmpty(receivers, ",")) {
        if (!IsMailAddress(r))
            return std::nullopt;
        mail.rcpts.push_back("<" + std::string(r) + ">");
        to += (to.empty() ? "" : ", ") + std::string(r);
    }
    // A receivers text that yields no pieces at all refuses the mail.
    if (mail.rcpts.empty())
        return std::nullopt;

    // The From line carries the whole sender text, display name included, while the envelope uses
    // only the bracketed address; a blank line separates the headers from the body.
    mail.message = "From: " + std::string(sender) + "\r\nTo: " + to +
                   "\r\nSubject: " + std::string(subject) + "\r\nDate: " + MailDate(now) +
                   "\r\n\r\n" + CrLfLines(body);
    return mail;
}

} // namespace wd::outside::welkaro
