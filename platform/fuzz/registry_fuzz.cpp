// The registry store's text: any text reads without harm, and a written value reads
// back.
#include "registry_text.h"
#include "wd/platform/registry.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wd::platform;
    using namespace wd::platform::detail;
    std::string text(reinterpret_cast<const char*>(data), size);
    KeyPath key = *ParseKeyPath("HKEY_LOCAL_MACHINE\\Software\\Key");
    // These reads on raw input only have to finish without harm; their results are ignored.
    RegTextKeyExists(text, key);
    RegTextFind(text, key, "");
    RegValue value{REG_DWORD, {}, 7};
    // The key path is built so that "Name" can be written under it.
    std::string changed = RegTextSet(text, key, "Name", value);
    // Reading back as "name" checks that value names match without regard to case. A missing,
    // retyped or changed value aborts.
    auto back = RegTextFind(changed, key, "name");
    if (!back || back->type != REG_DWORD || back->number != 7)
        std::abort();
    // Runs RegTextSet with no value on the changed text; the result is not used.
    RegTextSet(changed, key, "Name", std::nullopt);
    return 0;
}
