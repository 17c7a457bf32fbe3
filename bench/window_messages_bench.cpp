// The round trip of the monitor's status request through the staged wdgateway.
#include "wd/platform/process.h"
#include "wd/platform/window_messages.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace wd::platform;

constexpr uint32_t WM_SERVICE_STATUS = WM_USER + 0x32;
// One status request counts as answered only after this many WM_SERVICE_STATUS messages have
// reached the monitor window.
constexpr int kAnswers = 21; // running, then 20 counters

void StatusRoundTrip(benchmark::State& state) {
    // The sockets of this run only, away from any real monitor and gateway.
    char runtime[] = "/tmp/wdbench-XXXXXX";
    if (!mkdtemp(runtime)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    // Set before the monitor window is registered and the gateway is started, so both ends meet in
    // the scratch folder.
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    int answers = 0;
    const WindowHandle monitor =
        RegisterWindow("TOrvelRemoteServer", "", [&](uint32_t m, uint32_t, int32_t) {
            // Only status messages count; the comparison adds 1 or 0.
            answers += m == WM_SERVICE_STATUS;
            return 0;
        });
    std::vector<std::string> argv{std::string(WD_STAGE_DIR) + "/wdgateway"};
    // Argument 1 runs the same round trip against a gateway started with --sync.
    if (state.range(0))
        argv.push_back("--sync");
    const ProcessId gateway = StartProcess(argv);
    WindowHandle service = 0;
    // Polls for the gateway's window up to 2000 times, 5 ms apart, so about 10 seconds.
    for (int tries = 0; tries < 2000 && !service; ++tries) {
        service = FindWindow("Wardmere FireWall Service");
        if (!service)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Any failed step only skips the timing; the cleanup below still runs.
    if (!monitor || gateway < 0 || !service) {
        state.SkipWithError("no gateway");
    } else {
        for (auto _ : state) {
            answers = 0;
            SendMessage(service, WM_SERVICE_STATUS, 3, 0);
            // Dispatches in slices of up to 1000 ms until every answer has arrived, however long
            // that takes.
            while (answers < kAnswers)
                DispatchMessages(1000);
        }
    }
    // The gateway is killed only when it was started, and then waited for so it does not stay
    // behind as a zombie.
    if (gateway > 0) {
        kill(gateway, SIGKILL);
        uint32_t code;
        WaitProcess(gateway, INFINITE_WAIT, code);
    }
    UnregisterWindow(monitor);
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing.
    std::filesystem::remove_all(runtime, ignored);
}

BENCHMARK(StatusRoundTrip)->ArgName("sync")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
