// Opening a folder with 2,000 subfolders in the folder browser: the listing with its
// probe of each subfolder and the sort, alone and shown in the window's tree view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "wd/console/brsdir.h"
#include "wd/console/folder_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace wd::console;

// Drive B: has to list exactly this many children; any other count reports an error.
constexpr int kSubfolders = 2000;

// A drive B: whose root holds 2,000 folders, every tenth with a subfolder of its own.
struct WideFolder {
    WideFolder() {
        char pattern[] = "/tmp/wd-bench-XXXXXX";
        base = mkdtemp(pattern);
        for (int i = 0; i < kSubfolders; ++i) {
            // The names i*7919 % 10007 are distinct for i below 2000 and come out scrambled, for
            // example i=1 gives Folder7919 and i=2 gives Folder5831, so the sort has real work to
            // do.
            const fs::path folder = base / "drive" / ("Folder" + std::to_string(i * 7919 % 10007));
            fs::create_directories(i % 10 == 0 ? folder / "inner" : folder);
        }
        // drives.ini maps B: to this folder. WD_DRIVES points the browser at that file and
        // overwrites any earlier value.
        std::ofstream(base / "drives.ini")
            << "[B:]\nFolder=" << (base / "drive").string() << "\nType=fixed\n";
        setenv("WD_DRIVES", (base / "drives.ini").c_str(), 1);
    }
    ~WideFolder() { fs::remove_all(base); }
    fs::path base;
};

// Created on first use and removed at exit, as a function-local static.
WideFolder& Folder() {
    static WideFolder folder;
    return folder;
}

void BM_ListFolderOf2000Subfolders(benchmark::State& state) {
    Folder();
    for (auto _ : state) {
        FolderTree tree;
        tree.InitTree("My Computer", false, "");
        FolderNode* drive = FolderTree::ChildByPath(tree.Root(), "B:\\");
        // Expanding the drive node fills its Children, which the count check then reads.
        tree.Expanded(drive);
        if (drive->Children.size() != kSubfolders)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ListFolderOf2000Subfolders)->Unit(benchmark::kMillisecond);

void BM_ExpandInTreeView(benchmark::State& state) {
    Folder();
    // The offscreen platform is set only if none is set already. The application is created once
    // and serves every iteration.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    for (auto _ : state) {
        TfrmBrsDir window;
        window.show();
        FolderTreeModel* model = window.Model();
        model->Tree().InitTree("My Computer", false, "");
        FolderNode* drive = FolderTree::ChildByPath(model->Tree().Root(), "B:\\");
        window.TreeView->expand(model->IndexOf(drive));
        // Lets the window handle the expansion before the count is checked.
        QApplication::processEvents();
        if (drive->Children.size() != kSubfolders)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ExpandInTreeView)->Unit(benchmark::kMillisecond);

} // namespace
