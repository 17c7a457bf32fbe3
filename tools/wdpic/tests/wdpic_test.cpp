// wdpic: its arguments, and whole passes through the product folder's engine shell, the
// stand-in scanning engine and the shipped tables.
#include <gtest/gtest.h>

#include <filesystem>

#include "pic_pass.h"
#include "test_env.h"

namespace wd::tools {
namespace {

namespace fs = std::filesystem;
using wd::test::FieldOf;
using wd::test::ReadFile;
using wd::test::ReadLines;
using wd::test::WriteFile;

// Each case gives the arguments, whether parsing must succeed and the answer bits it must yield;
// the bits pin the values accept 0, report 2, and restore with report-new 72.
TEST(WdpicArguments, Table) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        intptr_t answer;
    };
    // The empty list fails because no word is read, "0x12" passes as hex, 70000 is over 65535, and
    // a trailing "--db" lacks its value.
    const Case cases[] = {
        {{"--db", "A.DB", "--answer", "accept", "DIR"}, true, 0},
        {{"--db", "A.DB", "--answer", "restore,report-new", "DIR"}, true, 72},
        {{"--db", "A.DB", "--answer", "report", "--tables-value", "0x12", "DIR"}, true, 2},
        {{"--db", "A.DB", "--answer", "maybe", "DIR"}, false, 0},
        {{"--db", "A.DB", "--answer", "", "DIR"}, false, 0},
        {{"--answer", "accept", "DIR"}, false, 0},
        {{"--db", "A.DB", "DIR"}, false, 0},
        {{"--db", "A.DB", "--answer", "accept"}, false, 0},
        {{"--db", "A.DB", "--answer", "accept", "DIR", "OTHER"}, false, 0},
        {{"--db", "A.DB", "--answer", "accept", "--tables-value", "70000", "DIR"}, false, 0},
        {{"--db", "A.DB", "--answer", "accept", "--verdict", "maybe", "DIR"}, false, 0},
        {{"--db", "A.DB", "--answer", "accept", "--db"}, false, 0},
    };
    for (const Case& c : cases) {
        PicOptions options;
        std::string error;
        EXPECT_EQ(ParsePicArguments(c.args, &options, &error), c.ok) << c.args[3];
        if (c.ok) {
            EXPECT_EQ(options.answer, c.answer);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

// A linear congruential sequence started from seed gives the same bytes for the same size and
// seed; each byte is bits 16 to 23 of the state. The first two bytes become "MZ" when mz is true,
// otherwise "PL".
std::string Program(size_t size, uint32_t seed, bool mz) {
    std::string bytes(size, '\0');
    uint32_t x = seed;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345;
        c = static_cast<char>(x >> 16);
    }
    bytes[0] = mz ? 'M' : 'P';
    bytes[1] = mz ? 'Z' : 'L';
    return bytes;
}

struct PassOutput {
    // Stays -1 unless the program ran.
    int exit = -1;
    std::vector<std::string> lines;
    std::string err;

    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& l : lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
    // The line of a file's check.
    std::string Check(const std::string& name) const {
        // Returns the first check line whose name field matches, or an empty string when that file
        // was not checked.
        for (const std::string& l : lines)
            if (l.rfind("check ", 0) == 0 && FieldOf(l, "name") == name)
                return l;
        return {};
    }
};

class WdpicPass : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the tables, scan-mode passes cannot load them, so the whole fixture is skipped.
        if (!fs::exists(wd::test::StageDir() / "WDDRV1.OXN"))
            GTEST_SKIP() << "no shipped tables in the product folder";
        WriteFile(folder / "PROG.EXE", Program(5000, 1, true));
        WriteFile(folder / "DATA.BIN", Program(6000, 2, false));
        WriteFile(folder / "TINY.TXT", "tiny file");
        // The subfolder must never be checked: the first pass counts three questions, one per
        // regular file.
        fs::create_directory(folder / "SUB");
    }

