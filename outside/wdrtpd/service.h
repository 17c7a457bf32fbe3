#pragma once
// The protection service stand-in's state and its answers to the control commands and
// driver codes. The socket loop is in main.cpp.
#include <cstdint>
#include <optional>
#include <string>

#include "config_reader.h"

namespace wd::outside {

// Commands of ControlFirewallService and codes of the driver channel.
inline constexpr uint32_t kQueryState = 1;
inline constexpr uint32_t kProtectionOn = 2;
inline constexpr uint32_t kProtectionOff = 3;
inline constexpr uint32_t kReloadConfig = 4;
inline constexpr uint32_t kDriverResume = 2;
inline constexpr uint32_t kDriverSuspend = 3;

// Append-only lines for tests; one write per line, so a reader never sees half a line.
class Journal {
public:
    explicit Journal(const std::string& path);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    void Line(const std::string& text);

private:
    int fd_ = -1;
};

class ProtectionService {
public:
    ProtectionService(std::string configPath, bool on, Journal& journal);
    // Reads the configuration file; a bad or missing file keeps the last good settings
    // and gives false (command 4 then answers kAnswerRefused).
    bool Reload(const std::string& why);
    uint32_t Control(uint32_t command);
    uint32_t Driver(uint32_t code);
    bool On() const { return on_; }
    const std::optional<ServiceSettings>& Settings() const { return settings_; }

private:
    std::string configPath_;
    bool on_;
    std::optional<ServiceSettings> settings_;
    Journal& journal_;
};

} // namespace wd::outside
