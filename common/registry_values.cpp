/*
 * Reads and writes a single string value of a registry key through the platform layer, opening the
 * key for each call and closing it afterwards. A missing key or value reads as empty text; writing
 * creates the key first when it is absent.
 */
#include "wd/common/registry_values.h"

namespace wd::common {

namespace plat = wd::platform;

std::string RegReadString(HKEY root, const std::string& keyPath, const std::string& valueName) {
    HKEY key = 0;
    if (plat::RegOpenKey(root, keyPath, key) != 0)
        return {};
    std::string value;
    if (plat::RegQueryString(key, valueName, value) != 0)
        value.clear();
    plat::RegCloseKey(key);
    return value;
}

bool RegWriteString(HKEY root, const std::string& keyPath, const std::string& valueName,
                    const std::string& value) {
    HKEY key = 0;
    if (plat::RegCreateKey(root, keyPath, key) != 0)
        return false;
    const bool ok = plat::RegSetString(key, valueName, value) == 0;
    plat::RegCloseKey(key);
    return ok;
}

} // namespace wd::common
