// The test viruses of the shipped tables, end to end: wdinfect puts each into its clean
// program; a scan finds it, a cleaning gives back a file equal to the clean program (or
// says it cannot), and a second scan finds nothing. Through wdscan and through
// TESSARON.DLL of the product folder, both on the stand-in engine and the shipped tables.
#include "test_viruses.h"

#include "wd/engine/records.h"
#include "wd/platform/module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "staged_engine.h"
#include "test_env.h"

namespace wd::tables::testviruses {
namespace {

namespace fs = std::filesystem;
using namespace wd::engine;

struct Output {
    int exit = -1;
    std::string out;
};

Output Spawn(const std::vector<std::string>& args) {
    wd::test::TempDir dir;
    Output r;
    r.exit = wd::test::RunProgram(args, dir / "out");
    r.out = wd::test::ReadFile(dir / "out");
    return r;
}

// A field of wdscan's line for the scan function (key=value, the name quoted).
std::string Field(const std::string& out, uint32_t function, const std::string& key) {
    std::istringstream lines(out);
    std::string line;
    const std::string head = "function=" + std::to_string(function) + " ";
    while (std::getline(lines, line))
        if (line.rfind(head, 0) == 0)
            return wd::test::FieldOf(line, key);
    return "";
}

std::string Hex(uint32_t v) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

class TestViruses : public ::testing::Test {
protected:
    void SetUp() override {
        const char* infect = std::getenv("WD_INFECT");
        if (!infect || !fs::exists(wd::test::StageDir() / "wdscan") ||
            !fs::exists(wd::test::StageDir() / "TESSARON.DLL"))
            GTEST_SKIP() << "wdinfect, wdscan or TESSARON.DLL is not built";
        Output made = Spawn({infect, std::getenv("WD_TEST_PROGRAM_DIR"), dir.path().string()});
        ASSERT_EQ(made.exit, 0) << made.out;
    }

    Output Wdscan(const std::string& command, const fs::path& file) {
        return Spawn({(wd::test::StageDir() / "wdscan").string(), command, file.string()});
    }

    wd::test::TempDir dir;
};

TEST_F(TestViruses, ThroughWdscan) {
    for (const TestVirus& v : All()) {
        const fs::path file = dir / v.fileName;
        Output scan = Wdscan("scan", file);
        EXPECT_EQ(Field(scan.out, SF_SCAN_FILE, "status"), Hex(v.scanStatus)) << scan.out;
        EXPECT_EQ(Field(scan.out, SF_SCAN_FILE, "name"), v.name) << scan.out;
        EXPECT_EQ(scan.exit, 1) << v.fileName;

        const std::string infected = wd::test::ReadFile(file);
        Output clean = Wdscan("clean", file);
        EXPECT_EQ(Field(clean.out, SF_CLEAN_FILE, "status"), Hex(v.cleanStatus)) << clean.out;
        const std::string after = wd::test::ReadFile(file);
        if (v.cleanStatus != 0) {
            EXPECT_TRUE(after == infected) << v.fileName << ": left as it was";
            continue;
        }
        EXPECT_TRUE(after == wd::test::ReadFile(dir / v.host))
            << v.fileName << ": not byte for byte the clean " << v.host;
        Output again = Wdscan("scan", file);
        EXPECT_EQ(Field(again.out, SF_SCAN_FILE, "status"), Hex(0)) << again.out;
        EXPECT_EQ(again.exit, 0) << v.fileName;
    }
}

// An appending virus found by its own marks: bytes added after its body stay with the
// program, which gets back everything it had.
TEST_F(TestViruses, BytesAfterAnAppendedBodyStay) {
    const std::string trailing(100, '\x5A');
    const fs::path file = dir / "APPENDED.COM";
    wd::test::WriteFile(file, wd::test::ReadFile(file) + trailing);
    Output clean = Wdscan("clean", file);
    EXPECT_EQ(Field(clean.out, SF_CLEAN_FILE, "status"), Hex(0)) << clean.out;
    EXPECT_TRUE(wd::test::ReadFile(file) == wd::test::ReadFile(dir / "CLEAN.COM") + trailing);
    EXPECT_EQ(Wdscan("scan", file).exit, 0);
}

// A cleaning writes only the file it scanned. An archive member is scanned with the type
// of its own name, GAME.COM.wdz as GAME.COM, but cleaned under the name it has; a name
// longer than the engine's 255 characters is refused rather than cut to another file's.
TEST_F(TestViruses, CleaningWritesOnlyTheFileItScanned) {
    const std::string infected = wd::test::ReadFile(dir / "APPENDED.COM");
    const fs::path member = dir / "WDUNZIP.TMP" / "GAME.COM.wdz";
    const fs::path beside = dir / "WDUNZIP.TMP" / "GAME.COM";
    wd::test::WriteFile(member, infected);
    wd::test::WriteFile(beside, infected);
    Output clean = Wdscan("clean", member);
    EXPECT_EQ(Field(clean.out, SF_CLEAN_FILE, "status"), Hex(0)) << clean.out;
    EXPECT_TRUE(wd::test::ReadFile(member) == wd::test::ReadFile(dir / "CLEAN.COM"));
    EXPECT_TRUE(wd::test::ReadFile(beside) == infected);

    fs::path folder = dir.path();
    while (folder.string().size() < 60)
        folder /= std::string(40, 'd');
    const std::string stem(255 - folder.string().size() - 1, 'N');
    const fs::path namesake = folder / stem;
    const fs::path longName = folder / (stem + std::string(45, 'x'));
    ASSERT_EQ(longName.string().size(), 300u);
    wd::test::WriteFile(namesake, infected);
    wd::test::WriteFile(longName, infected);
    for (const char* command : {"scan", "clean"}) {
        wd::test::TempDir out;
        const int exit = wd::test::RunProgram(
            {(wd::test::StageDir() / "wdscan").string(), command, longName.string()}, out / "out",
            out / "err");
        EXPECT_EQ(exit, 3) << command;
        EXPECT_NE(wd::test::ReadFile(out / "err").find("file name too long"), std::string::npos)
            << command;
        EXPECT_TRUE(wd::test::ReadFile(out / "out").empty()) << command;
    }
    EXPECT_TRUE(wd::test::ReadFile(namesake) == infected);
    EXPECT_TRUE(wd::test::ReadFile(longName) == infected);
}

// Tables commonly give one virus several patterns. With a set that wdtables builds from
// the shipped source and a second WD-Test-Saved-Bytes record that matches the clean
// program, the repair takes out the body, the rescan still names the virus, and the
// cleaning fails with the program as it was.
TEST_F(TestViruses, ARecordOfTheSameNameKeepsTheVirus) {
    const char* key = std::getenv("WD_TABLES_KEY");
    if (!key || !fs::exists(key))
        GTEST_SKIP() << "the build has no private key to sign a table set with";
    const std::string host = wd::test::ReadFile(dir / "CLEAN.COM");
    const std::string text = "Clean test program of the WD tables.";
    ASSERT_NE(host.find(text), std::string::npos);
    std::string source = wd::test::ReadFile(std::getenv("WD_TABLES_SOURCE"));
    source += "\nsignature WD-Test-Saved-Bytes\nflags 0x00000001\npattern";
    for (unsigned char c : text.substr(0, 24)) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", c);
        source += byte;
    }
    wd::test::WriteFile(dir / "set.tbl", source + "\n");
    const fs::path tables = dir / "tables";
    const Output built = Spawn({std::getenv("WD_TABLES_TOOL"), "build", (dir / "set.tbl").string(),
                                tables.string(), "--key", key, "-I", std::getenv("WD_MODULE_DIR"),
                                "-I", std::getenv("WD_SAMPLE_DIR")});
    ASSERT_EQ(built.exit, 0) << built.out;

