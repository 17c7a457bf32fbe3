// Any bytes as a gateway report: split into lines and rows, saved and read again,
// filtered and sorted both ways; its first line as a truncation takes it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wd/monitor/report_file.h"
#include "wd/monitor/report_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wd::monitor;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> dataLines;
    GatewayReport report;
    report.Load(SplitLines(text), &dataLines);
    if (report.Rows.size() != dataLines.size())
        __builtin_trap();
    // Every column shows a piece of the row's field, or nothing where it has none.
    for (std::size_t i = 0; i < report.Rows.size(); ++i)
        for (std::size_t c = 0; c < report.ColumnCount(); ++c) {
            const std::string_view shown = report.Text(i, c);
            if (shown.size() > kMaxItemLength ||
                (c < report.Rows[i].size() ? report.Rows[i][c].rfind(shown, 0) != 0
                                           : !shown.empty()))
                __builtin_trap();
        }
    std::string_view header;
    const std::size_t next = FirstLine(text, header);
    if (next > text.size() || header.size() > next || text.substr(0, header.size()) != header ||
        (next < text.size() && static_cast<unsigned char>(text[next]) < 32))
        __builtin_trap();
    for (unsigned char c : header)
        if (c < 32)
            __builtin_trap();
    // What a save writes reads back as the same columns and rows.
    const std::string saved = report.SaveText();
    if (report.ColumnCount() > 0) {
        GatewayReport again;
        again.Load(SplitLines(saved));
        if (again.Captions != report.Captions || again.Rows != report.Rows ||
            (!report.Rows.empty() && !report.Separator.empty() &&
             again.Separator != report.Separator))
            __builtin_trap();
    }
    report.ApplyKeywordFilter(dataLines, {".CLASS", "HTTP"});
    for (int key : {1, -1, 2, -3})
        report.Sort(key);
    return 0;
}
