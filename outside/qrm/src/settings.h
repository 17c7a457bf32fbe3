#pragma once
// The stand-in's own settings. An environment variable, when set and not empty, wins
// over the registry value of the same meaning, a string under
// HKEY_LOCAL_MACHINE\SOFTWARE\QRM\QRMNT.
#include <string>

namespace wd::outside::qrm {

inline constexpr char kRegistryKey[] = "SOFTWARE\\QRM\\QRMNT";

struct Setting {
    const char* environment;
    const char* registryValue;
};
inline constexpr Setting kMemoryImageSetting{"WD_MEMORY_IMAGE", "MemoryImage"};
inline constexpr Setting kDiskMapSetting{"WD_DISK_MAP", "DiskMap"};

// The setting's text, empty when neither place has it.
std::string SettingValue(const Setting& setting);

} // namespace wd::outside::qrm
