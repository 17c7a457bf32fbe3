// The report viewer's work on the largest report it loads whole (200,000 bytes): reading,
// sorting, a query, the value list of a column; the worst cases of short lines and of
// many columns; and the truncation of a 20 MB report with its backup. Goal: each step on
// 200,000 bytes under 100 ms.
//
// With Qt, the window as well: opening it (the read, the list's columns and rows, the
// first paint) and a click on a column's header (the sort, the list shown again). Goal:
// a report of 200,000 bytes of any shape opens in under 200 ms, and a click costs under
// 20 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "report_generator.h"
#include "wd/monitor/report_file.h"
#include "wd/monitor/report_model.h"
#include "wd/monitor/text_collation.h"
#include "wd/platform/dialog.h"

#ifdef WD_REPORT_WINDOW
#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include "wd/monitor/report_form.h"
#endif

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

// The shapes of a 200,000-byte report.
enum Shape { FULL_ROWS, SHORT_LINES, WIDE, SEPARATORS };

std::string Report(Shape shape) {
    switch (shape) {
    case FULL_ROWS:
    case SHORT_LINES:
        return Report(shape == SHORT_LINES);
    case WIDE: // 49,999 columns, one row
        return wd::test::GenerateReport({.bytes = 200000, .seed = 5, .columns = 49999});
    default: // one line of 199,998 empty captions
        return std::string(199998, ';') + "\r\n";
    }
}

void NameShape(benchmark::State& state) {
    static const char* const kNames[] = {"full rows", "short lines", "49,999 columns",
                                         "199,998 columns"};
    state.SetLabel(kNames[state.range(0)]);
}

// Reads the file and fills the report, as the window's load does.
void BM_Load(benchmark::State& state) {
    NameShape(state);
    Folder folder;
    const std::string name = (folder.path / "wdfw.rep").string();
    Write(name, Report(Shape(state.range(0))));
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
BENCHMARK(BM_Load)->DenseRange(FULL_ROWS, SEPARATORS)->Unit(benchmark::kMillisecond);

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

#ifdef WD_REPORT_WINDOW

void StartQt() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "monitor_report_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

// The report window over a report of one shape, as the status window hands it over.
struct ReportWindow {
    explicit ReportWindow(Shape shape) {
        StartQt();
        Write(file, Report(shape));
        window = std::make_unique<TReportFrm>(HostReportFiles(), Collator());
        ReportControls& c = window->Logic().Controls;
        c.repNames = {"OVP Gateway"};
        c.repFiles = {file.string()};
        window->resize(640, 420);
    }
    // Each opening reads the report again.
    void Open() {
        window->show();
        QApplication::processEvents();
    }
    void Close() {
        window->hide();
        QApplication::processEvents();
    }
    Folder folder;
    fs::path file = folder.path / "wdfw.rep";
    std::unique_ptr<TReportFrm> window;
};

void BM_WindowOpen(benchmark::State& state) {
    NameShape(state);
    ReportWindow w(Shape(state.range(0)));
    for (auto _ : state) {
        w.Open();
        state.PauseTiming();
        w.Close();
        state.ResumeTiming();
    }
    state.counters["columns"] = double(w.window->Model().columnCount());
    state.counters["rows"] = double(w.window->Model().rowCount());
}
BENCHMARK(BM_WindowOpen)->DenseRange(FULL_ROWS, SEPARATORS)->Unit(benchmark::kMillisecond);

// A click on the first column's header: the list sorted the other way round and shown.
void BM_ColumnClick(benchmark::State& state) {
    NameShape(state);
    ReportWindow w(Shape(state.range(0)));
    w.Open();
    QHeaderView* header = w.window->ReportVew->horizontalHeader();
    for (auto _ : state) {
        emit header->sectionClicked(0);
        QApplication::processEvents();
    }
    w.Close();
}
BENCHMARK(BM_ColumnClick)->DenseRange(FULL_ROWS, SEPARATORS)->Unit(benchmark::kMillisecond);

#endif

} // namespace
