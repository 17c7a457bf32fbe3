// The signature search over 8 KiB windows, in ns per byte, for tables of 1k, 10k and 50k
// signatures sampled from real x86 code, on random, zero, code and text data; and the
// time of scan function 0 for 50k signatures, with the in-process engine and with the
// stand-in QRMNT.DLL.
//
//   build/bench/engine_search_bench [--benchmark_filter=...]
// Arguments: signatures; data 0 random, 1 zero, 2 code, 3 text; walk 1: the tree walk
// instead of the index; publisher 1: signatures chosen as a publisher would (below).
#include "dispatch.h"
#include "fake_engine.h"
#include "library_state.h"
#include "search.h"
#include "table_fixtures.h"
#include "tables.h"

#include "wd/platform/module.h"

#include <benchmark/benchmark.h>
#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace wd::engine;
using namespace wd::engine::test;
namespace tables = wd::tables;

namespace {

// Every search window is 8 KiB; Windows builds 64 of them and Search copies one into the work
// buffer on each iteration.
constexpr size_t kWindow = 8192;

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string, which
// TextSection then turns away.
std::string ReadWhole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The .text section of an x86-64 ELF file, empty for anything else.
std::string TextSection(const std::string& file) {
    // A file shorter than an ELF header, or without the four magic bytes, yields no section.
    if (file.size() < sizeof(Elf64_Ehdr) || file.compare(0, 4,
                                                         "\x7f"
                                                         "ELF") != 0)
        return {};
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    // Only 64-bit x86-64 files go on, and only when the whole section header table lies inside the
    // file and the name-table index is in range, so that the header reads below stay inside the
    // string.
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_machine != EM_X86_64 ||
        eh.e_shentsize != sizeof(Elf64_Shdr) ||
        eh.e_shoff + uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > file.size() ||
        eh.e_shstrndx >= eh.e_shnum)
        return {};
    // Copies header i out with memcpy, because the file's bytes need not be aligned for
    // Elf64_Shdr.
    auto section = [&](size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, file.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
        return sh;
    };
    Elf64_Shdr names = section(eh.e_shstrndx);
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh = section(i);
        // The +6 leaves room for ".text" and its terminating zero before strcmp reads the name; a
        // section whose name or body would run past the end is skipped.
        if (names.sh_offset + sh.sh_name + 6 > file.size() ||
            sh.sh_offset + sh.sh_size > file.size())
            continue;
        // The first section named .text is the one returned, as a copy of its bytes.
        if (std::strcmp(file.data() + names.sh_offset + sh.sh_name, ".text") == 0)
            return file.substr(sh.sh_offset, sh.sh_size);
    }
    return {};
}

// Code of the host's programs: one half for the patterns, the other for the data.
struct CodePool {
    // The patterns half feeds SampledSource, and the data half feeds the code windows and the
    // publisher filter. The two halves come from different files.
    std::string patterns;
    std::string data;
};

const CodePool& Code() {
    // Built once, on first use, and shared by every benchmark in the run.
    static const CodePool pool = [] {
        CodePool p;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator("/usr/bin")) {
            std::error_code ec;
            if (e.is_regular_file(ec) && !e.is_symlink(ec))
                files.push_back(e.path());
        }
        // Sorting the listing keeps the split into halves the same from run to run, because
        // directory order is not fixed.
        std::sort(files.begin(), files.end());
        bool toPatterns = true;
        for (const auto& f : files) {
            // Stops once the pattern half passes 48 MiB and the data half passes 8 MiB; until both
            // have, the files keep alternating between the halves.
            if (p.patterns.size() > (48u << 20) && p.data.size() > (8u << 20))
                break;
            std::string text = TextSection(ReadWhole(f));
            // Files with less than 4 KiB of code are skipped, and they do not flip the
            // alternation.
            if (text.size() < 4096)
                continue;
            (toPatterns ? p.patterns : p.data) += text;
            toPatterns = !toPatterns;
        }
        return p;
    }();
    return pool;
}

std::string TextData() {
    std::string text;
    for (const auto& e : fs::directory_iterator("/usr/share/common-licenses")) {
        std::error_code ec;
        if (e.is_regular_file(ec))
            text += ReadWhole(e.path());
    }
    // Doubles the text until it reaches 1 MiB, so that windows can be cut at many offsets. An
    // empty folder leaves the string empty, and text windows then stay all zeros.
    while (!text.empty() && text.size() < (1u << 20))
        text += text;
    return text;
}

