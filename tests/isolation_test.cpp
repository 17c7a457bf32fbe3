// Every test process works in folders of its own, whatever session it was started from,
// and a test program that a test starts shares the folders of that test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "test_env.h"

namespace wd::test {
namespace {

using Folders = std::map<std::string, std::string>;

const char* const kVariables[] = {"HOME",           "XDG_DATA_HOME",   "XDG_CONFIG_HOME",
                                  "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "WD_REGISTRY",
                                  "WD_DRIVES"};

Folders Probe(const std::map<std::string, std::string>& env) {
    TempDir dir;
    EXPECT_EQ(RunProgram({WD_ISOLATION_PROBE}, {.outFile = dir / "out", .env = env}), 0);
    Folders folders;
    for (const std::string& line : ReadLines(dir / "out"))
        folders[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    return folders;
}

std::string Own(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

TEST(Isolation, ATestStartedFromALoginSessionGetsFoldersOfItsOwn) {
    // What an ordinary user's shell hands down; no test started this one.
    TempDir session;
    std::map<std::string, std::string> login = {{"WD_TEST_HOME", ""}};
    for (const char* name : kVariables)
        login[name] = (session / name).string();
    const Folders first = Probe(login), second = Probe(login);
    for (const char* name : kVariables) {
        EXPECT_FALSE(first.at(name).empty()) << name;
        EXPECT_NE(first.at(name), login[name]) << name;
        EXPECT_NE(first.at(name), Own(name)) << name;
        // Tests that run in parallel share nothing, not even the service's socket folder.
        EXPECT_NE(first.at(name), second.at(name)) << name;
    }
}

TEST(Isolation, ATestProgramStartedByATestKeepsItsFolders) {
    const Folders child = Probe({});
    for (const char* name : kVariables)
        EXPECT_EQ(child.at(name), Own(name)) << name;
}

} // namespace
} // namespace wd::test
