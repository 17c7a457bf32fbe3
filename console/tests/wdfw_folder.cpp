/*
 * Sets up a temporary folder holding wdfw.exe with its libraries and data files from the stage
 * folder, the test engine copied in as TESSARON.DLL and an empty engine.txt, then runs the program
 * there headless. Run writes the window script and dialog answers under the run's tag, removes
 * that tag's old logs, points the program at all of them through environment variables with
 * offscreen windows and timers at a hundredth, and reads the logs back once the process ends.
 * Shown filters a window log to its "show " lines, and ScreenshotDir names the shared screenshot
 * folder.
 */
#include "wdfw_folder.h"

#include "probe_folder.h"

#include <fstream>

namespace fs = std::filesystem;

namespace wd::test {

namespace {

// A run never takes longer: the script's own deadline closes the windows first.
constexpr unsigned kRunLimitSeconds = 60;
// Passed as WD_WINDOW_DEADLINE: 20 s is well under the 60 s run limit, so a stuck script is ended
// by the program before RunProgram's limit applies.
constexpr const char* kScriptDeadlineMs = "20000";

void WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
    std::ofstream out(file);
    for (const auto& l : lines)
        out << l << "\n";
}

} // namespace

WdfwFolder::WdfwFolder() {
    for (const char* name :
         {"wdfw.exe", "libwdplat.so", "wdfw.MSG", "GLOBAL.INI", "WDZIP.DLL", "MERIDVAL.DLL"})
        AddFromStage(name);
    fs::copy_file(TestBuildDir() / "fake_tessaron" / "TESSARON.DLL", dir_ / "TESSARON.DLL");
    // An empty engine.txt is the test engine's first fixture; tests overwrite it, e.g. with "init
    // 2\n".
    WriteFile(dir_ / "engine.txt", "");
}

void WdfwFolder::AddFromStage(const std::string& name) {
    fs::copy_file(StageDir() / name, dir_ / name, fs::copy_options::overwrite_existing);
}

WdfwFolder::Result WdfwFolder::Run(const std::vector<std::string>& args,
                                   const std::vector<std::string>& steps,
                                   const std::vector<std::string>& answers,
                                   const std::map<std::string, std::string>& env,
                                   const std::string& tag) const {
    const fs::path windows = dir_ / (tag + "windows.log"), dialogs = dir_ / (tag + "dialogs.log"),
                   engine = dir_ / (tag + "engine.log"), script = dir_ / (tag + "script.txt"),
                   answerFile = dir_ / (tag + "answers.txt");
    // Old logs of the same tag are removed so a second run does not read the lines of the first.
    for (const auto& f : {windows, dialogs, engine})
        fs::remove(f);
    WriteLines(script, steps);
    WriteLines(answerFile, answers);
    std::map<std::string, std::string> vars = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"WD_TIMER_SCALE", "0.01"},
        {"WD_WINDOW_SCRIPT", script.string()},
        {"WD_WINDOW_LOG", windows.string()},
        {"WD_WINDOW_DEADLINE", kScriptDeadlineMs},
        {"WD_DIALOG_SCRIPT", answerFile.string()},
        {"WD_DIALOG_LOG", dialogs.string()},
        {"WD_HELP_LOG", (dir_ / "help.log").string()},
        {"WD_FAKE_TESSARON", (dir_ / "engine.txt").string()},
        {"WD_FAKE_TESSARON_LOG", engine.string()},
    };
    // The caller's variables replace the defaults of the same name, e.g. a shorter
    // WD_WINDOW_DEADLINE.
    for (const auto& [name, value] : env)
        vars[name] = value;
    std::vector<std::string> argv = {(dir_ / "wdfw.exe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Result r;
    r.exitCode = RunProgram(argv, {.outFile = {},
                                   .errFile = {},
                                   .env = vars,
                                   .workDir = dir_.path(),
                                   .timeLimitSeconds = kRunLimitSeconds});
    r.windows = ReadLines(windows);
    r.dialogs = ReadLines(dialogs);
    r.engine = ReadLines(engine);
    return r;
}

std::vector<std::string> WdfwFolder::WindowLog(const std::string& tag) const {
    return ReadLines(dir_ / (tag + "windows.log"));
}

// rfind from position 0 is a prefix test; substr(5) drops the five characters of "show ".
std::vector<std::string> Shown(const std::vector<std::string>& windows) {
    std::vector<std::string> shown;
    for (const auto& l : windows)
        if (l.rfind("show ", 0) == 0)
            shown.push_back(l.substr(5));
    return shown;
}

fs::path ScreenshotDir() {
    // Test programs live in build/tests.
    const fs::path dir = TestBuildDir().parent_path() / "screenshots";
    fs::create_directories(dir);
    return dir;
}

} // namespace wd::test
