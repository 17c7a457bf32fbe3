#pragma once
// A product folder of its own for one run of the real wdfw.exe: the program and its
// neighbours from the build, the test engine as TESSARON.DLL, and files to drive it
// headless (window script, dialog answers) and to read what it did (window, dialog,
// help and engine logs).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_env.h"

namespace wd::test {

class WdfwFolder {
public:
    WdfwFolder();
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    // Copies a file of the product folder in under its own name.
    void AddFromStage(const std::string& name);

    struct Result {
        int exitCode = -1;
        std::vector<std::string> windows; // the window log
        std::vector<std::string> dialogs; // the dialog log
        std::vector<std::string> engine;  // the test engine's calls
    };
    // Runs wdfw.exe with Args, the window script Steps and the dialog answers; windows are
    // offscreen and timers run at a hundredth. Runs at the same time (two consoles on one
    // folder) each take a Tag of their own, which names their script and log files.
    Result Run(const std::vector<std::string>& args, const std::vector<std::string>& steps,
               const std::vector<std::string>& answers = {},
               const std::map<std::string, std::string>& env = {},
               const std::string& tag = {}) const;
    // The window log of the run with that tag, as it is now.
    std::vector<std::string> WindowLog(const std::string& tag = {}) const;

private:
    TempDir dir_;
};

// The window log's lines that begin with "show ", without that word.
std::vector<std::string> Shown(const std::vector<std::string>& windows);
// Where screenshots go: build/screenshots.
std::filesystem::path ScreenshotDir();

} // namespace wd::test
