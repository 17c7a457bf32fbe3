/*
 * Gives each test process a private scratch home, finds the build's folders from environment
 * variables, and runs child programs without a shell. IsolateProcess has to run before anything
 * reads HOME or the XDG variables. It records its folder in WD_TEST_HOME, so children started
 * through RunProgram, which pass the test's environment on, reuse that folder instead of making
 * their own. RunProgram builds argv and envp as pointer arrays over strings that stay alive until
 * posix_spawn returns. Wait then applies the optional time limit through a pidfd and turns the
 * wait status into one integer.
 */
#include "test_env.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment that Environment copies for each spawned program; the setenv calls made
// by IsolateProcess are visible through it.
extern char** environ;

namespace fs = std::filesystem;

namespace wd::test {
namespace {

// mkdtemp replaces the six trailing X characters in place, so the template must sit in a writable
// buffer; a failure throws instead of returning a path.
fs::path MakeTempFolder(const char* prefix) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a scratch folder");
    return tmpl;
}

// An unset variable and a variable set to an empty string both give an empty path, which callers
// treat as absent.
fs::path EnvPath(const char* name) {
    const char* v = std::getenv(name);
    return v ? fs::path(v) : fs::path();
}

// Set only in the process that created the home; a process that inherits the marker leaves it
// empty, so only the creator removes the folder at exit.
fs::path ProcessHome;

// Registered with atexit, so the folder is removed only at a normal exit; the error_code keeps a
// failed removal from throwing while the process ends.
void RemoveProcessHome() {
    std::error_code ec;
    if (!ProcessHome.empty())
        fs::remove_all(ProcessHome, ec);
}

// Names the scratch folder of the test process that made it. The test's own children
// (programs it starts, a test program started by a test) inherit it and keep their
// parent's folders, so that they share one home with the test.
constexpr const char* kIsolatedMarker = "WD_TEST_HOME";

} // namespace

// Returns early when the marker names an existing folder, so a child keeps its parent's home and
// changes no variable; a marker naming a folder that is gone makes a fresh home.
void IsolateProcess() {
    const fs::path inherited = EnvPath(kIsolatedMarker);
    std::error_code ec;
    if (!inherited.empty() && fs::is_directory(inherited, ec))
        return;
    ProcessHome = MakeTempFolder("wdtest-");
    std::atexit(RemoveProcessHome);
    // Whatever the caller had: a login session's runtime folder would let parallel tests
    // share one service socket and reach a suite the user runs.
    const struct {
        const char* name;
        const char* folder;
    } folders[] = {
        {"HOME", "home"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "run"},
    };
    // The third argument 1 overwrites any value the caller had; only home and run are created
    // here, and the data, config and cache folders are left for the code under test to make.
    for (const auto& f : folders)
        setenv(f.name, (ProcessHome / f.folder).c_str(), 1);
    fs::create_directories(ProcessHome / "home");
    fs::create_directory(ProcessHome / "run");
    // owner_all alone gives mode 0700, so only this user can reach the runtime folder.
    fs::permissions(ProcessHome / "run", fs::perms::owner_all);
    setenv("WD_REGISTRY", (ProcessHome / "registry.reg").c_str(), 1);
    setenv("WD_DRIVES", (ProcessHome / "drives.ini").c_str(), 1);
    // Set last, after the folders exist, so a child that sees the marker also finds its home in
    // place.
    setenv(kIsolatedMarker, ProcessHome.c_str(), 1);
}

::testing::TestPartResult::Type MissingToolResult() {
    // Only the exact value "true" counts; CI=1 or CI=yes still gives a skip.
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true" ? ::testing::TestPartResult::kFatalFailure
                                                : ::testing::TestPartResult::kSkip;
}

const char* MissingToolNote() {
    return MissingToolResult() == ::testing::TestPartResult::kSkip
               ? ""
               : "under CI=true every tool the tests run is installed "
                 "(scripts/install-deps.sh --tests)";
}

fs::path StageDir() {
    return EnvPath("WD_STAGE");
}

fs::path FixturesDir() {
    // A variable that names a missing path or a non-folder is reported as empty, the same as an
    // unset one.
    fs::path p = EnvPath("WD_FIXTURES");
    std::error_code ec;
    return (!p.empty() && fs::is_directory(p, ec)) ? p : fs::path();
}