// Signatures sampled from code: distinctive pieces (at least eight different byte values
// in 16). Raw: any such piece, so common instruction sequences (prologues, calls) are in
// the table and match clean code often. Publisher: as a publisher would choose them, with
// a start of eight bytes that no other sampled piece and no clean program of the data pool
// shares.
enum Sampling { kRaw, kPublisher };

// Counts the distinct byte values among the 16 bytes at at. For example, 16 zero bytes give one
// value and are rejected, so padding is never picked.
bool Distinctive(const std::string& code, size_t at) {
    std::set<uint8_t> distinct(code.begin() + static_cast<long>(at),
                               code.begin() + static_cast<long>(at) + 16);
    return distinct.size() >= 8;
}

// Reads eight bytes as one integer key; memcpy allows any offset.
uint64_t Prefix8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

tables::TableSource SampledSource(size_t count, Sampling sampling) {
    const std::string& code = Code().patterns;
    // The seed comes from count and sampling, so each pair gives the same table on every run.
    std::mt19937_64 rng(count * 2 + sampling);
    std::vector<size_t> picks;
    // The publisher filter drops many picks, so four times as many are sampled first.
    size_t want = sampling == kRaw ? count : 4 * count;
    while (picks.size() < want) {
        // The margin of 32 keeps the 16 bytes for Distinctive and the longest pattern, 24 bytes,
        // inside the code.
        size_t at = rng() % (code.size() - 32);
        if (Distinctive(code, at))
            picks.push_back(at);
    }
    if (sampling == kPublisher) {
        // Counts the picks that share each eight-byte start; a count of 1 means the start is
        // unique among the picks.
        std::map<uint64_t, int> seen;
        for (size_t at : picks)
            ++seen[Prefix8(code.data() + at)];
        const std::string& clean = Code().data;
        // Any start that also occurs at some offset of the data pool is set to 2, which excludes
        // it below just as a shared start would be.
        for (size_t i = 0; i + 8 <= clean.size(); ++i) {
            auto it = seen.find(Prefix8(clean.data() + i));
            if (it != seen.end())
                it->second = 2;
        }
        std::vector<size_t> kept;
        for (size_t at : picks) {
            // Keeps the picks with a unique start, in sampling order, up to count; fewer can
            // remain if the filter drops too many.
            if (seen[Prefix8(code.data() + at)] == 1 && kept.size() < count)
                kept.push_back(at);
        }
        picks = std::move(kept);
    }
    // The sampled signatures are appended after whatever SmallSource(0) already holds, each named
    // B followed by the table's size at the time.
    tables::TableSource src = SmallSource(0);
    for (size_t at : picks) {
        tables::SignatureSource s;
        s.name = "B" + std::to_string(src.signatures.size());
        // Pattern lengths run from 12 to 24 bytes.
        size_t length = 12 + rng() % 13;
        s.pattern.assign(code.begin() + static_cast<long>(at),
                         code.begin() + static_cast<long>(at + length));
        s.flags = 1;
        // Unless NOWILD is set, about one signature in eight gets a single wildcard bit, one of
        // bits 4 to 13.
        if (getenv("NOWILD") == nullptr && rng() % 8 == 0)
            s.wildcards = static_cast<uint16_t>(1u << (4 + rng() % 10));
        src.signatures.push_back(std::move(s));
    }
    return src;
}

// One loaded set per size, kept for the whole run.
void LoadSet(size_t count, Sampling sampling) {
    // Holds the last loaded pair, so consecutive runs with the same count and sampling skip the
    // rebuild. SearchArgs registers its runs grouped that way.
    static std::pair<size_t, Sampling> loaded{0, kRaw};
    if (loaded == std::pair{count, sampling})
        return;
    // A new pair resets the engine and turns off the fake engine's log before the set is built and
    // loaded; a load that is not clean aborts the whole run.
    ResetEngineForTest();
    FakeEngine::Get().KeepLog(false);
    tables::BuildOptions options;
    if (LoadForSearch(BuildSet(SampledSource(count, sampling), options)) != status::kClean) {
        std::fprintf(stderr, "the benchmark set does not load\n");
        std::abort();
    }
    loaded = {count, sampling};
}

enum DataKind { kRandom, kZero, kCode, kText };

std::vector<std::string> Windows(DataKind kind) {
    std::vector<std::string> out;
    // Seeded by the kind, so each data kind gives the same 64 windows on every run. Zero windows
    // are left as they were allocated.
    std::mt19937_64 rng(kind);
    static const std::string text = TextData();
    for (int w = 0; w < 64; ++w) {
        std::string window(kWindow, '\0');
        if (kind == kRandom) {
            for (auto& c : window)
                c = static_cast<char>(rng());
        } else if (kind == kCode) {
            const std::string& code = Code().data;
            window = code.substr(rng() % (code.size() - kWindow), kWindow);
        } else if (kind == kText && !text.empty()) {
            window = text.substr(rng() % (text.size() - kWindow), kWindow);
        }
        out.push_back(std::move(window));
    }
    return out;
}

