// The Office document scan in both modes: the whole-document mode over every outside
// document (counting macros, nothing to remove), and the removal mode over the built
// infected copies of each kind, each cleaned from its infected bytes every iteration.
// Throughput in bytes of document per second; needs WD_FIXTURES (office/).
//
//   WD_FIXTURES=../shared/fixtures build/bench/office_scan_bench [--benchmark_filter=...]
#include "fake_engine.h"
#include "library_state.h"
#include "office_scan.h"
#include "office_scan_documents.h"
#include "table_fixtures.h"
#include "test_env.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

using namespace wd::engine;
using namespace wd::engine::test;
namespace fs = std::filesystem;
namespace tables = wd::tables;

namespace {

// Every document is registered and scanned under this one path; Run also copies it into the call's
// file name and the library's scanned name.
constexpr char kPath[] = "C:\\DOCS\\BENCH.DOC";

// Empty when no fixtures folder is set, so the caller can tell "no fixtures" apart from an empty
// office folder.
fs::path OfficeFolder() {
    const fs::path root = wd::test::FixturesDir();
    return root.empty() ? root : root / "office";
}

// Starts each benchmark from a reset engine with a one-entry table set plus two macro patterns,
// then runs SF_INIT; a status other than clean throws instead of timing a scan without patterns.
void LoadPatterns() {
    ResetEngineForTest();
    FakeEngine::Get().KeepLog(false);
    tables::TableSource src = SmallSource(1);
    for (const auto& [name, pattern] :
         {std::pair{"WD-Test-Office", kOfficeScanPattern}, {"WD-Test-Name", OfficeNamePattern()}}) {
        tables::MacroSource m;
        m.name = name;
        m.pattern.assign(pattern.begin(), pattern.end());
        src.macros.push_back(m);
    }
    InstallSet(BuildSet(src));
    ScanCall init(SF_INIT);
    init.Run();
    if (init.block.Status != status::kClean)
        throw std::runtime_error("the tables did not load");
}

// The handle opened here becomes the library's current handle before the scan, and it is closed
// only when the scan left it other than -1.
uint32_t ScanOnce(ScanCall& call, uint16_t clean) {
    call.block.Handle = EngineOpen(kPath, REQ_OPEN);
    Library.CurrentHandle = call.block.Handle;
    ScanOfficeDocument(clean, &call.block);
    if (call.block.Handle != -1)
        EngineClose(call.block.Handle);
    return call.block.Status;
}

// Each iteration registers each document's bytes under kPath again before scanning it, so in
// removal mode every clean starts from the infected bytes. Bytes add up over all documents of all
// iterations to give the throughput.
void Run(benchmark::State& state, const std::vector<std::string>& documents, uint16_t clean) {
    if (documents.empty()) {
        state.SkipWithError("the Office fixtures are absent (WD_FIXTURES/office)");
        return;
    }
    LoadPatterns();
    ScanCall call(clean ? SF_CLEAN_FILE : SF_SCAN_FILE_MACROS);
    std::strcpy(call.fileName, kPath);
    call.block.FileName = call.fileName;
    DirectCall in(call);
    Library.ScannedName = kPath;
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& d : documents) {
            FakeEngine::Get().AddFile(kPath, d);
            if (ScanOnce(call, clean) != status::kClean)
                state.SkipWithError("a document did not scan to status 0");
            bytes += static_cast<int64_t>(d.size());
        }
    }
    // Cleared after the timed loop, so the next benchmark starts without a scanned name.
    Library.ScannedName.clear();
    state.SetBytesProcessed(bytes);
}

// Only regular files of the office folder are read; a missing folder leaves the list empty, and
// Run then skips.
void BM_WholeDocument(benchmark::State& state) {
    std::vector<std::string> documents;
    const fs::path folder = OfficeFolder();
    if (!folder.empty() && fs::is_directory(folder))
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file())
                documents.push_back(wd::test::ReadFile(e.path()));
    Run(state, documents, 0);
}
BENCHMARK(BM_WholeDocument)->Unit(benchmark::kMillisecond);

void BM_Removal(benchmark::State& state) {
    std::vector<std::string> documents;
    for (const InfectedDocument& d : InfectedDocuments(OfficeFolder()))
        documents.push_back(d.bytes);
    Run(state, documents, 1);
}
BENCHMARK(BM_Removal)->Unit(benchmark::kMillisecond);

} // namespace
