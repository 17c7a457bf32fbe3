#include "settings.h"

#include <cstdlib>

namespace wd::outside::qrm {

std::string SettingValue(const Setting& setting) {
    const char* value = std::getenv(setting.environment);
    if (value != nullptr && *value != '\0')
        return value;
    return {};
}

} // namespace wd::outside::qrm