    auto wdscan = [&](const std::string& command, const fs::path& file) {
        return Spawn({(wd::test::StageDir() / "wdscan").string(), "--tables", tables.string(),
                      command, file.string()});
    };
    const fs::path file = dir / "SAVEDBYT.COM";
    const std::string infected = wd::test::ReadFile(file);
    ASSERT_EQ(Field(wdscan("scan", file).out, SF_SCAN_FILE, "name"), "WD-Test-Saved-Bytes");
    const Output clean = wdscan("clean", file);
    EXPECT_EQ(Field(clean.out, SF_CLEAN_FILE, "status"), Hex(status::kFailed)) << clean.out;
    EXPECT_NE(clean.exit, 0);
    EXPECT_TRUE(wd::test::ReadFile(file) == infected);
    EXPECT_EQ(Field(wdscan("scan", file).out, SF_SCAN_FILE, "name"), "WD-Test-Saved-Bytes");
}

// The anti-virus test file, put together at run time.
TEST_F(TestViruses, EicarThroughWdscan) {
    Output scan = Wdscan("scan", dir / "EICAR.COM");
    EXPECT_EQ(Field(scan.out, SF_SCAN_FILE, "status"), Hex(found::kVirus)) << scan.out;
    EXPECT_EQ(Field(scan.out, SF_SCAN_FILE, "name"), "EICAR-Test-File") << scan.out;
    EXPECT_EQ(scan.exit, 1);
    EXPECT_EQ(EicarTestFile().size(), 68u);
}

TEST_F(TestViruses, ThroughTheLibrary) {
    const wd::test::StagedEngine engine(wd::test::StageDir());
    ASSERT_TRUE(engine.loaded()) << platform::LastLoadError();
    ASSERT_EQ(engine.Call(SF_INIT).status, status::kClean);
    for (const TestVirus& v : All()) {
        const std::string file = (dir / v.fileName).string();
        auto found = engine.Call(SF_SCAN_FILE, file);
        EXPECT_EQ(found.status, v.scanStatus) << v.fileName;
        EXPECT_EQ(found.name, v.name) << v.fileName;
        EXPECT_EQ(engine.Call(SF_CLEAN_FILE, file).status, v.cleanStatus) << v.fileName;
        if (v.cleanStatus != 0)
            continue;
        EXPECT_TRUE(wd::test::ReadFile(file) == wd::test::ReadFile(dir / v.host)) << v.fileName;
        EXPECT_EQ(engine.Call(SF_SCAN_FILE, file).status, status::kClean) << v.fileName;
    }
    EXPECT_EQ(engine.Call(SF_SCAN_FILE, (dir / "EICAR.COM").string()).status, found::kVirus);
    EXPECT_EQ(engine.Call(SF_TERMINATE).status, status::kClean);
}

} // namespace
} // namespace wd::tables::testviruses
