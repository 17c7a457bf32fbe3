// wdgateway: a stand-in for the gateway service. It registers the service's window and
// answers the monitor's status requests with the gateway's counters.
//
//   wdgateway [--ip A.B.C.D] [--set CODE=VALUE ..] [--sync] [--timeout MS] [--log FILE]
//       serves until it is stopped: 3 posts "running" with the address (127.0.0.1 by
//       default) and then every counter; 6 zeroes the counters and posts them.
//   wdgateway --send CODE=VALUE | --stopped  [--sync] [--timeout MS]
//       posts one message to the monitor and ends: exit 0 when it went, 1 when no
//       monitor runs, 2 when it failed.
//
// --sync sends synchronously (the monitor's handler runs before the next message)
// instead of posting; --log writes one line per message the window receives.
#include "wd/platform/window_messages.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace wd::platform;

constexpr const char kServiceClass[] = "Wardmere FireWall Service";
constexpr const char kMonitorClass[] = "TOrvelRemoteServer";
constexpr uint32_t WM_SERVICE_STATUS = WM_USER + 0x32;
constexpr uint32_t SVC_RUNNING = 1;
constexpr uint32_t SVC_STOPPED = 2;
constexpr uint32_t SVC_SEND_STATUS = 3;
constexpr uint32_t SVC_RESET_COUNTERS = 6;
constexpr uint32_t SVC_COUNTER_BASE = 100;
constexpr int kRows = 5;
// Total, Active, Infected, Quarantine; the monitor computes Clean (column 2) itself.
constexpr int kColumns[] = {0, 1, 3, 4};

struct Options {
    uint32_t ip = 0x7F000001;
    bool sync = false;
    uint32_t timeoutMs = kDefaultSendTimeoutMs;
    std::string log;
    bool oneShot = false;
    uint32_t code = 0;
    int32_t value = 0;
    std::vector<std::pair<uint32_t, int32_t>> counters;
};

class Gateway {
public:
    explicit Gateway(const Options& options) : options_(options) {
        for (const auto& [code, value] : options.counters)
            if (int* cell = Counter(code))
                *cell = value;
    }

    int32_t Receive(uint32_t message, uint32_t wParam, int32_t lParam) {
        if (!options_.log.empty())
            if (FILE* f = std::fopen(options_.log.c_str(), "a")) {
                std::fprintf(f, "message=%u wParam=%u lParam=%d\n", message, wParam, lParam);
                std::fclose(f);
            }
        if (message != WM_SERVICE_STATUS)
            return 0;
        if (wParam == SVC_SEND_STATUS) {
            if (Deliver(options_, SVC_RUNNING, int32_t(options_.ip)) == 0)
                PostCounters();
        } else if (wParam == SVC_RESET_COUNTERS) {
            for (auto& row : cells_)
                for (int& cell : row)
                    cell = 0;
            PostCounters();
        }
        return 0;
    }

    // 0 when the message went, 1 when no monitor runs, 2 when it failed.
    static int Deliver(const Options& options, uint32_t code, int32_t value) {
        const WindowHandle monitor = FindWindow(kMonitorClass);
        if (!monitor)
            return 1;
        if (!options.sync)
            return PostMessage(monitor, WM_SERVICE_STATUS, code, value) ? 0 : 2;
        int32_t result = 0;
        return SendMessageTimeout(monitor, WM_SERVICE_STATUS, code, value, options.timeoutMs,
                                  result)
                   ? 0
                   : 2;
    }

private:
    int* Counter(uint32_t code) {
        if (code < SVC_COUNTER_BASE)
            return nullptr;
        const uint32_t row = (code - SVC_COUNTER_BASE) / 10;
        const uint32_t column = code % 10;
        if (row >= kRows)
            return nullptr;
        for (int i = 0; i < 4; ++i)
            if (uint32_t(kColumns[i]) == column)
                return &cells_[row][i];
        return nullptr;
    }

    void PostCounters() {
        for (int row = 0; row < kRows; ++row)
            for (int i = 0; i < 4; ++i)
                if (Deliver(options_, SVC_COUNTER_BASE + 10 * row + kColumns[i], cells_[row][i]))
                    return;
    }

    const Options& options_;
    int cells_[kRows][4] = {};
};

bool ParseCode(const std::string& text, uint32_t& code, int32_t& value) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    char* end = nullptr;
    const unsigned long c = std::strtoul(text.c_str(), &end, 10);
    if (end != text.c_str() + eq)
        return false;
    const long v = std::strtol(text.c_str() + eq + 1, &end, 10);
    if (*end != 0 || eq + 1 == text.size())
        return false;
    code = uint32_t(c);
    value = int32_t(v);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--sync") {
            o.sync = true;
        } else if (arg == "--stopped") {
            o.oneShot = true;
            o.code = SVC_STOPPED;
        } else if (arg == "--ip" && hasValue) {
            in_addr addr{};
            if (inet_pton(AF_INET, argv[++i], &addr) != 1)
                return false;
            o.ip = ntohl(addr.s_addr);
        } else if (arg == "--timeout" && hasValue) {
            o.timeoutMs = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--log" && hasValue) {
            o.log = argv[++i];
        } else if (arg == "--send" && hasValue) {
            o.oneShot = true;
            if (!ParseCode(argv[++i], o.code, o.value))
                return false;
        } else if (arg == "--set" && hasValue) {
            uint32_t code;
            int32_t value;
            if (!ParseCode(argv[++i], code, value))
                return false;
            o.counters.emplace_back(code, value);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: wdgateway [--ip A.B.C.D] [--set CODE=VALUE ..] [--sync] "
                     "[--timeout MS] [--log FILE]\n"
                     "       wdgateway --send CODE=VALUE | --stopped  [--sync] [--timeout MS]\n");
        return 64;
    }
    if (options.oneShot)
        return Gateway::Deliver(options, options.code, options.value);
    Gateway gateway(options);
    if (!RegisterWindow(
            kServiceClass, kServiceClass,
            [&gateway](uint32_t m, uint32_t w, int32_t l) { return gateway.Receive(m, w, l); })) {
        std::fprintf(stderr, "wdgateway: cannot register the service window (error %u)\n",
                     GetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        if (DispatchMessages(0xFFFFFFFF) < 0)
            return 1;
}
