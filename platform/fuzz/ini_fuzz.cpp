// Settings files: any text reads without harm, and a written value reads back.
#include "wd/platform/ini.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wd::platform;
    std::string text(reinterpret_cast<const char*>(data), size);
    IniTextValue(text, "Interface", "Interface Font");
    IniTextValue(text, "", "", "", 1);
    std::string changed = text;
    if (!IniTextSet(changed, "Section", "Key", "value") ||
        IniTextValue(changed, "section", "key") != "value")
        std::abort();
    return 0;
}
