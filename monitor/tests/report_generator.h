#pragma once
// Gateway reports for tests and benchmarks, made from a seed: a caption line, an
// optional separator line and rows of protocol, host, file, virus and action fields
// (some files ".class", ".cab" or ".ocx"), exactly as many bytes or rows as asked; or,
// wide, rows of many one-letter fields under as many captions.
#include <cstddef>
#include <filesystem>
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
    // When not 0: this many columns of one-letter captions and fields, no separator,
    // rows to the size (as many as fit, at least the caption line).
    std::size_t columns = 0;
};

std::string GenerateReport(const ReportPlan& plan);

// Appends lines to a report as the gateway does: with one write to the end of the file
// as it is then (O_APPEND). Throws when it cannot.
void AppendToReport(const std::filesystem::path& file, const std::string& lines);

// The caption line GenerateReport writes (without its line end) for full rows.
inline constexpr const char* kReportCaptions = "Date;Time;Protocol;Host;File;Virus;Action";

} // namespace wd::test
