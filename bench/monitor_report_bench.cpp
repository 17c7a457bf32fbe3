// The report viewer's work on the largest report it loads whole (200,000 bytes): reading,
// sorting, a query, the value list of a column; the worst case of short lines; and the
// truncation of a 20 MB report with its backup. Goal: each step on 200,000 bytes under
// 100 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "report_generator.h"
#include "wd/monitor/report_file.h"
#include "wd/monitor/report_model.h"
#include "wd/monitor/text_collation.h"
#include "wd/platform/dialog.h"

namespace {

namespace fs = std::filesystem;
using namespace wd::monitor;

struct Folder {
    Folder() {
        char pattern[] = "/tmp/wd-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

const TextCollator& Collator() {
    static const TextCollator collator("windows-1252", "C.UTF-8");
    return collator;
}

std::string Report(bool shortLines) {
    return wd::test::GenerateReport({.bytes = 200000, .seed = 5, .shortLines = shortLines});
}

// Reads the file and fills the report, as the window's load does.
void BM_Load(benchmark::State& state) {
    const bool shortLines = state.range(0) != 0;
    Folder folder;
    const std::string name = (folder.path / "wdfw.rep").string();
    Write(name, Report(shortLines));
    std::size_t rows = 0;
    for (auto _ : state) {
        LoadedReport loaded;
        LoadReportFile(HostReportFiles(), name, LocalNow(), loaded);
        GatewayReport report;
        std::vector<std::string_view> dataLines;
        report.Load(SplitLines(loaded.bytes), &dataLines);
        rows = report.Rows.size();
        benchmark::DoNotOptimize(report.Rows.data());
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

GatewayReport Loaded(const std::string& bytes) {
    GatewayReport report;
    report.Load(SplitLines(bytes));
    return report;
}

// A column click on the file column, ascending then descending.
void BM_Sort(benchmark::State& state) {
    const GatewayReport loaded = Loaded(Report(false));
    for (auto _ : state) {
        state.PauseTiming();
        GatewayReport report = loaded;
        state.ResumeTiming();
        report.Sort(5);
        report.Sort(-5);
    }
}
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);

// "Contains" on the file column and "Greater than" on the date column.
void BM_Query(benchmark::State& state) {
    const GatewayReport loaded = Loaded(Report(false));
    for (auto _ : state) {
        state.PauseTiming();
        GatewayReport report = loaded;
        state.ResumeTiming();
        report.RunQuery(4, QUERY_CONTAINS, ".class", 1, Collator());
        report.RunQuery(0, QUERY_GREATER, "1999-05", 1, Collator());
        benchmark::DoNotOptimize(report.Rows.data());
    }
}
BENCHMARK(BM_Query)->Unit(benchmark::kMillisecond);

// The value list of a column with few distinct values and of one with many (the short
// lines' second column, and the full rows' file column).
void BM_ValueList(benchmark::State& state) {
    const bool shortLines = state.range(0) != 0;
    const GatewayReport report = Loaded(Report(shortLines));
    const std::size_t column = shortLines ? 1 : 4;
    for (auto _ : state)
        benchmark::DoNotOptimize(report.ColumnValues(column, Collator()));
    state.counters["rows"] = double(report.Rows.size());
}
BENCHMARK(BM_ValueList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 20 MB report cut to its last 100,000 bytes, with the backup copied first.
void BM_TruncateWithBackup(benchmark::State& state) {
    Folder folder;
    const std::string name = (folder.path / "wdfw.rep").string();
    const std::string big = wd::test::GenerateReport({.bytes = 20 * 1000 * 1000, .seed = 6});
    wd::platform::SetDialogPresenter(
        [](const wd::platform::DialogRequest&) { return wd::platform::DIALOG_YES; });
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& entry : fs::directory_iterator(folder.path))
            fs::remove(entry.path());
        Write(name, big);
        state.ResumeTiming();
        LoadedReport loaded;
        if (LoadReportFile(HostReportFiles(), name, LocalNow(), loaded) != LoadResult::Loaded)
            state.SkipWithError("the truncation failed");
    }
    wd::platform::SetDialogPresenter(nullptr);
}
BENCHMARK(BM_TruncateWithBackup)->Unit(benchmark::kMillisecond);

} // namespace
