// wdscan: loads TESSARON.DLL from its own folder and runs one scan command from a
// shell. Output and exit codes: scan_commands.h.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "engine_library.h"
#include "scan_commands.h"

int main(int argc, char** argv) {
    using namespace wd::tools;
    std::vector<std::string> args(argv + 1, argv + argc);
    ScanOptions options;
    std::string error;
    if (!ParseScanArguments(args, &options, &error)) {
        std::cerr << "wdscan: " << error << '\n' << UsageText();
        return kExitUsage;
    }
    // The scanning engine reads these when it first needs them.
    if (!options.diskMap.empty())
        setenv("WD_DISK_MAP", options.diskMap.c_str(), 1);
    if (!options.memoryImage.empty())
        setenv("WD_MEMORY_IMAGE", options.memoryImage.c_str(), 1);
    std::string folder = ProgramFolder();
    EngineLibrary library;
    if (!library.Load((std::filesystem::path(folder) / "TESSARON.DLL").string(), &error)) {
        std::cerr << "wdscan: " << error << '\n';
        return kExitUsage;
    }
    int code = RunScanCommand(library.exports(), options, folder, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
