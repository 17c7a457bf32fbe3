// wdnet: loads WELKARO.DLL, registers a window, runs one transfer or one mail and
// prints each notification the window receives, one line each:
//   begin handle=N               the export's answer (0: did not start, exit 2)
//   notify code=C value=V        a WM_NET_NOTIFY, in the order handled
//   ended ms=N                   after --end-at: how long GetFileEnd took; what was
//                                posted before it returned has been printed by then
// It ends after NET_DONE (exit 0), or when --end-at has ended the transfer and
// --linger has passed (exit 0), or after --timeout seconds without NET_DONE (exit 3).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "wd/outside/welkaro.h"
#include "wd/platform/module.h"
#include "wd/platform/window_messages.h"

namespace wo = wd::outside;
namespace wp = wd::platform;
using Clock = std::chrono::steady_clock;

namespace {

// 1 is for bad arguments or a failed window, 2 for a library that did not load or a transfer that
// did not start, and 3 for no NET_DONE before the timeout.
constexpr int kExitUsage = 1;
constexpr int kExitNotStarted = 2;
constexpr int kExitNoDone = 3;

const char* kUsage =
    "usage: wdnet [options] get HOST PATH LOCAL [--date Y-M-D]\n"
    "       wdnet [options] mail SERVER SENDER RECEIVERS SUBJECT BODY\n"
    "options: --library FILE (default WELKARO.DLL beside wdnet), --end-at PERCENT\n"
    "         (GetFileEnd at the first progress of at least PERCENT), --linger MS (how\n"
    "         long to keep listening after that, default 300), --timeout SECONDS\n"
    "         (default 120), --repeat N (load, run and free N times; prints only the\n"
    "         results)\n";

struct Options {
    std::string library = "WELKARO.DLL";
    // -1 means GetFileEnd is never called early. A `repeat` of 0 means one run, not quiet.
    int endAt = -1;
    int lingerMs = 300;
    int timeoutSeconds = 120;
    int repeat = 0;
    std::vector<std::string> command;
    bool dated = false;
    wo::NetSystemTime date{};
};

bool ParseDate(const std::string& text, wo::NetSystemTime& date) {
    unsigned y, m, d;
    char end;
    // sscanf returns 4 when any character follows the day, so only a bare Y-M-D is accepted. Each
    // part is only checked to fit in 16 bits.
    if (std::sscanf(text.c_str(), "%u-%u-%u%c", &y, &m, &d, &end) != 3 || y > 0xFFFF ||
        m > 0xFFFF || d > 0xFFFF)
        return false;
    date.wYear = static_cast<uint16_t>(y);
    date.wMonth = static_cast<uint16_t>(m);
    date.wDay = static_cast<uint16_t>(d);
    return true;
}

bool ParseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given as the last argument, without its value, falls through to the "--"
        // branch below and fails parsing.
        const bool hasValue = i + 1 < argc;
        if (a == "--library" && hasValue)
            o.library = argv[++i];
        else if (a == "--end-at" && hasValue)
            o.endAt = std::atoi(argv[++i]);
        else if (a == "--linger" && hasValue)
            o.lingerMs = std::atoi(argv[++i]);
        else if (a == "--timeout" && hasValue)
            o.timeoutSeconds = std::atoi(argv[++i]);
        else if (a == "--repeat" && hasValue)
            o.repeat = std::atoi(argv[++i]);
        else if (a == "--date" && hasValue) {
            o.dated = true;
            if (!ParseDate(argv[++i], o.date))
                return false;
        } else if (a.rfind("--", 0) == 0)
            return false;
        else
            o.command.push_back(a);
    }
    if (o.command.empty())
        return false;
    // get needs exactly HOST PATH LOCAL after the command word. mail needs five operands and
    // refuses --date.
    if (o.command[0] == "get")
        return o.command.size() == 4;
    return o.command[0] == "mail" && o.command.size() == 6 && !o.dated;
}

// Each export pointer stays null when the library lacks it, and Begin and RunOnce check every
// pointer before calling it.
struct Library {
    wp::ModuleHandle module = nullptr;
    wo::GetFileBeginFn begin = nullptr;
    wo::GetFileEndFn end = nullptr;
    wo::WelkaroSendMailFn mail = nullptr;

    // Returns false only when the library itself cannot be loaded; missing exports are not an
    // error here.
    bool Load(const std::string& file) {
        module = wp::LoadLibrary(file);
        if (!module) {
            std::fprintf(stderr, "wdnet: cannot load %s: %s\n", file.c_str(),
                         wp::LastLoadError().c_str());
            return false;
        }
        begin =
            reinterpret_cast<wo::GetFileBeginFn>(wp::GetProcAddress(module, wo::kGetFileBeginName));
        end = reinterpret_cast<wo::GetFileEndFn>(wp::GetProcAddress(module, wo::kGetFileEndName));
        mail = reinterpret_cast<wo::WelkaroSendMailFn>(
            wp::GetProcAddress(module, wo::kWelkaroSendMailName));
        return true;
    }
    void Free() {
        wp::FreeLibrary(module);
        module = nullptr;
    }
};

