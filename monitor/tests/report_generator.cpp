/*
 * Builds report text for tests from a seed, drawing every random choice from one std::mt19937, so
 * the same plan always gives the same text. GenerateReport writes a caption line and an optional
 * separator, then either exactly plan.rows rows or rows up to plan.bytes, padding the tail to that
 * exact length. A plan with columns goes to WideReport instead. Row makes either a short
 * three-field line or a seven-field gateway line out of Pick and Number. AppendToReport adds text
 * with a single O_APPEND write.
 */
#include "report_generator.h"

#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace wd::test {

namespace {

// Picks uniformly from the list. The list must not be empty, because items.size() - 1 is the
// distribution's upper bound.
std::string Pick(std::mt19937& rng, std::initializer_list<const char*> items) {
    std::uniform_int_distribution<std::size_t> d(0, items.size() - 1);
    return *(items.begin() + d(rng));
}

// A uniform integer from 0 to below - 1, as decimal text. For example, 100 gives "0" to "99".
std::string Number(std::mt19937& rng, int below) {
    return std::to_string(std::uniform_int_distribution<int>(0, below - 1)(rng));
}

std::string Row(std::mt19937& rng, bool shortLine) {
    if (shortLine)
        return Pick(rng, {"F", "H", "S"}) + ";" + Number(rng, 100) + ";" + Number(rng, 10);
    const std::string file = Pick(rng, {"setup", "Applet", "viewer", "data", "Mail"}) +
                             Number(rng, 1000) +
                             Pick(rng, {".exe", ".class", ".CAB", ".ocx", ".zip", ".doc"});
    // The month is 1 + rng() % 9, so 1 to 9, and the "0" before it keeps two digits. The day is
    // "1" plus one digit, so 10 to 19. Two of the five virus choices are empty, which leaves many
    // rows with an empty last-but-one field.
    return "1999-0" + std::to_string(1 + rng() % 9) + "-1" + Number(rng, 10) + ";" +
           Number(rng, 24) + ":" + Number(rng, 60) + ";" + Pick(rng, {"FTP", "HTTP", "SMTP"}) +
           ";" + Pick(rng, {"ftp", "www", "mail"}) + Number(rng, 50) + ".example;" + file + ";" +
           Pick(rng, {"", "", "Test.Virus.A", "Eicar-Test", "Macro.Sample"}) + ";" +
           Pick(rng, {"passed", "cleaned", "deleted", "blocked"});
}

std::string WideReport(const ReportPlan& plan, std::mt19937& rng) {
    std::string captions, out;
    for (std::size_t c = 0; c < plan.columns; ++c)
        captions += std::string(1, char('A' + c % 26)) + (c + 1 < plan.columns ? ";" : "");
    out = captions + plan.lineEnd;
    // A row is added only while it still fits within plan.bytes. The caption line is always kept,
    // even when it alone is larger.
    while (out.size() + captions.size() + plan.lineEnd.size() <= plan.bytes) {
        std::string row = captions;
        // Each caption is one letter followed by ';', so the even positions are exactly the
        // letters. Overwriting them gives a row as long as the caption line.
        for (std::size_t i = 0; i < row.size(); i += 2)
            row[i] = char('a' + rng() % 26);
        out += row + plan.lineEnd;
    }
    return out;
}

} // namespace

std::string GenerateReport(const ReportPlan& plan) {
    std::mt19937 rng(plan.seed);
    if (plan.columns > 0)
        return WideReport(plan, rng);
    // Short rows get their own three captions.
    std::string out = plan.shortLines ? "P;N;K" : kReportCaptions;
    out += plan.lineEnd;
    if (plan.separator)
        out += std::string(40, '=') + plan.lineEnd;
    // In row mode plan.bytes is ignored and the text ends after the last row's line end.
    if (plan.rows > 0) {
        for (std::size_t i = 0; i < plan.rows; ++i)
            out += Row(rng, plan.shortLines) + plan.lineEnd;
        return out;
    }
    while (true) {
        const std::string line = Row(rng, plan.shortLines) + plan.lineEnd;
        if (out.size() + line.size() > plan.bytes)
            break;
        out += line;
    }
    // The last bytes: one more row when there is room for one, else a longer last field.
    const std::size_t rest = plan.bytes > out.size() ? plan.bytes - out.size() : 0;
    if (rest > plan.lineEnd.size())
        out += std::string(rest - plan.lineEnd.size(), 'x') + plan.lineEnd;
    else if (rest > 0)
        out.insert(out.size() - plan.lineEnd.size(), rest, 'x');
    // Cuts the text when the caption and separator alone exceed plan.bytes. Otherwise the length
    // is already exact.
    return out.substr(0, plan.bytes);
}

void AppendToReport(const std::filesystem::path& file, const std::string& lines) {
    // With O_APPEND the write goes to the file's end as it is at that moment, and all lines go out
    // in one write call. A short write counts as failure, and the descriptor is closed before the
    // throw.
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool ok = fd >= 0 && write(fd, lines.data(), lines.size()) == ssize_t(lines.size());
    if (fd >= 0)
        close(fd);
    if (!ok)
        throw std::runtime_error("cannot append to " + file.string());
}

} // namespace wd::test
