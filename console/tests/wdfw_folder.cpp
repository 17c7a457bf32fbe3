#include "wdfw_folder.h"

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace wd::test {

namespace {

// A run never takes longer: the script's own deadline closes the windows first.
constexpr int kRunLimitSeconds = 60;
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
    fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / "fake_tessaron" /
                      "TESSARON.DLL",
                  dir_ / "TESSARON.DLL");
    WriteFile(dir_ / "engine.txt", "");
}

void WdfwFolder::AddFromStage(const std::string& name) {
    fs::copy_file(StageDir() / name, dir_ / name, fs::copy_options::overwrite_existing);
}

WdfwFolder::Result WdfwFolder::Run(const std::vector<std::string>& args,
                                   const std::vector<std::string>& steps,
                                   const std::vector<std::string>& answers,
                                   const std::map<std::string, std::string>& env) const {
    const fs::path windows = dir_ / "windows.log", dialogs = dir_ / "dialogs.log",
                   engine = dir_ / "engine.log", script = dir_ / "script.txt",
                   answerFile = dir_ / "answers.txt";
    for (const auto& f : {windows, dialogs, engine})
        fs::remove(f);
    WriteLines(script, steps);
    WriteLines(answerFile, answers);
    const std::string program = (dir_ / "wdfw.exe").string();
    const pid_t pid = fork();
    if (pid == 0) {
        chdir(dir_.path().c_str());
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("WD_TIMER_SCALE", "0.01", 1);
        setenv("WD_WINDOW_SCRIPT", script.c_str(), 1);
        setenv("WD_WINDOW_LOG", windows.c_str(), 1);
        setenv("WD_WINDOW_DEADLINE", kScriptDeadlineMs, 1);
        setenv("WD_DIALOG_SCRIPT", answerFile.c_str(), 1);
        setenv("WD_DIALOG_LOG", dialogs.c_str(), 1);
        setenv("WD_HELP_LOG", (dir_ / "help.log").c_str(), 1);
        setenv("WD_FAKE_TESSARON", (dir_ / "engine.txt").c_str(), 1);
        setenv("WD_FAKE_TESSARON_LOG", engine.c_str(), 1);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        alarm(kRunLimitSeconds);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    Result r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.windows = FileLines(windows);
    r.dialogs = FileLines(dialogs);
    r.engine = FileLines(engine);
    return r;
}

std::vector<std::string> FileLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Shown(const std::vector<std::string>& windows) {
    std::vector<std::string> shown;
    for (const auto& l : windows)
        if (l.rfind("show ", 0) == 0)
            shown.push_back(l.substr(5));
    return shown;
}

fs::path ScreenshotDir() {
    // Test programs live in build/tests.
    const fs::path dir =
        fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "screenshots";
    fs::create_directories(dir);
    return dir;
}

} // namespace wd::test
