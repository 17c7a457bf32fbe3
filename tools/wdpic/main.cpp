// wdpic: loads TESSARON.DLL from its own folder and runs one integrity pass over a folder.
#include <filesystem>
#include <iostream>

#include "engine_library.h"
#include "pic_pass.h"

// Runs one integrity pass from the command line. It parses the options, loads the engine library
// and hands its exports to RunPicPass, whose value becomes the process exit code.
int main(int argc, char** argv) {
    using namespace wd::tools;
    std::vector<std::string> args(argv + 1, argv + argc);
    PicOptions options;
    std::string error;
    // The options are used only if parsing succeeded; on failure the usage text follows the
    // message.
    if (!ParsePicArguments(args, &options, &error)) {
        std::cerr << "wdpic: " << error << '\n' << PicUsageText();
        return kExitUsage;
    }
    std::string folder = ProgramFolder();
    EngineLibrary library;
    // The engine is looked up next to the program, not in the current folder.
    if (!library.Load((std::filesystem::path(folder) / "TESSARON.DLL").string(), &error)) {
        std::cerr << "wdpic: " << error << '\n';
        return kExitUsage;
    }
    int code = RunPicPass(library.exports(), options, folder, std::cout, std::cerr);
    // Flushed while the library is still loaded; the library is freed when main returns.
    std::cout.flush();
    return code;
}
