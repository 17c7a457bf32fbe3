#pragma once
// The protection service's reading of the console's configuration file. Written from
// the file's layout on its own, not from the console's code, so the two check each
// other: 2444 bytes, word 0 the sum of the plain words 1 to 610, each stored word XORed
// with that sum.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wd::outside {

inline constexpr std::size_t kConfigFileBytes = 2444;

struct ServiceSettings {
    uint16_t headerWord = 0;
    bool passwordRequired = false;
    std::vector<uint8_t> passwordField; // 13 bytes, never taken as text
    std::string swiftsumFile;
    std::string logFile;
    std::string customMessage;
    std::vector<std::string> ignoreNames;
    bool backupInfected = false;
    std::string backupFolder;
    bool soundAlarm = false;
    bool lockComputer = false;
    bool logoffNetwork = false;
    std::vector<std::string> scanExtensions;
    std::vector<std::string> rtExtensions;
    uint16_t reactionFlags = 0;
    uint16_t mailFlags = 0;
    uint8_t reportMode = 0;
    uint32_t reportLimit = 0;
};

enum class ConfigVerdict { Good, Short, BadSum };

struct ConfigReading {
    ConfigVerdict verdict = ConfigVerdict::Short;
    ServiceSettings settings; // only when Good
};

ConfigReading ReadServiceConfig(std::span<const uint8_t> file);

// One line for the journal: the settings the service acts on.
std::string DescribeSettings(const ServiceSettings& settings);

} // namespace wd::outside
