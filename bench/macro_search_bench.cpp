// The macro-pattern search: the whole-file search over a 64 MB file with 2,000 patterns
// (the pieces of 2,088 bytes that the search reads, each searched for every pattern), and
// one search of a document buffer, on text without the patterns and on zeros.
//
//   build/bench/macro_search_bench [--benchmark_filter=...]
// Arguments: patterns; data 0 text, 1 zeros; literal 1: pattern by pattern instead of
// through the table's index.
#include "dispatch.h"
#include "fake_engine.h"
#include "library_state.h"
#include "macro_table.h"
#include "table_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <stdexcept>

using namespace wd::engine;
using namespace wd::engine::test;
namespace tables = wd::tables;

namespace {

constexpr size_t kFileSize = 64u << 20;
constexpr char kFile[] = "C:\\DOCS\\LARGE.DOC";

// Patterns as macro code gives them: printable text.
void LoadPatterns(size_t count) {
    ResetEngineForTest();
    FakeEngine::Get().KeepLog(false);
    tables::TableSource src = SmallSource(1);
    std::mt19937 random(11);
    for (size_t i = 0; i < count; ++i) {
        tables::MacroSource m;
        m.name = "Macro-" + std::to_string(i);
        for (int k = 0; k < 24; ++k)
            m.pattern.push_back(static_cast<uint8_t>(0x20 + random() % 0x5F));
        src.macros.push_back(m);
    }
    InstallSet(BuildSet(src));
    ScanCall init(SF_INIT);
    init.Run();
    if (init.block.Status != status::kClean)
        throw std::runtime_error("the tables did not load");
}

std::string Data(size_t size, int kind) {
    if (kind == 1)
        return std::string(size, '\0');
    std::string out(size, ' ');
    std::mt19937 random(3);
    static const char kText[] = "Sub AutoOpen() Dim x As Integer MsgBox \"text\" End Sub\r\n";
    for (auto& c : out)
        c = kText[random() % (sizeof kText - 1)];
    return out;
}

void BM_ScanRawFile(benchmark::State& state) {
    LoadPatterns(static_cast<size_t>(state.range(0)));
    FakeEngine::Get().AddFile(kFile, Data(kFileSize, static_cast<int>(state.range(1))));
    ScanCall call(SF_SCAN_FILE);
    DirectCall in(call);
    for (auto _ : state) {
        DocumentContext ctx;
        ctx.Handle = EngineOpen(kFile, REQ_OPEN_RW);
        int8_t verdict = ScanRawFile(ctx, false);
        EngineClose(ctx.Handle);
        if (verdict != -3)
            state.SkipWithError("a pattern was found");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_ScanRawFile)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({100, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_MatchMacroSignature(benchmark::State& state) {
    LoadPatterns(static_cast<size_t>(state.range(0)));
    std::string data = Data(sizeof DocumentContext{}.Buffer, static_cast<int>(state.range(1)));
    const MacroSearch how = state.range(2) ? MacroSearch::Literal : MacroSearch::Indexed;
    DocumentContext ctx;
    std::memcpy(ctx.Buffer, data.data(), data.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(MatchMacroSignature(ctx, static_cast<int16_t>(data.size()), how));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_MatchMacroSignature)
    ->Args({2000, 0, 0})
    ->Args({2000, 1, 0})
    ->Args({2000, 0, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
