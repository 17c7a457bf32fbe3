/*
 * Gives a setting's text: a non-empty environment variable wins; otherwise the string under
 * kRegistryKey in HKEY_LOCAL_MACHINE, or empty when the key or value cannot be read.
 */
#include "settings.h"

#include <cstdlib>

#include "wd/platform/registry.h"

namespace wd::outside::qrm {

std::string SettingValue(const Setting& setting) {
    const char* value = std::getenv(setting.environment);
    if (value != nullptr && *value != '\0')
        return value;
    namespace platform = wd::platform;
    platform::HKEY key = 0;
    std::string text;
    if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, kRegistryKey, key) == 0) {
        if (platform::RegQueryString(key, setting.registryValue, text) != 0)
            text.clear();
        platform::RegCloseKey(key);
    }
    return text;
}

} // namespace wd::outside::qrm
