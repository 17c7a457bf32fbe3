#pragma once
// A program folder of its own for one test: the console probe as wdfw.exe beside the
// libraries and files the test puts there.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_env.h"

namespace wd::test {

class ProbeFolder {
public:
    ProbeFolder();
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    // Copies a file of the build into the folder under Name.
    void Add(const std::filesystem::path& from, const std::string& name);
    // The product's own TESSARON stand-in from the tests' build, WDZIP.DLL and
    // MERIDVAL.DLL from the product folder.
    void AddFakeEngine(const std::string& variant = "fake_tessaron");
    void AddZip();
    void AddServiceControl();

    struct Result {
        int exitCode = -1;
        std::vector<std::string> lines;
    };
    // Runs wdfw.exe with the steps; WD_DIALOG_LOG, WD_FAKE_TESSARON and
    // WD_FAKE_TESSARON_LOG point into the folder.
    Result Run(const std::vector<std::string>& steps,
               const std::map<std::string, std::string>& env = {}) const;

    std::filesystem::path DialogLog() const { return dir_ / "dialogs.log"; }
    std::filesystem::path EngineLog() const { return dir_ / "engine.log"; }
    std::filesystem::path EngineFixture() const { return dir_ / "engine.txt"; }

private:
    TempDir dir_;
};

} // namespace wd::test
