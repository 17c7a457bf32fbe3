/*
 * Loads TESSARON.DLL from a product folder and looks up CALLSCANENGINE once. Each Call then builds
 * a zeroed request and scan block on the stack, points them at the file name, the folder's three
 * WDDRV tables and buffers for the virus name and version, and returns the status and name that
 * the engine left.
 */
#include "staged_engine.h"

#include "wd/platform/module.h"

#include <cstring>

namespace wd::test {

using namespace wd::engine;

StagedEngine::StagedEngine(const std::filesystem::path& folder) {
    platform::ModuleHandle library = platform::LoadLibrary((folder / "TESSARON.DLL").string());
    if (library)
        scan_ = reinterpret_cast<CallScanEngineFn>(
            platform::GetProcAddress(library, "CALLSCANENGINE"));
    // These are the paths WDDRV1.OXN to WDDRV3.OXN, in table order.
    for (int i = 0; i < 3; ++i)
        tables_[i] = (folder / ("WDDRV" + std::to_string(i + 1) + ".OXN")).string();
}

StagedEngine::Result StagedEngine::Call(uint32_t function, const std::string& file) const {
    EngineRequest request{};
    request.Marker = kBlockMarker;
    ScanBlock block{};
    char fileName[256] = {};
    char virusName[21] = {};
    char version[9] = {};
    std::strncpy(fileName, file.c_str(), sizeof fileName - 1);
    block.Function = function;
    block.FileName = fileName;
    block.Handle = -1;
    // The engine reads the table paths and never writes them.
    block.Table1Path = const_cast<char*>(tables_[0].c_str());
    block.Table2Path = const_cast<char*>(tables_[1].c_str());
    block.Table3Path = const_cast<char*>(tables_[2].c_str());
    block.VirusName = virusName;
    block.Version = version;
    block.Marker = kBlockMarker;
    scan_(&request, &block);
    return {block.Status, virusName};
}

} // namespace wd::test
