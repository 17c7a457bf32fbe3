// The library's side of the side-by-side scan benchmark: loads TESSARON.DLL of a product
// folder (with the tables of that folder) and scans every file of a folder with scan
// function 2 in this one process, printing the name of each file where it finds
// something. bench/peer_scan/run.sh times it against other scanners.
//
//   peer_scan_host PRODUCT_FOLDER FOLDER
#include "staged_engine.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace wd::engine;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: peer_scan_host PRODUCT_FOLDER FOLDER\n");
        return 3;
    }
    const wd::test::StagedEngine engine(fs::absolute(argv[1]));
    if (!engine.loaded() || engine.Call(SF_INIT).status != status::kClean) {
        std::fprintf(stderr, "peer_scan_host: the library or its tables did not load\n");
        return 2;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::absolute(argv[2])))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    size_t found = 0;
    for (const fs::path& p : files) {
        if (engine.Call(SF_SCAN_FILE, p.string()).status != status::kClean) {
            std::printf("%s\n", p.filename().c_str());
            ++found;
        }
    }
    engine.Call(SF_TERMINATE);
    return found == 0 ? 0 : 1;
}
