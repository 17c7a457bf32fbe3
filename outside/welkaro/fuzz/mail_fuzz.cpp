// The mail texts the internet library is given (sender, receivers, subject, body): a mail
// that is made carries every receiver and the sender in angle brackets with nothing the
// SMTP dialogue would read otherwise, exactly four header lines and the body with CR LF
// line ends and none of its bytes lost; one that is refused had a reason to be.
//
// Input: 8 bytes of the time (little-endian), then sender, receivers, subject and body,
// separated by NUL bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "fuzz_check.h"

using namespace wd::outside::welkaro;

namespace {

bool SafeAddress(std::string_view a) {
    for (char c : a) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ' ' || c == '<' || c == '>')
            return false;
    }
    return true;
}

bool HasBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

std::vector<std::string_view> Receivers(std::string_view list) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos)
            comma = list.size();
        if (comma > start)
            out.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Every line end as one LF.
std::string Lines(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i] == '\r' ? '\n' : text[i];
    }
    return out;
}

// The envelope sender: the part in angle brackets, or the whole text without them;
// nothing when a "<" has no ">" after it.
bool EnvelopeSender(std::string_view sender, std::string_view& from) {
    from = sender;
    const size_t open = sender.find('<');
    if (open == std::string_view::npos)
        return true;
    const size_t close = sender.find('>', open);
    if (close == std::string_view::npos)
        return false;
    from = sender.substr(open + 1, close - open - 1);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    int64_t now = 0;
    std::memcpy(&now, data, 8);
    std::string_view rest(reinterpret_cast<const char*>(data) + 8, size - 8);
    std::string_view parts[4];
    for (auto& part : parts) {
        const size_t nul = rest.find('\0');
        part = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    const auto [sender, receivers, subject, body] = parts;
    const auto mail = MakeMail(sender, receivers, subject, body, static_cast<std::time_t>(now));

    std::string_view from;
    const std::vector<std::string_view> to = Receivers(receivers);
    bool acceptable = !HasBreak(sender) && !HasBreak(subject) && EnvelopeSender(sender, from) &&
                      SafeAddress(from) && !to.empty();
    for (std::string_view r : to)
        acceptable = acceptable && SafeAddress(r);
    CHECK(mail.has_value() == acceptable);
    if (!mail)
        return 0;

    CHECK(mail->from == "<" + std::string(from) + ">");
    CHECK(mail->rcpts.size() == to.size());
    for (size_t i = 0; i < to.size(); ++i)
        CHECK(mail->rcpts[i] == "<" + std::string(to[i]) + ">");

    const std::string& m = mail->message;
    for (size_t i = 0; i < m.size(); ++i) {
        if (m[i] == '\r')
            CHECK(i + 1 < m.size() && m[i + 1] == '\n');
        if (m[i] == '\n')
            CHECK(i > 0 && m[i - 1] == '\r');
    }
    const size_t headEnd = m.find("\r\n\r\n");
    CHECK(headEnd != std::string::npos);
    const std::string head = m.substr(0, headEnd);
    const char* const fields[] = {"From: ", "To: ", "Subject: ", "Date: "};
    size_t at = 0;
    for (size_t i = 0; i < 4; ++i) {
        CHECK(head.compare(at, std::strlen(fields[i]), fields[i]) == 0);
        const size_t end = head.find("\r\n", at);
        CHECK((end == std::string::npos) == (i == 3));
        at = end + 2;
    }
    CHECK(head.substr(0, head.find("\r\n")) == "From: " + std::string(sender));
    CHECK(Lines(m.substr(headEnd + 4)) == Lines(body));
    return 0;
}