fs::path SourceDir() {
    return EnvPath("WD_SOURCE");
}

fs::path TestBuildDir() {
    // Resolves the running executable through /proc, so the result follows the real program file
    // even when the program was started through a symlink.
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The constructor throws when the folder cannot be made, so every TempDir owns an existing folder.
TempDir::TempDir() : path_(MakeTempFolder("wdtmp-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code keeps the destructor from throwing when the folder is already gone or cannot
    // be removed.
    fs::remove_all(path_, ec);
}

namespace {

// The test's own environment with the given variables set over it.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
    // Copies every entry whose name is not overridden, then appends the overrides, so each name
    // appears once; an entry without '=' is matched by its whole text.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        if (!extra.contains(std::string(entry.substr(0, entry.find('=')))))
            env.emplace_back(entry);
    }
    for (const auto& [name, value] : extra)
        env.push_back(name + "=" + value);
    return env;
}

// The pointers borrow from the strings, so the strings must outlive the call to posix_spawn; the
// trailing nullptr ends the array as exec expects.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const auto& s : strings)
        pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Waits for the program; after the time limit it gets SIGALRM, as alarm() would send it.
int Wait(pid_t pid, unsigned timeLimitSeconds) {
    // With a limit of 0, or when pidfd_open fails, no limit is applied and the waitpid below waits
    // without bound.
    if (timeLimitSeconds > 0) {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            int ready;
            // The pidfd becomes readable when the program ends; ready == 0 means the limit passed
            // first, and EINTR restarts the poll.
            do
                ready = poll(&p, 1, static_cast<int>(timeLimitSeconds) * 1000);
            while (ready < 0 && errno == EINTR);
            if (ready == 0)
                kill(pid, SIGALRM);
            close(fd);
        }
    }
    int status = 0;
    pid_t ended;
    // Retries on EINTR; any other failure yields -1.
    do
        ended = waitpid(pid, &status, 0);
    while (ended < 0 && errno == EINTR);
    if (ended != pid)
        return -1;
    // Example: a program ended by SIGKILL (9) gives 137, and a normal exit with code 3 gives 3.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// An empty args gives -1 before anything is allocated; argv[0] must be a path, because posix_spawn
// does not search PATH.
int RunProgram(const std::vector<std::string>& args, const RunOptions& options) {
    if (args.empty())
        return -1;
    std::vector<char*> argv = Pointers(args);
    const std::vector<std::string> env = Environment(options.env);
    std::vector<char*> envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is opened in the child, created with mode 0600 and truncated; an empty path leaves
    // the descriptor the child inherits from the test.
    if (!options.outFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, options.outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!options.errFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, options.errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in the order they were added, so relative outFile and errFile paths are opened
    // against the test's folder, before the chdir.
    if (!options.workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
    pid_t pid = 0;
    // A failed spawn gives -1 without waiting.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? Wait(pid, options.timeLimitSeconds) : -1;
}

int RunProgram(const std::vector<std::string>& args, const fs::path& outFile,
               const fs::path& errFile) {
    // Apart from the two files, the options keep their defaults: no extra variables, the test's
    // folder and no time limit.
    return RunProgram(args, RunOptions{.outFile = outFile, .errFile = errFile});
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    // A bare file name has no parent path, so no folder is created for it.
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a file that would not open and a write that failed both throw.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFile(const fs::path& file) {
    // An unreadable file gives an empty string rather than an error.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string FieldOf(const std::string& line, const std::string& key) {
    // The leading space keeps a key from matching the tail of a longer key, so a key at the very
    // start of the line is not found. Example: in `x name="a b" n=3`, key "name" is found at 1 and
    // its value starts at 7, a quote, so the text up to the quote at 11 gives "a b". Key "n"
    // matches at 12, its value starts at 15, and with no space after it the value runs to the end:
    // "3".
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    at += key.size() + 2;
    if (line[at] == '"')
        return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    return line.substr(at, line.find(' ', at) - at);
}

std::vector<std::string> ReadLines(const fs::path& file) {
    std::vector<std::string> lines;
    // A final line without a line end is still read, and a file that cannot be opened gives no
    // lines.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace wd::test
