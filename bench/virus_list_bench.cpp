// The options window's Virus List page reading 20,000 names from the engine (the test
// engine, through the console's binding) and showing them, with the window's events
// handled every 100 lines; goal under half a second. The list's rules alone for
// comparison.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QTabWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "wd/console/engine_binding.h"
#include "wd/console/tools.h"
#include "wd/console/virus_list_page.h"
#include "wd/platform/dialog.h"

namespace {

namespace fs = std::filesystem;
using namespace wd::console;

constexpr int kNames = 20000;

// The engine's fixture: 20,000 names of up to 20 characters with varied flags.
struct Engine {
    Engine() {
        char pattern[] = "/tmp/wd-bench-XXXXXX";
        dir = mkdtemp(pattern);
        std::ofstream fixture(dir / "engine.txt");
        char name[32];
        for (int i = 0; i < kNames; ++i) {
            std::snprintf(name, sizeof name, "Virus.%05d.Variant", i);
            fixture << "name " << name << " " << (i * 2654435761u & 0x1FFFF & ~0x4000u) << "\n";
        }
        fixture.close();
        setenv("WD_FAKE_TESSARON", (dir / "engine.txt").c_str(), 1);
        unsetenv("WD_FAKE_TESSARON_LOG");
        ready = LoadEngineLibraries();
        EngineReady = ready;
        // No box waits for an answer (the settings file is missing).
        wd::platform::SetDialogPresenter(
            [](const wd::platform::DialogRequest& r) { return r.closeResult; });
    }
    ~Engine() { fs::remove_all(dir); }
    fs::path dir;
    bool ready = false;
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

QApplication& App() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

void BM_ReadAndShow20000Names(benchmark::State& state) {
    App();
    if (!TheEngine().ready) {
        state.SkipWithError("no test engine beside the benchmark");
        return;
    }
    for (auto _ : state) {
        TfrmTools window;
        TVirusListPage* page = AddVirusListPage(window);
        window.show();
        window.pag1->setCurrentWidget(page);
        QApplication::processEvents();
        if (page->lbxListNames->model()->rowCount() != kNames)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ReadAndShow20000Names)->Unit(benchmark::kMillisecond);

void BM_Read20000NamesWithoutWindow(benchmark::State& state) {
    if (!TheEngine().ready) {
        state.SkipWithError("no test engine beside the benchmark");
        return;
    }
    for (auto _ : state) {
        TToolsOptions window;
        TToolsVirusList list(window);
        list.tabListEnter();
        if (list.KnownCount != kNames)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_Read20000NamesWithoutWindow)->Unit(benchmark::kMillisecond);

} // namespace