    PassOutput Pass(const std::string& answer, const std::vector<std::string>& more = {}) {
        const fs::path out = scratch / "out", err = scratch / "err";
        // The staged wdpic runs as its own process with --db WDPIC.DB and the given answer; extra
        // options go before the folder, which is always last.
        std::vector<std::string> argv = {(wd::test::StageDir() / "wdpic").string(), "--db",
                                         "WDPIC.DB", "--answer", answer};
        argv.insert(argv.end(), more.begin(), more.end());
        argv.push_back(folder.path().string());
        PassOutput r;
        r.exit = wd::test::RunProgram(argv, out, err);
        r.lines = ReadLines(out);
        r.err = ReadFile(err);
        return r;
    }

    // Patches the first 32 bytes and appends 1,000: the change a virus in front makes.
    void Infect(const std::string& name) {
        std::string bytes = ReadFile(folder / name);
        // XOR with 0x33 changes every one of the first 32 bytes, since x ^ 0x33 never equals x;
        // the file must be at least 32 bytes long.
        for (size_t i = 0; i < 32; ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0x33);
        // The appended tail starts with "PL", as Program writes it.
        WriteFile(folder / name, bytes + Program(1000, 9, false));
    }

    wd::test::TempDir folder, scratch;
};

TEST_F(WdpicPass, CreatesKeepsAndRestores) {
    PassOutput first = Pass("accept");
    ASSERT_EQ(first.exit, 0) << first.err;
    // Three new files give three questions of kind 2 and three results of 0; WDPIC.DB itself is
    // not checked.
    EXPECT_EQ(first.Count("ask kind=2"), 3u);
    EXPECT_EQ(first.Count("check result=0"), 3u);
    ASSERT_TRUE(fs::exists(folder / "WDPIC.DB"));
    const std::string db = ReadFile(folder / "WDPIC.DB");

    // Nothing changed: no question, and the database is not written again.
    PassOutput second = Pass("accept");
    EXPECT_EQ(second.exit, 0) << second.err;
    EXPECT_EQ(second.Count("ask "), 0u);
    EXPECT_EQ(ReadFile(folder / "WDPIC.DB"), db);

    const std::string prog = ReadFile(folder / "PROG.EXE");
    const std::string data = ReadFile(folder / "DATA.BIN");
    Infect("PROG.EXE");
    Infect("DATA.BIN");
    const std::string infectedProg = ReadFile(folder / "PROG.EXE");

    // Reported: result 3, kind 8, and neither the files nor their records change.
    PassOutput reported = Pass("report");
    // A reported change gives result 3, which ExitOf maps to exit 1.
    EXPECT_EQ(reported.exit, 1) << reported.err;
    EXPECT_EQ(FieldOf(reported.Check("PROG.EXE"), "result"), "3");
    EXPECT_EQ(FieldOf(reported.Check("PROG.EXE"), "kind"), "8");
    EXPECT_EQ(FieldOf(reported.Check("DATA.BIN"), "kind"), "8");
    EXPECT_EQ(ReadFile(folder / "PROG.EXE"), infectedProg);
    EXPECT_EQ(ReadFile(folder / "WDPIC.DB"), db);

    // Restored: both files as they were.
    PassOutput restored = Pass("restore");
    EXPECT_EQ(restored.exit, 0) << restored.err;
    // One question of kind 8 per infected file, answered with restore.
    EXPECT_EQ(restored.Count("ask kind=8"), 2u);
    EXPECT_EQ(ReadFile(folder / "PROG.EXE"), prog);
    EXPECT_EQ(ReadFile(folder / "DATA.BIN"), data);
    PassOutput after = Pass("accept");
    // No question after the restore: both files match their records again.
    EXPECT_EQ(after.Count("ask "), 0u);
}

