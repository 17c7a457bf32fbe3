/*
 * Implements FakeEngine. Through two environment variables it points the test engine at a fixture
 * file and a log file in the object's own temporary folder. It writes the virus list the engine
 * reads and counts the scan calls the engine logged. The variables are set in the constructor and
 * removed in the destructor.
 */
#include "fake_engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "wd/console/engine_binding.h"

namespace wd::test {

FakeEngine::FakeEngine() {
    // Being a function-local static, the load runs on the first construction only, and later
    // objects reuse its result.
    static const bool loaded = console::LoadEngineLibraries();
    EXPECT_TRUE(loaded) << "no test engine beside the test program";
    setenv("WD_FAKE_TESSARON", (dir_ / "engine.txt").c_str(), 1);
    setenv("WD_FAKE_TESSARON_LOG", (dir_ / "engine.log").c_str(), 1);
    // An empty fixture is written at once, so the engine never reads a list left by an earlier
    // object.
    WriteFile(dir_ / "engine.txt", "");
}

FakeEngine::~FakeEngine() {
    unsetenv("WD_FAKE_TESSARON");
    unsetenv("WD_FAKE_TESSARON_LOG");
}

void FakeEngine::Serve(const Names& names, uint32_t listEnd) {
    std::string text;
    // Each name becomes one "name <text> <flags>" line, and a final "listend <status>" line closes
    // the list.
    for (const auto& [name, flags] : names)
        text += "name " + name + " " + std::to_string(flags) + "\n";
    text += "listend " + std::to_string(listEnd) + "\n";
    WriteFile(dir_ / "engine.txt", text);
}

int FakeEngine::Calls(uint32_t function) const {
    const std::string prefix = "scan function=" + std::to_string(function) + " ";
    std::ifstream log(dir_ / "engine.log");
    int n = 0;
    for (std::string line; std::getline(log, line);)
        if (line.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

FakeEngine::Names NumberedNames(int count) {
    FakeEngine::Names names;
    names.reserve(std::size_t(count));
    char name[16];
    for (int i = 0; i < count; ++i) {
        // Zero-padded to five digits, so 7 gives "V00007".
        std::snprintf(name, sizeof name, "V%05d", i);
        names.emplace_back(name, 0);
    }
    return names;
}

} // namespace wd::test
