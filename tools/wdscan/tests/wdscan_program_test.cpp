// The wdscan program in the product folder: wrong arguments, and loading the engine
// shell library beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "scan_commands.h"
#include "test_env.h"

extern char** environ;

namespace wd::tools {
namespace {

namespace fs = std::filesystem;

struct Result {
    int exit = -1;
    std::string out, err;
};

Result RunWdscan(const std::vector<std::string>& args) {
    wd::test::TempDir dir;
    std::string program = (wd::test::StageDir() / "wdscan").string();
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string out = (dir / "out").string(), err = (dir / "err").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    Result r;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = wd::test::ReadFile(out);
    r.err = wd::test::ReadFile(err);
    return r;
}

TEST(WdscanProgram, WrongArgumentsShowTheUsage) {
    Result r = RunWdscan({"scan"});
    EXPECT_EQ(r.exit, kExitUsage);
    EXPECT_NE(r.err.find("scan needs a file"), std::string::npos);
    EXPECT_NE(r.err.find("usage: wdscan"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
}

TEST(WdscanProgram, LoadsTheLibraryBesideIt) {
    bool present = fs::exists(wd::test::StageDir() / "TESSARON.DLL");
    Result r = RunWdscan({"init"});
    if (!present) {
        EXPECT_EQ(r.exit, kExitUsage);
        EXPECT_NE(r.err.find("Error while loading"), std::string::npos) << r.err;
        return;
    }
    // With the library and its tables in place, function 0 and function 1 each give a line.
    EXPECT_EQ(r.out.rfind("function=0 status=0x", 0), 0u) << r.out << r.err;
    if (r.exit == kExitClean) {
        EXPECT_NE(r.out.find("\nfunction=1 "), std::string::npos) << r.out;
    }
}

} // namespace
} // namespace wd::tools
