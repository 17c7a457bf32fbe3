// Any bytes as a gateway report: split into lines and rows, saved and read again,
// filtered and sorted both ways.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wd/monitor/report_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wd::monitor;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> dataLines;
    GatewayReport report;
    report.Load(SplitLines(text), &dataLines);
    if (report.Rows.size() != dataLines.size())
        __builtin_trap();
    for (const ReportRow& row : report.Rows)
        if (row.size() != report.ColumnCount())
            __builtin_trap();
    // What a save writes reads back as the same columns and rows.
    const std::string saved = report.SaveText();
    if (report.ColumnCount() > 0) {
        GatewayReport again;
        again.Load(SplitLines(saved));
        if (again.Captions != report.Captions || again.Rows != report.Rows)
            __builtin_trap();
    }
    report.ApplyKeywordFilter(dataLines, {".CLASS", "HTTP"});
    for (int key : {1, -1, 2, -3})
        report.Sort(key);
    return 0;
}
