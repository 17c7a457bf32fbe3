#pragma once
// Helpers every test program shares: a scratch home per process, scratch folders per
// test, and the paths of the product folder and the outside fixtures.
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace wd::test {

// Points HOME, the XDG_*_HOME folders, XDG_RUNTIME_DIR, WD_REGISTRY and WD_DRIVES into
// a fresh folder of this process, whatever the caller had, so tests never see the user's
// own files, sockets or running programs, nor each other's. A test program that a test
// starts keeps the folder of the test that started it.
void IsolateProcess();

// Ends the running test because a system tool it runs is not installed: a skip, so that a
// partly equipped machine still runs the rest, but under CI (CI=true), where
// scripts/install-deps.sh --tests installs every such tool, a failure, so that a dropped
// package cannot leave a run green. A message may follow:
//   if (image.empty())
//       WD_SKIP_FOR_MISSING_TOOL() << "mkfs.fat (dosfstools) is not installed";
#define WD_SKIP_FOR_MISSING_TOOL()                                                                 \
    return GTEST_MESSAGE_(::wd::test::MissingToolNote(), ::wd::test::MissingToolResult())
::testing::TestPartResult::Type MissingToolResult();
const char* MissingToolNote();

// The product folder of this build (WD_STAGE), the outside fixtures (WD_FIXTURES,
// empty when that folder is absent) and the source tree (WD_SOURCE).
std::filesystem::path StageDir();
std::filesystem::path FixturesDir();
std::filesystem::path SourceDir();
// The folder of the test programs (build/tests), which also holds the test libraries
// and variants (build/tests/variants/...).
std::filesystem::path TestBuildDir();

// A folder that exists for the lifetime of the object and is removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// How a program runs: where its standard output and error output go (an empty path
// leaves the test's own), variables set over the test's environment, the folder it
// starts in (empty: the test's own), and after how many seconds it is stopped with
// SIGALRM (0: never).
struct RunOptions {
    std::filesystem::path outFile = "/dev/null";
    std::filesystem::path errFile = "/dev/null";
    std::map<std::string, std::string> env = {};
    std::filesystem::path workDir = {};
    unsigned timeLimitSeconds = 0;
};

// Runs a program from an argument vector (no shell) and waits for it. Answers the exit
// code, 128 + the number of the signal that ended it, or -1 when it did not start.
int RunProgram(const std::vector<std::string>& argv, const RunOptions& options);
int RunProgram(const std::vector<std::string>& argv,
               const std::filesystem::path& outFile = "/dev/null",
               const std::filesystem::path& errFile = "/dev/null");

// Writes bytes to a file, creating its folder.
void WriteFile(const std::filesystem::path& file, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& file);
// The lines of a text file without their line ends; none when it cannot be read.
std::vector<std::string> ReadLines(const std::filesystem::path& file);

// The value of key in a line of space-separated key=value fields, as the command-line
// tools write them (a value in double quotes without its quotes); empty when absent.
std::string FieldOf(const std::string& line, const std::string& key);

} // namespace wd::test
