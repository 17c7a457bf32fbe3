// wdcfg as users and tests run it; the fresh file is compared with an encoder written
// independently from the record's layout table (fresh_config.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>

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

Outcome Wdcfg(const std::string& args) {
    const std::string command = Tool().string() + " " + args + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    Outcome r{-1, {}};
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        r.out += buf;
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(Wdcfg, WriteFreshMatchesTheIndependentEncoderByteForByte) {
    wd::test::TempDir dir;
    const fs::path ours = dir / "WARDMERE.Cfg";
    const fs::path theirs = dir / "expected.cfg";
    ASSERT_EQ(Wdcfg("write-fresh " + ours.string()).exitCode, 0);
    const std::string script = (wd::test::SourceDir() / "console/tests/fresh_config.py").string();
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + theirs.string()).c_str()), 0);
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
    ASSERT_EQ(Wdcfg("write-fresh " + file.string()).exitCode, 0);
    EXPECT_EQ(Wdcfg("verify " + file.string()).out, "valid\n");
    const Outcome dump = Wdcfg("dump " + file.string());
    EXPECT_EQ(dump.exitCode, 0);
    for (const char* line : {"HeaderWord=1\n", "Password=none\n", "SwiftsumFile=WD.WDN\n",
                             "BackupFolder=C:\\VIRUSES\n", "SoundAlarm=1\n",
                             "ScanExtensions=EXE,COM,XL?,DO?\n", "RtExtensions=\n"})
        EXPECT_NE(dump.out.find(line), std::string::npos) << line;

    std::string bytes = wd::test::ReadFile(file);
    bytes[77] ^= 1;
    wd::test::WriteFile(dir / "bad.cfg", bytes);
    EXPECT_EQ(Wdcfg("verify " + (dir / "bad.cfg").string()).exitCode, 1);
    EXPECT_EQ(Wdcfg("dump " + (dir / "missing.cfg").string()).exitCode, 1);
    EXPECT_EQ(Wdcfg("frobnicate " + file.string()).exitCode, 2);
}

} // namespace
