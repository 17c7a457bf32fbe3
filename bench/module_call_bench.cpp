// What a call into a code module costs on its own: the scan module is called at least
// once a file, so an empty call must stay far below the cost of reading the file. And a
// call of a module that rewrites an instruction of its own loop on every pass.
#include <benchmark/benchmark.h>

#include "fake_engine.h"
#include "library_state.h"
#include "module_host.h"
#include "resident_memory.h"
#include "table_fixtures.h"
#include "wd/tables/table_format.h"

#include <cstdlib>
#include <vector>

namespace {

using namespace wd::engine;
using namespace wd::engine::test;

// A set whose scan module and one repair routine are the code given; a call in progress.
struct Loaded {
    ScanCall call{SF_SCAN_FILE};
    int32_t file = -1;

    Loaded(std::vector<uint8_t> scanModule, std::vector<uint8_t> routine) {
        ResetEngineForTest();
        FakeEngine::Get().KeepLog(false);
        wd::tables::TableSource src = SmallSource(2);
        src.scanModule.code = std::move(scanModule);
        src.repairRoutines.push_back({"routine", std::move(routine)});
        if (LoadForSearch(BuildSet(src)) != status::kClean)
            std::abort();
        call.block.Table2Path = call.table2.data();
        call.request.Handler = &FakeEngine::Handle;
        Library.CurrentRequest = &call.request;
        Library.CurrentBlock = &call.block;
        FakeEngine::Get().AddFile("C:\\FILE.COM", std::string(1000, 'x'));
        file = EngineOpen("C:\\FILE.COM", REQ_OPEN);
    }
    ~Loaded() {
        Library.CurrentRequest = nullptr;
        Library.CurrentBlock = nullptr;
    }
    std::span<uint8_t> Work() { return {Library.Tables.WorkBuffer.data(), kWorkBufferSize}; }
    std::span<uint8_t> Code() {
        return {Library.Tables.ScanModuleCode.data(), Library.Tables.ScanModuleCode.size()};
    }
};

const std::vector<uint8_t> kAnswerZero = {0x31, 0xC0, 0xC3}; // XOR EAX,EAX; RET
const std::vector<uint8_t> kOneSeek = {
    0xB8, 0x00, 0x42, 0x00, 0x00, // MOV EAX,4200h
    0x31, 0xC9,                   // XOR ECX,ECX
    0xFF, 0xD5,                   // CALL EBP
    0xC3,                         // RET
};
const std::vector<uint8_t> kEmptyRoutine = {0xFC, 0x31, 0xC0, 0xC3}; // CLD; XOR EAX,EAX; RET
// A module that writes DL over the immediate of the MOV after it on every pass of its
// loop, so that the library translates the loop again each time.
std::vector<uint8_t> RewritesItsLoop(uint32_t passes) {
    std::vector<uint8_t> code = {
        0xBA, 0x00, 0x00, 0x00, 0x00, // MOV EDX,passes
        0x88, 0x51, 0x09,             // pass: MOV [ECX+9],DL
        0xB8, 0x00, 0x00, 0x00, 0x00, // MOV EAX,imm32 (ECX+9 is its immediate)
        0x4A,                         // DEC EDX
        0x75, 0xF5,                   // JNZ pass
        0xC3,                         // RET
    };
    wd::tables::Store32(code.data() + 1, passes);
    return code;
}

void BM_EmptyScanModuleCall(benchmark::State& state) {
    Loaded set(kAnswerZero, kEmptyRoutine);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CallScanModule(1, set.file, set.Work(), set.Code(), ModuleSubject::File));
}
BENCHMARK(BM_EmptyScanModuleCall);

void BM_ScanModuleCallWithOneService(benchmark::State& state) {
    Loaded set(kOneSeek, kEmptyRoutine);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CallScanModule(1, set.file, set.Work(), set.Code(), ModuleSubject::File));
}
BENCHMARK(BM_ScanModuleCallWithOneService);

// The whole run of a repair routine: loaded and its hash checked, working memory, call.
void BM_RepairRoutineRun(benchmark::State& state) {
    Loaded set(kAnswerZero, kEmptyRoutine);
    uint32_t offset = static_cast<uint32_t>(4 + kAnswerZero.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(RunRepairRoutine(offset, set.file, ModuleSubject::File));
}
BENCHMARK(BM_RepairRoutineRun);

// 5,000 passes return; a million spend the call's budget. Counters: whether it
// answered, and the most the process had resident (run one argument alone).
void BM_SelfModifyingModuleCall(benchmark::State& state) {
    Loaded set(RewritesItsLoop(static_cast<uint32_t>(state.range(0))), kEmptyRoutine);
    bool answered = false;
    for (auto _ : state)
        answered =
            CallScanModule(1, set.file, set.Work(), set.Code(), ModuleSubject::File).has_value();
    state.counters["answered"] = answered;
    state.counters["peak_rss_mb"] = wd::bench::PeakResidentMegabytes();
}
BENCHMARK(BM_SelfModifyingModuleCall)
    ->Arg(5'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
