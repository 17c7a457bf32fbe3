// The test variant of WELKARO.DLL: plays each call from the script named by
// WD_WELKARO_SCRIPT and logs the calls to WD_WELKARO_LOG (format in welkaro.h), so the
// programs' tests reach every result and notification without a network.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "exports.h"
#include "script.h"
#include "sessions.h"
#include "wd/platform/drives.h"

using namespace wd::outside;
using namespace wd::outside::welkaro;
namespace fs = std::filesystem;

namespace {

// A Wait step looks for its file every 20 ms and moves on to the next step after 60 s, without
// failing.
constexpr auto kWaitLimit = std::chrono::seconds(60);
constexpr auto kWaitStep = std::chrono::milliseconds(20);

// The library stays mapped (-z nodelete), so the count runs over every load of the
// process, as the programs' calls do.
std::atomic<size_t> CallCount{0};

// Each call plays the script line numbered by its call count, and the last line repeats once the
// lines run out: with three lines, the fifth call (count 4) plays index 2. The file is reread on
// every call. A missing variable, an empty or unreadable script, or a line that does not parse
// gives one default step, which is Fail, so the export answers 0.
std::vector<ScriptStep> NextSteps() {
    // The count advances even for refused calls, so lines follow calls, not started sessions.
    const size_t call = CallCount++;
    const char* file = std::getenv(kScriptVariable);
    if (!file)
        return std::vector<ScriptStep>(1);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<std::string> lines = ScriptLines(text.str());
    if (lines.empty())
        return std::vector<ScriptStep>(1);
    auto steps = ParseScriptLine(lines[std::min(call, lines.size() - 1)]);
    return steps ? *steps : std::vector<ScriptStep>(1);
}

// One appended line per logged call, under a mutex because several threads may log at once.
// Without the variable nothing is logged.
void Log(const std::string& line) {
    static std::mutex mutex;
    const char* file = std::getenv(kScriptLogVariable);
    if (!file)
        return;
    std::lock_guard lock(mutex);
    std::ofstream(file, std::ios::app) << line << "\n";
}

std::string Text(const char* s) {
    // A null C string logs the same as an empty one.
    return Quoted(s ? s : "");
}

// Steps run in order on the session's thread. Done ends with its value as the result, and running
// out of steps answers NET_TRANSFERRED. An End during Sleep or Wait answers NET_ABORTED, and a
// failed Copy answers NET_FAILED.
NetResult Play(const std::vector<ScriptStep>& steps, const std::string& localFile, Session& s) {
    for (const ScriptStep& step : steps) {
        switch (step.kind) {
        case ScriptStep::Fail:
            // Only a first step can be Fail, and Start has already refused that call.
            break;
        case ScriptStep::Progress:
            s.Notify(NET_PROGRESS, step.value);
            break;
        case ScriptStep::Date:
            // The same three notifications the real transfer posts for a server date.
            s.Notify(NET_SERVER_YEAR, step.date[0]);
            s.Notify(NET_SERVER_MONTH, step.date[1]);
            s.Notify(NET_SERVER_DAY, step.date[2]);
            break;
        case ScriptStep::Copy: {
            std::error_code ec;
            // Overwrites the resolved local file; a missing source fails the call.
            fs::copy_file(step.path, localFile, fs::copy_options::overwrite_existing, ec);
            if (ec)
                return NET_FAILED;
            break;
        }
        case ScriptStep::Sleep:
            if (!s.Sleep(std::chrono::milliseconds(step.value)))
                return NET_ABORTED;
            break;
        case ScriptStep::Wait: {
            const auto until = std::chrono::steady_clock::now() + kWaitLimit;
            while (!fs::exists(step.path) && std::chrono::steady_clock::now() < until)
                if (!s.Sleep(kWaitStep))
                    return NET_ABORTED;
            break;
        }
        case ScriptStep::Done:
            // Any number from the script passes through unchecked, so tests can produce every
            // result.
            return static_cast<NetResult>(step.value);
        }
    }
    return NET_TRANSFERRED;
}

NetHandle Start(NetWindow window, std::vector<ScriptStep> steps, std::string localFile) {
    // A leading Fail answers 0, as a refused argument does; nothing is started.
    if (!steps.empty() && steps.front().kind == ScriptStep::Fail)
        return 0;
    return StartSession(window, [steps = std::move(steps), localFile](Session& s) {
        return Play(steps, localFile, s);
    });
}

} // namespace

// The steps are taken and the session started before logging, so the logged handle is the one
// returned. The date logs as "none" or year-month-day.
WELKARO_EXPORT NetHandle GetFileBegin(const char* host, const char* path, const char* localFile,
                                      NetWindow window, const NetSystemTime* date, int32_t dated) {
    std::string when = "none";
    if (date)
        when = std::to_string(date->wYear) + "-" + std::to_string(date->wMonth) + "-" +
               std::to_string(date->wDay);
    const NetHandle handle =
        Start(window, NextSteps(), wd::platform::ResolvePath(localFile ? localFile : ""));
    Log("GetFileBegin host=" + Text(host) + " path=" + Text(path) + " local=" + Text(localFile) +
        " window=" + std::to_string(window) + " date=" + when + " dated=" + std::to_string(dated) +
        " handle=" + std::to_string(handle));
    return handle;
}

WELKARO_EXPORT void GetFileEnd(NetHandle handle) {
    // Logged before EndSession, which waits for the session's thread.
    Log("GetFileEnd handle=" + std::to_string(handle));
    EndSession(handle);
}

WELKARO_EXPORT NetHandle WelkaroSendMail(const char* server, const char* sender,
                                         const char* receivers, const char* subject,
                                         const char* body, int32_t reserved) {
    // Window 0 sends notifications to the main window. With no local file, a Copy step has nowhere
    // to copy and fails.
    const NetHandle handle = Start(0, NextSteps(), "");
    Log("WelkaroSendMail server=" + Text(server) + " sender=" + Text(sender) +
        " receivers=" + Text(receivers) + " subject=" + Text(subject) + " body=" + Text(body) +
        " reserved=" + std::to_string(reserved) + " handle=" + std::to_string(handle));
    return handle;
}