// An executable changed in its header beyond the first 32 bytes is no restore: putting
// those back would not give the recorded file. A restore that cannot be carried out is
// named in the output.
TEST_F(WdpicPass, RestoresOnlyWhatComesBackWhole) {
    ASSERT_EQ(Pass("accept").exit, 0);
    std::string prog = ReadFile(folder / "PROG.EXE");
    // Byte 100 lies outside the 32 bytes Infect patches, so the record cannot bring back the whole
    // file.
    prog[100] = static_cast<char>(prog[100] ^ 1);
    WriteFile(folder / "PROG.EXE", prog);
    Infect("PROG.EXE");
    const std::string changed = ReadFile(folder / "PROG.EXE");
    PassOutput pass = Pass("restore");
    // The question kind is 4 here, not 8, and the file stays as it was.
    EXPECT_EQ(pass.Count("ask kind=4"), 1u);
    EXPECT_EQ(pass.Count("ask kind=8"), 0u);
    EXPECT_EQ(ReadFile(folder / "PROG.EXE"), changed);

    const std::string data = ReadFile(folder / "DATA.BIN");
    Infect("DATA.BIN");
    const std::string infected = ReadFile(folder / "DATA.BIN");
    // With write permission gone, the restore itself fails: result 1 with kind 8 prints the
    // restore-failed line and gives exit 2.
    fs::permissions(folder / "DATA.BIN",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    PassOutput readOnly = Pass("restore");
    EXPECT_EQ(readOnly.exit, 2);
    EXPECT_EQ(FieldOf(readOnly.Check("DATA.BIN"), "result"), "1");
    EXPECT_EQ(FieldOf(readOnly.Check("DATA.BIN"), "kind"), "8");
    EXPECT_EQ(readOnly.Count("restore failed name=DATA.BIN"), 1u);
    EXPECT_EQ(ReadFile(folder / "DATA.BIN"), infected);
}

// On the host "\" is a character of a name: "a\b" is a file of its own beside "b", and
// the database of both stays in their folder.
TEST_F(WdpicPass, BackslashIsACharacterOfAFileName) {
    const std::string b = Program(5000, 3, false);
    WriteFile(folder / "a\\b", "a\\b!!");
    WriteFile(folder / "b", b);
    WriteFile(folder / "zz", "zz, a file long enough to count");
    WriteFile(folder / "zz\\q", "zz\\q, a file long enough to count");
    PassOutput first = Pass("restore");
    ASSERT_EQ(first.exit, 0) << first.err;
    // Seven questions: the three files from SetUp and the four made here, each name checked as a
    // file of its own.
    EXPECT_EQ(first.Count("ask kind=2"), 7u);
    EXPECT_TRUE(fs::exists(folder / "WDPIC.DB"));
    EXPECT_FALSE(fs::exists(folder / "zz\\WDPIC.DB"));
    EXPECT_FALSE(fs::exists(folder / "a\\WDPIC.DB"));
    PassOutput second = Pass("restore");
    EXPECT_EQ(second.exit, 0) << second.err;
    EXPECT_EQ(second.Count("ask "), 0u);
    // The restore answer leaves "b" as written, since it never changed.
    EXPECT_EQ(ReadFile(folder / "b"), b);
}

TEST_F(WdpicPass, HostVerdictsAndFailures) {
    ASSERT_EQ(Pass("accept").exit, 0);
    Infect("DATA.BIN");
    // A virus found: result 2, and the record stays as it was.
    PassOutput virus = Pass("accept", {"--verdict", "virus"});
    // A virus verdict from the host gives result 2, which ExitOf maps to exit 1.
    EXPECT_EQ(virus.exit, 1);
    EXPECT_EQ(FieldOf(virus.Check("DATA.BIN"), "result"), "2");
    // A scan that fails: result 1.
    PassOutput failed = Pass("accept", {"--verdict", "fail"});
    // A failing host scan gives result 1 and exit 2.
    EXPECT_EQ(failed.exit, 2);
    EXPECT_EQ(FieldOf(failed.Check("DATA.BIN"), "result"), "1");
    // Clean: stored, and asked no more.
    EXPECT_EQ(Pass("accept", {"--verdict", "clean"}).exit, 0);
    PassOutput again = Pass("accept", {"--verdict", "clean"});
    EXPECT_EQ(again.exit, 0);
    EXPECT_EQ(again.Count("ask "), 0u);
}

} // namespace
} // namespace wd::tools
