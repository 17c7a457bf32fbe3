/*
 * Gives one test a program folder of its own, copies the console probe into it as wdfw.exe, and
 * runs it with step arguments. Run points three environment variables at files in the folder, then
 * returns the exit code and the lines written to probe.out.
 */
#include "probe_folder.h"

namespace fs = std::filesystem;

namespace wd::test {

ProbeFolder::ProbeFolder() {
    Add(TestBuildDir() / "console_probe", "wdfw.exe");
}

void ProbeFolder::Add(const fs::path& from, const std::string& name) {
    // overwrite_existing lets a test add a file under a name again, replacing the earlier copy.
    fs::copy_file(from, dir_ / name, fs::copy_options::overwrite_existing);
}

void ProbeFolder::AddFakeEngine(const std::string& variant) {
    Add(TestBuildDir() / variant / "TESSARON.DLL", "TESSARON.DLL");
}

void ProbeFolder::AddZip() {
    Add(StageDir() / "WDZIP.DLL", "WDZIP.DLL");
}

void ProbeFolder::AddServiceControl() {
    Add(StageDir() / "MERIDVAL.DLL", "MERIDVAL.DLL");
}

ProbeFolder::Result ProbeFolder::Run(const std::vector<std::string>& steps,
                                     const std::map<std::string, std::string>& env) const {
    const fs::path out = dir_ / "probe.out";
    std::map<std::string, std::string> vars = {
        {"WD_DIALOG_LOG", DialogLog().string()},
        {"WD_FAKE_TESSARON", EngineFixture().string()},
        {"WD_FAKE_TESSARON_LOG", EngineLog().string()},
    };
    // The caller's entries are assigned after the three defaults, so they replace them.
    for (const auto& [name, value] : env)
        vars[name] = value;
    std::vector<std::string> argv = {(dir_ / "wdfw.exe").string()};
    argv.insert(argv.end(), steps.begin(), steps.end());
    Result r;
    r.exitCode = RunProgram(argv, {.outFile = out, .errFile = {}, .env = vars});
    r.lines = ReadLines(out);
    return r;
}

} // namespace wd::test