// What the window has received so far.
struct Received {
    bool quiet = false; // print only NET_DONE
    // The highest NET_PROGRESS value seen so far, or -1 before any arrives.
    int maxProgress = -1;
    bool done = false;
};

// A missing export is reported as handle 0, the same as a transfer that did not start. With --date
// the date pointer and 0 are passed, otherwise null and -1.
wo::NetHandle Begin(const Library& lib, const Options& o, wp::WindowHandle window) {
    const auto& c = o.command;
    if (c[0] == "get") {
        if (!lib.begin)
            return 0;
        return lib.begin(c[1].c_str(), c[2].c_str(), c[3].c_str(), window,
                         o.dated ? &o.date : nullptr, o.dated ? 0 : -1);
    }
    if (!lib.mail)
        return 0;
    return lib.mail(c[1].c_str(), c[2].c_str(), c[3].c_str(), c[4].c_str(), c[5].c_str(), 0);
}

int Milliseconds(Clock::duration d) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Dispatches until the time is up (or, with stopAtDone, NET_DONE has come).
void Listen(Received& r, Clock::time_point until, bool stopAtDone) {
    // Each wait lasts at most 100 ms. The +1 keeps a remainder below one millisecond, which
    // truncates to 0, from turning into a busy loop.
    for (auto now = Clock::now(); now < until && !(stopAtDone && r.done); now = Clock::now())
        wp::DispatchMessages(static_cast<uint32_t>(std::min(100, Milliseconds(until - now) + 1)));
}

int RunOnce(const Library& lib, const Options& o, wp::WindowHandle window, Received& r) {
    // Received is shared across --repeat runs, so the progress and done state from the last run
    // are cleared here.
    r.maxProgress = -1;
    r.done = false;
    const wo::NetHandle handle = Begin(lib, o, window);
    // In quiet mode the begin line is printed only when the start failed.
    if (!r.quiet || handle == 0)
        std::printf("begin handle=%u\n", handle);
    // Flushed so that a process reading the pipe sees each line as soon as it is written.
    std::fflush(stdout);
    if (handle == 0)
        return kExitNotStarted;
    const auto deadline = Clock::now() + std::chrono::seconds(o.timeoutSeconds);
    while (!r.done && Clock::now() < deadline) {
        wp::DispatchMessages(100);
        // The check runs after each 100 ms dispatch slice, so GetFileEnd follows the first
        // progress at or above `endAt` within one slice.
        if (o.endAt >= 0 && r.maxProgress >= o.endAt && !r.done) {
            const auto start = Clock::now();
            if (lib.end)
                lib.end(handle);
            const int ms = Milliseconds(Clock::now() - start);
            // Dispatches until a pass reports no messages handled, before the ended line is
            // printed.
            while (wp::DispatchMessages(0) > 0) {
            }
            std::printf("ended ms=%d\n", ms);
            std::fflush(stdout);
            // The linger ignores NET_DONE, so notifications that arrive afterwards are still
            // printed, and the run returns 0 whether or not NET_DONE came.
            Listen(r, Clock::now() + std::chrono::milliseconds(o.lingerMs), false);
            return 0;
        }
    }
    if (!r.done)
        return kExitNoDone;
    // GetFileEnd is also called after a normal NET_DONE, for mail handles as well.
    if (lib.end)
        lib.end(handle);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArguments(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    Received received;
    // Quiet mode is on only with --repeat.
    received.quiet = o.repeat > 0;
    const wp::WindowHandle window = wp::RegisterLocalWindow(
        "TWdNet", "wdnet", [&received](uint32_t message, uint32_t code, int32_t value) {
            // Any message other than WM_NET_NOTIFY is ignored; the callback returns 0 for all
            // messages.
            if (message != wo::WM_NET_NOTIFY)
                return 0;
            if (code == wo::NET_PROGRESS)
                received.maxProgress = std::max(received.maxProgress, static_cast<int>(value));
            if (code == wo::NET_DONE)
                received.done = true;
            if (!received.quiet || code == wo::NET_DONE) {
                std::printf("notify code=%u value=%d\n", code, value);
                std::fflush(stdout);
            }
            return 0;
        });
    if (window == 0) {
        std::fputs("wdnet: cannot register a window\n", stderr);
        return kExitUsage;
    }
    // A `repeat` of 0 or a negative value still gives one run. Each run loads the library afresh
    // and frees it before its exit code is checked.
    for (int run = 0; run < std::max(1, o.repeat); ++run) {
        Library lib;
        if (!lib.Load(o.library))
            return kExitNotStarted;
        const int code = RunOnce(lib, o, window, received);
        lib.Free();
        if (code != 0)
            return code;
    }
    return 0;
}
