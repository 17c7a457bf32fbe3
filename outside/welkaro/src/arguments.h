#pragma once
// What the library makes of its callers' texts before anything goes on the network.
// Every check here refuses an argument rather than repair it: a refused transfer or
// mail does not start (the export answers 0).
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wd/outside/welkaro.h"

namespace wd::outside::welkaro {

// "host" or "host:port": a host name or IPv4 address (letters, digits, "-", "_" and
// "."), and a port from 1 to 65535. Nothing else may reach a URL's authority.
bool IsServerName(std::string_view server);

// A path on the host as a URL path: "\" becomes "/", and every byte but letters,
// digits, "-", ".", "_", "~" and "/" is %-encoded, so the path names a file and
// nothing else ("?" and "#" are part of the name).
std::string UrlPath(std::string_view path);

// The If-Modified-Since time (seconds since 1970, UTC) of a local copy's date. Year 0
// asks unconditionally (an empty optional); a field out of its range refuses (false).
bool ModifiedSince(const NetSystemTime& date, std::optional<int64_t>& since);

struct MailRequest {
    std::string from;               // envelope sender, in angle brackets
    std::vector<std::string> rcpts; // envelope receivers, in angle brackets
    std::string message;            // headers and body, CR LF line ends
};

// The envelope and message of a mail, or nothing when it is refused: a receiver (or
// the envelope sender) holding a blank, "<", ">" or a control character, no receiver
// at all, or a sender or subject holding a line break (it would add headers). now
// gives the Date header.
std::optional<MailRequest> MakeMail(std::string_view sender, std::string_view receivers,
                                    std::string_view subject, std::string_view body,
                                    std::time_t now);

// An RFC 5322 date ("Sun, 07 Mar 1999 14:05:09 +0100") of the local time, in English
// whatever the locale.
std::string MailDate(std::time_t now);

// An HTTP date ("Sun, 07 Mar 1999 13:05:09 GMT") of seconds since 1970, UTC.
std::string HttpDate(int64_t when);

} // namespace wd::outside::welkaro