void Search(benchmark::State& state) {
    size_t count = static_cast<size_t>(state.range(0));
    auto kind = static_cast<DataKind>(state.range(1));
    bool walk = state.range(2) != 0;
    auto sampling = static_cast<Sampling>(state.range(3));
    LoadSet(count, sampling);
    const auto windows = Windows(kind);
    uint8_t* work = Library.Tables.WorkBuffer.data();
    size_t hits = 0;
    size_t i = 0;
    for (auto _ : state) {
        // Windows are used round robin, and each one is placed after the head of kWorkHeadSize
        // bytes.
        std::memcpy(work + kWorkHeadSize, windows[i++ % windows.size()].data(), kWindow);
        // Writes the two 16-bit head fields, 0 and the window length, again on every iteration
        // before the search.
        wd::tables::Store16(work, 0);
        wd::tables::Store16(work + 2, kWindow);
        // Calls are repeated until FindSignatureIn returns false, and each true counts as a hit,
        // so a window with several matches costs several calls.
        while (FindSignatureIn(Library.Tables, 0, walk))
            ++hits;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWindow));
    // kInvert turns the rate of bytes per second into time per byte.
    state.counters["ns_per_byte"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kWindow),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["hits_per_window"] =
        static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void SearchArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"signatures", "data", "walk", "publisher"});
    // Covers every count and every data kind with the index, for both samplings (24 runs), and
    // then adds two tree-walk runs with the raw 50k set on random and code data.
    for (int sampling : {kRaw, kPublisher}) {
        for (int count : {2000, 10000, 50000}) {
            for (int kind : {kRandom, kZero, kCode, kText})
                b->Args({count, kind, 0, sampling});
        }
    }
    for (int kind : {kRandom, kCode})
        b->Args({50000, kind, 1, kRaw});
}
BENCHMARK(Search)->Apply(SearchArgs);

// Scan function 0 for 50k signatures, the whole load, through the in-process engine.
void InitialiseInProcess(benchmark::State& state) {
    // The set is built and installed once, outside the loop; each iteration times only the SF_INIT
    // call that loads it.
    ResetEngineForTest();
    FakeEngine::Get().KeepLog(false);
    InstallSet(BuildSet(SampledSource(50000, kRaw)));
    for (auto _ : state) {
        ScanCall call(SF_INIT);
        call.Run();
        if (call.block.Status != status::kClean)
            state.SkipWithError("the tables did not load");
    }
}
BENCHMARK(InitialiseInProcess)->Unit(benchmark::kMillisecond);

// The same through QRMNT.DLL and real files.
void InitialiseThroughQrmnt(benchmark::State& state) {
    // When the library or its entry point is not found in the stage folder, the benchmark is
    // skipped with an error.
    auto* qrm = wd::platform::LoadLibrary(std::string(WD_STAGE_DIR) + "/QRMNT.DLL");
    auto entry = qrm ? reinterpret_cast<EngineHandlerFn>(
                           wd::platform::GetProcAddress(qrm, "CALLHANDLEREQUEST"))
                     : nullptr;
    if (!entry) {
        state.SkipWithError("QRMNT.DLL is not staged");
        return;
    }
    ResetEngineForTest();
    // The table files are written once to a temporary folder, and the folder is removed after the
    // loop.
    fs::path folder = fs::temp_directory_path() / "wd-bench-tables";
    std::string error;
    tables::WriteTableSet(BuildSet(SampledSource(50000, kRaw)), folder, error);
    ScanCall call(SF_INIT);
    call.table1 = (folder / "WDDRV1.OXN").string();
    call.table2 = (folder / "WDDRV2.OXN").string();
    call.table3 = (folder / "WDDRV3.OXN").string();
    for (auto _ : state) {
        // Before each dispatch, the path pointers are set to the call's own strings and the
        // handler to the library's entry point.
        call.block.Table1Path = call.table1.data();
        call.block.Table2Path = call.table2.data();
        call.block.Table3Path = call.table3.data();
        call.request.Handler = entry;
        DispatchScanFunction(&call.request, &call.block);
        if (call.block.Status != status::kClean)
            state.SkipWithError("the tables did not load");
    }
    fs::remove_all(folder);
}
BENCHMARK(InitialiseThroughQrmnt)->Unit(benchmark::kMillisecond);

} // namespace
