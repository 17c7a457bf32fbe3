// The program's view of itself: platform, command line, file name.
#include "wd/platform/system.h"

#include "folders.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/module.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace wd::platform {
namespace {

std::vector<std::string> ProgramArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\0', pos);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
    if (!args.empty())
        args.erase(args.begin()); // the program, which CommandLine names itself
    return args;
}

std::string Quoted(const std::string& s) {
    bool needs = s.empty() || s.find_first_of(" \t") != std::string::npos;
    return needs ? "\"" + s + "\"" : s;
}

} // namespace

uint32_t PlatformId() {
    std::string text = detail::EnvText("WD_PLATFORM_ID");
    if (text.empty())
        return VER_PLATFORM_WIN32_NT;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    return (end && *end == 0) ? uint32_t(v) : 0xFFFFFFFF;
}

std::string FormatCommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line = Quoted(program);
    // A switch goes in as typed: the switch parser takes its value up to the next "/",
    // blanks and all, and would keep a quote added here.
    for (const std::string& a : args)
        line += " " + (a.starts_with('/') ? a : Quoted(a));
    return line;
}

std::string CommandLine() {
    return FormatCommandLine(ProgramFileName(), ProgramArguments());
}

std::string ProgramFileName() {
    SetLastError(ERROR_SUCCESS);
    return ToWindowsPath(ProgramPath());
}

} // namespace wd::platform
