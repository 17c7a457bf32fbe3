// The wdscan program in the product folder: wrong arguments, and loading the engine
// shell library beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "scan_commands.h"
#include "test_env.h"

namespace wd::tools {
namespace {

namespace fs = std::filesystem;

struct Result {
    int exit = -1;
    std::string out, err;
};

// Runs wdscan from the stage, or from the given folder, and captures stdout and stderr through
// files in a temporary directory.
Result RunWdscan(const std::vector<std::string>& args, fs::path folder = {}) {
    wd::test::TempDir dir;
    if (folder.empty())
        folder = wd::test::StageDir();
    std::vector<std::string> all = {(folder / "wdscan").string()};
    all.insert(all.end(), args.begin(), args.end());
    const fs::path out = dir / "out", err = dir / "err";
    Result r;
    r.exit = wd::test::RunProgram(all, out, err);
    r.out = wd::test::ReadFile(out);
    r.err = wd::test::ReadFile(err);
    return r;
}

// A parse error prints the reason and the usage on the error stream, nothing on stdout, and exits
// with kExitUsage.
TEST(WdscanProgram, WrongArgumentsShowTheUsage) {
    Result r = RunWdscan({"scan"});
    EXPECT_EQ(r.exit, kExitUsage);
    EXPECT_NE(r.err.find("scan needs a file"), std::string::npos);
    EXPECT_NE(r.err.find("usage: wdscan"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
}

TEST(WdscanProgram, LoadsTheLibraryBesideIt) {
    // Without the library file the load fails, which also exits with kExitUsage.
    bool present = fs::exists(wd::test::StageDir() / "TESSARON.DLL");
    Result r = RunWdscan({"init"});
    if (!present) {
        EXPECT_EQ(r.exit, kExitUsage);
        EXPECT_NE(r.err.find("Error while loading"), std::string::npos) << r.err;
        return;
    }
    // With the library and its tables in place, function 0 and function 1 each give a line.
    EXPECT_EQ(r.out.rfind("function=0 status=0x", 0), 0u) << r.out << r.err;
    // A failed function 0 ends the run without function 1, so its line is expected only on a clean
    // exit.
    if (r.exit == kExitClean) {
        EXPECT_NE(r.out.find("\nfunction=1 "), std::string::npos) << r.out;
    }
}

// "macros FILE" through the library and shipped tables of the product folder: a document's
// macros are counted and, without a known virus, left where they are.
TEST(WdscanProgram, MacrosCountsADocumentsMacros) {
    const fs::path fixtures = wd::test::FixturesDir();
    if (!fs::exists(wd::test::StageDir() / "TESSARON.DLL"))
        GTEST_SKIP() << "TESSARON.DLL is not built";
    if (fixtures.empty() || !fs::is_directory(fixtures / "office"))
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";
    const struct {
        const char* file;
        const char* macros;
        const char* status;
    } cases[] = {
        {"SimpleMacro.doc", "1", "0x04000000"},
        // A workbook counts only the modules that a module pass took out.
        {"SimpleMacro.xls", "0", "0x00000000"},
        {"harmless-clean.doc", "0", "0x00000000"},
    };
    wd::test::TempDir dir;
    // Each fixture is scanned as a copy, and the byte comparison afterwards shows the command left
    // the file unchanged.
    for (const auto& c : cases) {
        const std::string bytes = wd::test::ReadFile(fixtures / "office" / c.file);
        const fs::path copy = dir / c.file;
        wd::test::WriteFile(copy, bytes);
        Result r = RunWdscan({"macros", copy.string()});
        std::string line;
        // Stops at the first function 13 line. If there is none, line does not hold one, so the
        // field checks below fail.
        for (std::istringstream lines(r.out); std::getline(lines, line);)
            if (line.rfind("function=13 ", 0) == 0)
                break;
        EXPECT_EQ(wd::test::FieldOf(line, "macro_entries"), c.macros) << c.file << "\n" << r.out;
        EXPECT_EQ(wd::test::FieldOf(line, "status"), c.status) << c.file << "\n" << r.out;
        EXPECT_EQ(wd::test::ReadFile(copy), bytes) << c.file;
    }
}

// A product folder of its own: wdscan and the platform layer from the stage, and the
// console's test stand-in of the engine shell as TESSARON.DLL.
class WdscanWithStandIn : public ::testing::Test {
protected:
    // Returns false, so the test skips, when the variable is unset or names no file. Otherwise it
    // copies wdscan and the platform library beside the library it names, makes wdscan
    // owner-executable and points the two variables at files in dir.
    bool MakeProduct(const char* variant) {
        const char* dll = std::getenv(variant);
        if (dll == nullptr || !fs::exists(dll))
            return false;
        for (const char* name : {"wdscan", "libwdplat.so"})
            fs::copy_file(wd::test::StageDir() / name, dir / name);
        fs::copy_file(dll, dir / "TESSARON.DLL");
        fs::permissions(dir / "wdscan", fs::perms::owner_all);
        // The child inherits these variables. TearDown removes them so later tests do not see
        // them.
        setenv("WD_FAKE_TESSARON", (dir / "fixture.txt").c_str(), 1);
        setenv("WD_FAKE_TESSARON_LOG", (dir / "calls.log").c_str(), 1);
        return true;
    }
    void TearDown() override {
        unsetenv("WD_FAKE_TESSARON");
        unsetenv("WD_FAKE_TESSARON_LOG");
    }
    wd::test::TempDir dir;
};

TEST_F(WdscanWithStandIn, ListsWhatTheLibraryAnswers) {
    if (!MakeProduct("WD_FAKE_TESSARON_DLL"))
        GTEST_SKIP() << "the test stand-in of TESSARON.DLL is not built";
    // The script sets function 0's status, the version string, and the names with flags that the
    // list walk returns.
    wd::test::WriteFile(dir / "fixture.txt",
                        "init 0\nversion 19990412\nname Alpha 1\nname Beta 2\n");
    Result r = RunWdscan({"list"}, dir.path());
    EXPECT_EQ(r.exit, kExitClean) << r.err;
    EXPECT_EQ(r.out,
              "function=0 status=0x00000000 error=0 name=\"\" flags=0x00000000 handle=0 "
              "version=\"19990412\"\n"
              "function=6 status=0x00000000 error=0 name=\"Alpha\" flags=0x00000001 handle=0\n"
              "function=7 status=0x00000000 error=0 name=\"Beta\" flags=0x00000002 handle=0\n"
              "function=7 status=0x00000040 error=0 name=\"\" flags=0x00000000 handle=0\n"
              "function=1 status=0x00000000 error=0 name=\"\" flags=0x00000000 handle=0\n");
    std::string calls = wd::test::ReadFile(dir / "calls.log");
    // The call log shows the tables taken from the product folder and the marker of both the block
    // and the request.
    EXPECT_NE(calls.find("table1=" + (dir / "WDDRV1.OXN").string()), std::string::npos) << calls;
    EXPECT_NE(calls.find("marker=12345678,12345678"), std::string::npos) << calls;
}

TEST_F(WdscanWithStandIn, FailedTablesEndTheRun) {
    if (!MakeProduct("WD_FAKE_TESSARON_DLL"))
        GTEST_SKIP() << "the test stand-in of TESSARON.DLL is not built";
    wd::test::WriteFile(dir / "fixture.txt", "init 34\n");
    // --tables overrides the folder. Init status 34 stops the run before the file scan.
    Result r = RunWdscan({"--tables", "/elsewhere", "scan", "/x.com"}, dir.path());
    EXPECT_EQ(r.exit, kExitFailed);
    EXPECT_EQ(r.out.rfind("function=0 status=0x00000022 ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("function=2"), std::string::npos);
    EXPECT_NE(wd::test::ReadFile(dir / "calls.log").find("table3=/elsewhere/WDDRV3.OXN"),
              std::string::npos);
}

// A library that loads but lacks an export is reported as a DLL error, exits with kExitUsage and
// prints nothing on stdout.
TEST_F(WdscanWithStandIn, AMissingExportIsADllError) {
    if (!MakeProduct("WD_FAKE_TESSARON_NO_PIC_DLL"))
        GTEST_SKIP() << "the test stand-in of TESSARON.DLL is not built";
    Result r = RunWdscan({"init"}, dir.path());
    EXPECT_EQ(r.exit, kExitUsage);
    EXPECT_NE(r.err.find("DLL error"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

} // namespace
} // namespace wd::tools
