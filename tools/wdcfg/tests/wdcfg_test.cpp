// wdcfg as users and tests run it; the fresh file is compared with an encoder written
// independently from the record's layout table (fresh_config.py).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "test_env.h"

namespace {

namespace fs = std::filesystem;

fs::path Tool() {
    return wd::test::StageDir() / "wdcfg";
}

struct Outcome {
    int exitCode;
    std::string out;
};

Outcome Wdcfg(const std::string& command, const fs::path& file) {
    wd::test::TempDir dir;
    Outcome r;
    r.exitCode = wd::test::RunProgram({Tool().string(), command, file.string()}, dir / "out");
    r.out = wd::test::ReadFile(dir / "out");
    return r;
}

TEST(Wdcfg, WriteFreshMatchesTheIndependentEncoderByteForByte) {
    wd::test::TempDir dir;
    const fs::path ours = dir / "WARDMERE.Cfg";
    const fs::path theirs = dir / "expected.cfg";
    ASSERT_EQ(Wdcfg("write-fresh", ours).exitCode, 0);
    const std::string script = (wd::test::SourceDir() / "console/tests/fresh_config.py").string();
    ASSERT_EQ(wd::test::RunProgram({"/usr/bin/python3", script, theirs.string()},
                                   {.outFile = {}, .errFile = {}}),
              0);
    const std::string expected = wd::test::ReadFile(theirs);
    ASSERT_EQ(expected.size(), 2444u);
    EXPECT_EQ(wd::test::ReadFile(ours), expected);
    struct stat st {};
    ASSERT_EQ(stat(ours.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Wdcfg, VerifyAndDump) {
    wd::test::TempDir dir;
    const fs::path file = dir / "WARDMERE.Cfg";
    ASSERT_EQ(Wdcfg("write-fresh", file).exitCode, 0);
    EXPECT_EQ(Wdcfg("verify", file).out, "valid\n");
    const Outcome dump = Wdcfg("dump", file);
    EXPECT_EQ(dump.exitCode, 0);
    for (const char* line : {"HeaderWord=1\n", "Password=none\n", "SwiftsumFile=WD.WDN\n",
                             "BackupFolder=C:\\VIRUSES\n", "SoundAlarm=1\n",
                             "ScanExtensions=EXE,COM,XL?,DO?\n", "RtExtensions=\n"})
        EXPECT_NE(dump.out.find(line), std::string::npos) << line;

    std::string bytes = wd::test::ReadFile(file);
    bytes[77] ^= 1;
    wd::test::WriteFile(dir / "bad.cfg", bytes);
    EXPECT_EQ(Wdcfg("verify", dir / "bad.cfg").exitCode, 1);
    EXPECT_EQ(Wdcfg("dump", dir / "missing.cfg").exitCode, 1);
    EXPECT_EQ(Wdcfg("frobnicate", file).exitCode, 2);
}

} // namespace
