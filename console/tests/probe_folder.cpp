#include "probe_folder.h"

#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace wd::test {

fs::path TestBuildDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

ProbeFolder::ProbeFolder() {
    Add(TestBuildDir() / "console_probe", "wdfw.exe");
}

void ProbeFolder::Add(const fs::path& from, const std::string& name) {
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
    const std::string program = (dir_ / "wdfw.exe").string();
    const std::string out = (dir_ / "probe.out").string();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("WD_DIALOG_LOG", DialogLog().c_str(), 1);
        setenv("WD_FAKE_TESSARON", EngineFixture().c_str(), 1);
        setenv("WD_FAKE_TESSARON_LOG", EngineLog().c_str(), 1);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& s : steps)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    Result r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.lines = Lines(out);
    return r;
}

std::vector<std::string> ProbeFolder::Lines(const fs::path& file) const {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace wd::test
