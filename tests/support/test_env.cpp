#include "test_env.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace wd::test {
namespace {

fs::path MakeTempFolder(const char* prefix) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a scratch folder");
    return tmpl;
}

fs::path EnvPath(const char* name) {
    const char* v = std::getenv(name);
    return v ? fs::path(v) : fs::path();
}

fs::path ProcessHome;

void RemoveProcessHome() {
    std::error_code ec;
    if (!ProcessHome.empty())
        fs::remove_all(ProcessHome, ec);
}

}  // namespace

void IsolateProcess() {
    ProcessHome = MakeTempFolder("wdtest-");
    std::atexit(RemoveProcessHome);
    auto set = [](const char* name, const fs::path& value) {
        fs::create_directories(value.parent_path());
        setenv(name, value.c_str(), 0);
    };
    set("HOME", ProcessHome / "home");
    fs::create_directories(ProcessHome / "home");
    set("XDG_DATA_HOME", ProcessHome / "data");
    fs::create_directories(ProcessHome / "run");
    fs::permissions(ProcessHome / "run", fs::perms::owner_all);
    set("XDG_RUNTIME_DIR", ProcessHome / "run");
    set("WD_REGISTRY", ProcessHome / "registry.reg");
    set("WD_DRIVES", ProcessHome / "drives.ini");
}

fs::path StageDir() { return EnvPath("WD_STAGE"); }

fs::path FixturesDir() {
    fs::path p = EnvPath("WD_FIXTURES");
    std::error_code ec;
    return (!p.empty() && fs::is_directory(p, ec)) ? p : fs::path();
}

fs::path SourceDir() { return EnvPath("WD_SOURCE"); }

TempDir::TempDir() : path_(MakeTempFolder("wdtmp-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

int RunProgram(const std::vector<std::string>& args, const fs::path& outFile,
               const fs::path& errFile) {
    if (args.empty())
        return -1;
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace wd::test
