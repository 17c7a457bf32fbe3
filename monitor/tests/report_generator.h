#pragma once
// Gateway reports for tests and benchmarks, made from a seed: a caption line, an
// optional separator line and rows of protocol, host, file, virus and action fields
// (some files ".class", ".cab" or ".ocx"), exactly as many bytes or rows as asked.
#include <cstddef>
#include <string>

namespace wd::test {

struct ReportPlan {
    std::size_t bytes = 200000;
    unsigned seed = 1;
    std::string lineEnd = "\r\n";
    bool separator = true;
    // Rows of about ten bytes (the most rows a report of this size can hold).
    bool shortLines = false;
    // When not 0: exactly this many rows, whatever the size.
    std::size_t rows = 0;
};

std::string GenerateReport(const ReportPlan& plan);

// The caption line GenerateReport writes (without its line end) for full rows.
inline constexpr const char* kReportCaptions = "Date;Time;Protocol;Host;File;Virus;Action";

} // namespace wd::test
