// Printing a report of 3,000 rows to a PDF file: the layout and the painter together.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>
#include <QPrinter>
#include <cstdlib>
#include <filesystem>

#include "report_generator.h"
#include "wd/monitor/report_model.h"
#include "wd/monitor/report_print.h"

namespace {

namespace fs = std::filesystem;
using namespace wd::monitor;

void BM_PrintToPdf(benchmark::State& state) {
    GatewayReport report;
    // The report is generated from a fixed seed and loaded once, outside the timed loop.
    const std::string bytes = wd::test::GenerateReport({.seed = 9, .rows = 3000});
    report.Load(SplitLines(bytes));
    // One width for each of the seven columns, passed on to PrintReport.
    const std::vector<int> widths{80, 50, 60, 110, 120, 100, 60};
    char pattern[] = "/tmp/wd-bench-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    int pages = 0;
    for (auto _ : state) {
        // Each iteration uses a fresh printer that writes over the same report.pdf; pages keeps
        // the count from the last run.
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString((folder / "report.pdf").string()));
        pages = PrintReport(printer, report, widths, "OVP Gateway (wdfw.rep)", QFont("Arial"));
    }
    state.counters["pages"] = pages;
    fs::remove_all(folder);
}
BENCHMARK(BM_PrintToPdf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Sets the offscreen platform only when QT_QPA_PLATFORM is unset. The application exists
    // before any benchmark runs and sees the arguments before benchmark parses its own flags.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
