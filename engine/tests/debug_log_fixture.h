#pragma once
// Tests that read the library's debug log send it to a file of their own, through the
// registry key that the library reads for its own name.
#include <cstdint>
#include <filesystem>
#include <string>

#include "debug_log.h"
#include "wd/platform/registry.h"

namespace wd::engine::test {

// Every line up to the level goes to the file; the header that configuring writes is
// removed, so the file holds only what the test's calls log.
inline void LogDebugTo(const std::string& file, uint32_t level) {
    platform::HKEY k = 0;
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, "software\\Brenholt\\Debug\\TESSARON.DLL",
                           k);
    platform::RegSetDword(k, "DebugFileLevel", level);
    platform::RegSetString(k, "DebugFileName", file);
    platform::RegCloseKey(k);
    ConfigureDebugLog("/opt/TESSARON.DLL");
    std::filesystem::remove(file);
}

} // namespace wd::engine::test
