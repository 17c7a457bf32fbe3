#pragma once
// What a program or library asks of the system about itself.
#include <cstdint>
#include <string>
#include <vector>

namespace wd::platform {

// Platform identification as a library asks for it when it is loaded.
inline constexpr uint32_t VER_PLATFORM_WIN32s = 0;
inline constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

// VER_PLATFORM_WIN32_NT on this host. WD_PLATFORM_ID (a decimal number) overrides
// it so that tests can see how a library behaves elsewhere; a text that is no
// number gives 0xFFFFFFFF, a platform nobody knows.
uint32_t PlatformId();

// The command line in Windows form: the program's path through the drive table
// (ToWindowsPath of /proc/self/exe), then the arguments, separated by one blank. A
// switch (an argument beginning with "/") stands as it was given; the path and every
// other argument are in double quotes when empty or holding a blank or a tab.
std::string CommandLine();
std::string FormatCommandLine(const std::string& program, const std::vector<std::string>& args);

// The program's Windows-form file name ("Z:\...\wdfw.exe").
std::string ProgramFileName();

} // namespace wd::platform
