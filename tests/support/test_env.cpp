#include "test_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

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
