#include "report_generator.h"

#include <random>

namespace wd::test {

namespace {

std::string Pick(std::mt19937& rng, std::initializer_list<const char*> items) {
    std::uniform_int_distribution<std::size_t> d(0, items.size() - 1);
    return *(items.begin() + d(rng));
}

std::string Number(std::mt19937& rng, int below) {
    return std::to_string(std::uniform_int_distribution<int>(0, below - 1)(rng));
}

std::string Row(std::mt19937& rng, bool shortLine) {
    if (shortLine)
        return Pick(rng, {"F", "H", "S"}) + ";" + Number(rng, 100) + ";" + Number(rng, 10);
    const std::string file = Pick(rng, {"setup", "Applet", "viewer", "data", "Mail"}) +
                             Number(rng, 1000) +
                             Pick(rng, {".exe", ".class", ".CAB", ".ocx", ".zip", ".doc"});
    return "1999-0" + std::to_string(1 + rng() % 9) + "-1" + Number(rng, 10) + ";" +
           Number(rng, 24) + ":" + Number(rng, 60) + ";" + Pick(rng, {"FTP", "HTTP", "SMTP"}) +
           ";" + Pick(rng, {"ftp", "www", "mail"}) + Number(rng, 50) + ".example;" + file + ";" +
           Pick(rng, {"", "", "Test.Virus.A", "Eicar-Test", "Macro.Sample"}) + ";" +
           Pick(rng, {"passed", "cleaned", "deleted", "blocked"});
}

} // namespace

std::string GenerateReport(const ReportSpec& spec) {
    std::mt19937 rng(spec.seed);
    std::string out = spec.shortLines ? "P;N;K" : kReportCaptions;
    out += spec.lineEnd;
    if (spec.separator)
        out += std::string(40, '=') + spec.lineEnd;
    if (spec.rows > 0) {
        for (std::size_t i = 0; i < spec.rows; ++i)
            out += Row(rng, spec.shortLines) + spec.lineEnd;
        return out;
    }
    while (true) {
        const std::string line = Row(rng, spec.shortLines) + spec.lineEnd;
        if (out.size() + line.size() > spec.bytes)
            break;
        out += line;
    }
    // The last bytes: one more row when there is room for one, else a longer last field.
    const std::size_t rest = spec.bytes > out.size() ? spec.bytes - out.size() : 0;
    if (rest > spec.lineEnd.size())
        out += std::string(rest - spec.lineEnd.size(), 'x') + spec.lineEnd;
    else if (rest > 0)
        out.insert(out.size() - spec.lineEnd.size(), rest, 'x');
    return out.substr(0, spec.bytes);
}

} // namespace wd::test
