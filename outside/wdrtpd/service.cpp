#include "service.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "wd/outside/rtpd_channel.h"

namespace wd::outside {
namespace {

// Only the first 2444 bytes count; a longer file is accepted on them.
constexpr std::size_t kReadLimit = 2444;

std::optional<std::vector<uint8_t>> ReadHead(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::vector<uint8_t> bytes(kReadLimit);
    std::size_t got = 0;
    while (got < kReadLimit) {
        const ssize_t n = read(fd, bytes.data() + got, kReadLimit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return bytes;
}

} // namespace

Journal::Journal(const std::string& path) {
    if (!path.empty())
        fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

Journal::~Journal() {
    if (fd_ >= 0)
        close(fd_);
}

void Journal::Line(const std::string& text) {
    if (fd_ < 0)
        return;
    const std::string line = text + "\n";
    [[maybe_unused]] const ssize_t n = write(fd_, line.data(), line.size());
}

ProtectionService::ProtectionService(std::string configPath, bool on, Journal& journal)
    : configPath_(std::move(configPath)), on_(on), journal_(journal) {}

void ProtectionService::Reload(const std::string& why) {
    const auto bytes = ReadHead(configPath_);
    if (!bytes) {
        journal_.Line(why + " reload missing; keeping " + (settings_ ? "last good" : "none"));
        return;
    }
    ConfigReading reading = ReadServiceConfig(*bytes);
    if (reading.verdict != ConfigVerdict::Good) {
        const char* what = reading.verdict == ConfigVerdict::Short ? "short" : "badsum";
        journal_.Line(why + " reload " + what + "; keeping " + (settings_ ? "last good" : "none"));
        return;
    }
    settings_ = std::move(reading.settings);
    journal_.Line(why + " reload ok " + DescribeSettings(*settings_));
}

uint32_t ProtectionService::Control(uint32_t command) {
    switch (command) {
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
        Reload("command 4");
        return kAnswerDone;
    default:
        journal_.Line("command " + std::to_string(command) + " refused");
        return kAnswerRefused;
    }
}

uint32_t ProtectionService::Driver(uint32_t code) {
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
