// Scans 2,000 files of 64 KiB with scan function 2: the first 64 KiB of real programs from
// /usr/bin under .COM, .EXE and .DAT names, and one in ten a test virus put in front of
// or over such a program. Through TESSARON.DLL of the product folder in this process (its
// stand-in engine and shipped tables beside it), and through one wdscan run per file.
// Counters: files per second.
//
// The resident memory of a caller that keeps the library loaded: 100,000 scans of those
// files in one process, the resident size after the first 1,000 and after all of them.
// Goal: it grows by less than 10 MB. Run it alone for a process of its own:
//
//   build/bench/file_scan_bench [--benchmark_filter=...]
//   build/bench/file_scan_bench --benchmark_filter=ResidentMemory
#include "resident_memory.h"
#include "staged_engine.h"
#include "test_viruses.h"

#include "wd/engine/records.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;
using namespace wd::engine;
namespace tv = wd::tables::testviruses;

namespace {

constexpr size_t kFiles = 2000;
constexpr size_t kFileSize = 64 * 1024;

struct FileSet {
    fs::path folder;
    std::vector<std::string> paths;
    size_t infected = 0;
    ~FileSet() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

std::string ReadUpTo(const fs::path& p, size_t n) {
    std::ifstream in(p, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<size_t>(in.gcount()));
    return s;
}

const FileSet& Files() {
    static FileSet set = [] {
        FileSet s;
        char pattern[] = "/tmp/wd-file-scan-XXXXXX";
        s.folder = mkdtemp(pattern);
        std::vector<std::string> programs;
        for (const auto& e : fs::directory_iterator("/usr/bin")) {
            std::error_code ec;
            if (e.is_regular_file(ec) && e.file_size(ec) >= kFileSize)
                programs.push_back(ReadUpTo(e.path(), kFileSize));
            if (programs.size() == 200)
                break;
        }
        if (programs.empty())
            programs.push_back(std::string(kFileSize, 'x'));
        const char* extensions[] = {".COM", ".EXE", ".DAT"};
        for (size_t i = 0; i < kFiles; ++i) {
            std::string bytes = programs[i % programs.size()];
            std::string name = "F" + std::to_string(i);
            if (i % 10 == 0) {
                // A virus in front, or over the start with the start kept at the end; the
                // file keeps its 64 KiB.
                bool front = (i / 10) % 2 == 0;
                const char* virus = front ? "WD-Test-In-Front" : "WD-Test-Saved-End";
                for (const tv::TestVirus& v : tv::All())
                    if (std::strcmp(v.name, virus) == 0)
                        bytes =
                            v.infect(bytes.substr(0, front ? kFileSize - 512 : kFileSize - 256));
                name += ".COM";
                ++s.infected;
            } else {
                name += extensions[i % 3];
            }
            fs::path p = s.folder / name;
            std::ofstream(p, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            s.paths.push_back(p.string());
        }
        return s;
    }();
    return set;
}

const wd::test::StagedEngine& Loaded() {
    static const wd::test::StagedEngine engine(WD_STAGE_DIR);
    return engine;
}

void BM_FileScanThroughTheLibrary(benchmark::State& state) {
    const wd::test::StagedEngine& engine = Loaded();
    if (!engine.loaded() || engine.Call(SF_INIT).status != status::kClean) {
        state.SkipWithError("TESSARON.DLL or its tables are not in the product folder");
        return;
    }
    const FileSet& files = Files();
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const std::string& p : files.paths)
            found += engine.Call(SF_SCAN_FILE, p).status != status::kClean;
    }
    if (found != files.infected)
        state.SkipWithError("the scan did not find exactly the infected files");
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(files.paths.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FileScanThroughTheLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResidentMemoryOver100000Scans(benchmark::State& state) {
    constexpr size_t kScans = 100000;
    constexpr size_t kFirstMark = 1000;
    static_assert(kScans % kFiles == 0, "every file is scanned as often as the others");
    const wd::test::StagedEngine& engine = Loaded();
    if (!engine.loaded() || engine.Call(SF_INIT).status != status::kClean) {
        state.SkipWithError("TESSARON.DLL or its tables are not in the product folder");
        return;
    }
    const FileSet& files = Files();
    double atFirstMark = 0;
    double atEnd = 0;
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (size_t i = 0; i < kScans; ++i) {
            const std::string& p = files.paths[i % files.paths.size()];
            found += engine.Call(SF_SCAN_FILE, p).status != status::kClean;
            if (i + 1 == kFirstMark)
                atFirstMark = wd::bench::ResidentMegabytes();
        }
        atEnd = wd::bench::ResidentMegabytes();
    }
    if (found != files.infected * (kScans / files.paths.size()))
        state.SkipWithError("the scan did not find exactly the infected files");
    state.counters["rss_mb_at_1000"] = atFirstMark;
    state.counters["rss_mb_at_100000"] = atEnd;
    state.counters["growth_mb"] = atEnd - atFirstMark;
}
BENCHMARK(BM_ResidentMemoryOver100000Scans)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_FileScanThroughWdscan(benchmark::State& state) {
    const std::string wdscan = (fs::path(WD_STAGE_DIR) / "wdscan").string();
    const FileSet& files = Files();
    for (auto _ : state) {
        for (const std::string& p : files.paths) {
            std::vector<std::string> args = {wdscan, "scan", p};
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            pid_t pid;
            if (posix_spawn(&pid, wdscan.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
                int status = 0;
                waitpid(pid, &status, 0);
            }
            posix_spawn_file_actions_destroy(&actions);
        }
    }
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(files.paths.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FileScanThroughWdscan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
