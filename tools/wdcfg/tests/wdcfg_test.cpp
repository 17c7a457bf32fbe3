// wdcfg as users and tests run it; the fresh file is compared with an encoder written
// independently from the record's layout table (fresh_config.py).
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <sys/stat.h>

#include "not_a_file.h"
#include "test_env.h"
#include "wd/console/config_file.h"
#include "wd/console/config_record.h"

namespace {

namespace fs = std::filesystem;
using namespace wd::console;

// The tool is taken from the staging folder, not from PATH.
fs::path Tool() {
    return wd::test::StageDir() / "wdcfg";
}

struct Outcome {
    int exitCode;
    std::string out;
};

// Runs the tool with a 10-second limit and stdout captured in its own temporary folder, then
// returns the exit code and that output; stderr is not captured.
Outcome Wdcfg(const std::string& command, const fs::path& file) {
    wd::test::TempDir dir;
    Outcome r;
    r.exitCode = wd::test::RunProgram({Tool().string(), command, file.string()},
                                      {.outFile = dir / "out", .timeLimitSeconds = 10});
    r.out = wd::test::ReadFile(dir / "out");
    return r;
}

TEST(Wdcfg, WriteFreshMatchesTheIndependentEncoderByteForByte) {
    wd::test::TempDir dir;
    const fs::path ours = dir / "WARDMERE.Cfg";
    const fs::path theirs = dir / "expected.cfg";
    // The two files come from separate encoders: our tool and the Python script.
    ASSERT_EQ(Wdcfg("write-fresh", ours).exitCode, 0);
    const std::string script = (wd::test::SourceDir() / "console/tests/fresh_config.py").string();
    ASSERT_EQ(wd::test::RunProgram({"/usr/bin/python3", script, theirs.string()},
                                   {.outFile = {}, .errFile = {}}),
              0);
    const std::string expected = wd::test::ReadFile(theirs);
    // The size is pinned, so a script that writes nothing cannot make an empty comparison pass.
    ASSERT_EQ(expected.size(), 2444u);
    EXPECT_EQ(wd::test::ReadFile(ours), expected);
    struct stat st {};
    ASSERT_EQ(stat(ours.c_str(), &st), 0);
    // Only the permission bits are compared: the new file must be owner read/write only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Wdcfg, VerifyAndDump) {
    wd::test::TempDir dir;
    const fs::path file = dir / "WARDMERE.Cfg";
    ASSERT_EQ(Wdcfg("write-fresh", file).exitCode, 0);
    EXPECT_EQ(Wdcfg("verify", file).out, "valid\n");
    const Outcome dump = Wdcfg("dump", file);
    EXPECT_EQ(dump.exitCode, 0);
    // Lines are searched anywhere in the output, so their order does not matter. Each carries its
    // newline, so a longer value such as "SoundAlarm=10" would not match.
    for (const char* line : {"HeaderWord=1\n", "Password=none\n", "SwiftsumFile=WD.WDN\n",
                             "BackupFolder=C:\\VIRUSES\n", "SoundAlarm=1\n",
                             "ScanExtensions=EXE,COM,XL?,DO?\n", "RtExtensions=\n"})
        EXPECT_NE(dump.out.find(line), std::string::npos) << line;

    std::string bytes = wd::test::ReadFile(file);
    // Flipping one bit of a byte inside the record must make the check fail, so verify exits 1.
    bytes[77] ^= 1;
    wd::test::WriteFile(dir / "bad.cfg", bytes);
    EXPECT_EQ(Wdcfg("verify", dir / "bad.cfg").exitCode, 1);
    // A missing file exits 1 like a damaged one, and an unknown command exits 2 through Usage.
    EXPECT_EQ(Wdcfg("dump", dir / "missing.cfg").exitCode, 1);
    EXPECT_EQ(Wdcfg("frobnicate", file).exitCode, 2);
}

TEST(Wdcfg, WhatIsNotAFileIsRefusedAtOnceAndLeftAlone) {
    for (const auto kind : wd::test::kNotAFile) {
        SCOPED_TRACE(wd::test::NameOf(kind));
        wd::test::TempDir dir;
        const fs::path file = dir / "WARDMERE.Cfg";
        wd::test::PutNotAFile(kind, file);
        // The one-second bound requires verify to refuse each kind without waiting on it, and
        // StillNotAFile then requires that it left the object untouched.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Wdcfg("verify", file).exitCode, 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_TRUE(wd::test::StillNotAFile(kind, file));
    }
}

TEST(Wdcfg, DumpEscapesWhatCouldBreakALineOrReachTheTerminal) {
    wd::test::TempDir dir;
    const fs::path file = dir / "WARDMERE.Cfg";
    TConfigRecord record = FreshConfig();
    // The value holds CR LF, a fake setting line, an escape sequence and a percent sign.
    SetFieldText(record.CustomMessage, "Hi\r\nPasswordRequired=0\x1B[2J 100%");
    ASSERT_TRUE(WriteConfigFile(file.string(), record));
    const std::string out = Wdcfg("dump", file).out;
    // The expected escapes are CR to %0D, LF to %0A, ESC to %1B and % to %25, while other
    // printable characters stay as they are.
    EXPECT_NE(out.find("\nCustomMessage=Hi%0D%0APasswordRequired=0%1B[2J 100%25\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find('\x1B'), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    int passwordLines = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        passwordLines += line.rfind("PasswordRequired=", 0) == 0;
    EXPECT_EQ(passwordLines, 1);
}

} // namespace
