/*
 * Keeps the protection service's on/off state and its last good configuration, and turns each
 * control command or driver code into a numeric answer plus a journal line. Reload reads the
 * configuration file and replaces the settings only when ReadServiceConfig calls it Good, so a
 * missing, short or badly summed file leaves the previous settings in place. The Journal is held
 * by reference and must outlive the service. Each path through Control, Driver and Reload writes
 * exactly one line.
 */
#include "service.h"

#include <fcntl.h>
#include <unistd.h>

#include "wd/outside/rtpd_channel.h"
#include "wd/platform/whole_file.h"

namespace wd::outside {
Journal::Journal(const std::string& path) {
    // An empty path leaves fd_ at -1, which turns every later Line call into a no-op.
    if (!path.empty())
        fd_ = wd::platform::OpenRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
}

Journal::~Journal() {
    if (fd_ >= 0)
        close(fd_);
}

void Journal::Line(const std::string& text) {
    if (fd_ < 0)
        return;
    // The newline is joined to the text first so that each line takes a single write call; a
    // failed or short write is ignored.
    const std::string line = text + "\n";
    [[maybe_unused]] const ssize_t n = write(fd_, line.data(), line.size());
}

ProtectionService::ProtectionService(std::string configPath, bool on, Journal& journal)
    : configPath_(std::move(configPath)), on_(on), journal_(journal) {}

bool ProtectionService::Reload(const std::string& why) {
    // Only the first 2444 bytes count; a longer file is accepted on them.
    const auto bytes = wd::platform::ReadWholeFile(configPath_, kConfigFileBytes);
    // The journal tells whether any settings are held yet: "none" until the first Good reload,
    // "last good" after it.
    if (!bytes) {
        journal_.Line(why + " reload missing; keeping " + (settings_ ? "last good" : "none"));
        return false;
    }
    ConfigReading reading = ReadServiceConfig(
        std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    if (reading.verdict != ConfigVerdict::Good) {
        // Short is reported as "short" and any other non-Good verdict as "badsum".
        const char* what = reading.verdict == ConfigVerdict::Short ? "short" : "badsum";
        journal_.Line(why + " reload " + what + "; keeping " + (settings_ ? "last good" : "none"));
        return false;
    }
    // This is the only place settings_ changes, and only after a Good verdict.
    settings_ = std::move(reading.settings);
    journal_.Line(why + " reload ok " + DescribeSettings(*settings_));
    return true;
}

uint32_t ProtectionService::Control(uint32_t command) {
    switch (command) {
    // The answer is the state itself, 1 for on and 0 for off, not kAnswerDone.
    case kQueryState:
        journal_.Line(std::string("command 1 answer ") + (on_ ? "on" : "off"));
        return on_ ? 1 : 0;
    case kProtectionOn:
        on_ = true;
        journal_.Line("command 2 protection on");
        return kAnswerDone;
    case kProtectionOff:
        on_ = false;
        journal_.Line("command 3 protection off");
        return kAnswerDone;
    case kReloadConfig:
        // Reload writes its own journal line, so this case adds none.
        return Reload("command 4") ? kAnswerDone : kAnswerRefused;
    default:
        journal_.Line("command " + std::to_string(command) + " refused");
        return kAnswerRefused;
    }
}

uint32_t ProtectionService::Driver(uint32_t code) {
    // Neither code changes any state; both are only acknowledged and logged.
    switch (code) {
    case kDriverSuspend:
        journal_.Line("driver 3 suspended");
        return kAnswerDone;
    case kDriverResume:
        journal_.Line("driver 2 resumed");
        return kAnswerDone;
    default:
        journal_.Line("driver " + std::to_string(code) + " refused");
        return kAnswerRefused;
    }
}

} // namespace wd::outside
