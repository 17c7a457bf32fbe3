#pragma once
// The shipped tables from the product folder (WD_STAGE), loaded by function 0 into the
// engine in the process, for the fuzz targets that run the real scan module and repair
// routines. Aborts when they do not load: such a run would fuzz nothing.
#include "fake_engine.h"
#include "library_state.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace wd::engine::fuzz {

inline void LoadShippedTables() {
    test::FakeEngine& engine = test::FakeEngine::Get();
    engine.KeepLog(false);
    const char* stage = std::getenv("WD_STAGE");
    for (const char* name : {"WDDRV1.OXN", "WDDRV2.OXN", "WDDRV3.OXN", "WDDRV.SIG", "wddrv1.oxd",
                             "wddrv1.oxv", "wddrv2.oxv"}) {
        std::ifstream in(std::filesystem::path(stage ? stage : ".") / name, std::ios::binary);
        if (!in)
            std::abort();
        engine.AddFile(std::string("C:\\WD\\") + name,
                       {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    }
    test::ScanCall init(SF_INIT);
    init.Run();
    if (init.block.Status != status::kClean)
        std::abort();
}

} // namespace wd::engine::fuzz
