// The signature trailer of update programs: what verifies, what is refused, the
// build-time bound against the program being replaced, and the mark of installed builds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "test_env.h"
#include "wd/common/update_mark.h"
#include "wd/common/update_trailer.h"
#include "wd/tables/table_signature.h"

namespace {

using namespace wd::common;
namespace fs = std::filesystem;

// Checks the signature trailer appended to update programs and the mark file that records
// installed builds. SignUpdateProgram appends a trailer holding version, build time, program
// length and signature. VerifyUpdateProgram, ReadUpdateFile and CheckUpdateFor then judge a file
// by its trailer, its size bound and the signed program it would replace. RaiseUpdateMark,
// ReadUpdateMark and CheckAgainstMark write, read and apply per-program build times, and
// CheckAgainstMark runs on the result of an earlier check. All tests share the key pairs from
// TestKeys.
struct Keys {
    // GenerateKeyPair's result is dereferenced without a check; the other pair signs files the
    // publisher's key must not accept.
    wd::tables::KeyPair publisher = *wd::tables::GenerateKeyPair();
    wd::tables::KeyPair other = *wd::tables::GenerateKeyPair();
};

// A function-local static, so key generation runs once, on first use, and every test shares the
// same two pairs.
const Keys& TestKeys() {
    static const Keys keys;
    return keys;
}

constexpr int64_t kBuildTime = 1583539200; // 2020-03-07

// Bytes follow i*7+3 cut to 8 bits, so the content varies yet repeats from run to run: byte 40 is
// 283 mod 256 = 27.
std::vector<uint8_t> Program(size_t size = 3000) {
    std::vector<uint8_t> p(size);
    for (size_t i = 0; i < size; ++i)
        p[i] = static_cast<uint8_t>(i * 7 + 3);
    return p;
}

std::vector<uint8_t> Signed(const std::vector<uint8_t>& program, int64_t time = kBuildTime,
                            const std::string& pem = TestKeys().publisher.privatePem) {
    // Dereferenced without a check, so this helper is used only with inputs that can be signed.
    return *SignUpdateProgram(program, time, pem);
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(UpdateTrailer, SignedProgramVerifiesWithItsFields) {
    const auto program = Program();
    const auto file = Signed(program);
    // The signed file is the unchanged program followed by a trailer of fixed size.
    ASSERT_EQ(file.size(), program.size() + kUpdateTrailerSize);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), file.begin()));
    const TrailerCheck check = VerifyUpdateProgram(file, TestKeys().publisher.publicKey);
    EXPECT_EQ(check.status, TrailerStatus::Valid);
    EXPECT_EQ(check.trailer.version, kUpdateTrailerVersion);
    EXPECT_EQ(check.trailer.buildTime, kBuildTime);
    EXPECT_EQ(check.trailer.length, program.size());
    // An empty program is still a program the publisher may sign.
    EXPECT_TRUE(VerifyUpdateProgram(Signed({}), TestKeys().publisher.publicKey).Ok());
}

TEST(UpdateTrailer, DamagedOrForeignFilesAreRefused) {
    const auto program = Program();
    const auto good = Signed(program);
    // Offset where the trailer starts. Going by their names, the cases reach its fields from here:
    // +1 the version, +4 the build time, +12 the length, +20 onward the signature.
    const size_t trailer = program.size();
    auto flipped = [&](size_t at) {
        auto f = good;
        // Toggling the lowest bit changes the byte whatever its value.
        f[at] ^= 0x01;
        return f;
    };
    auto cut = [&](size_t keep) { return std::vector<uint8_t>(good.begin(), good.begin() + keep); };
    auto withLength = [&](uint8_t low) {
        auto f = good;
        // Overwrites one byte of the length field; with program.size() - 1 the byte becomes 2999
        // mod 256 = 183, which differs from 3000 mod 256 = 184.
        f[trailer + 12] = low;
        return f;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        TrailerStatus expected;
    };
    const Case cases[] = {
        {"byte flipped in the program", flipped(1234), TrailerStatus::BadSignature},
        {"byte flipped in the first byte", flipped(0), TrailerStatus::BadSignature},
        {"byte flipped in the build time", flipped(trailer + 4), TrailerStatus::BadSignature},
        {"byte flipped in the signature", flipped(trailer + 20 + 17), TrailerStatus::BadSignature},
        {"byte flipped in the mark", flipped(good.size() - 1), TrailerStatus::NoTrailer},
        {"no trailer", program, TrailerStatus::NoTrailer},
        {"empty file", {}, TrailerStatus::NoTrailer},
        {"shorter than a trailer", cut(kUpdateTrailerSize - 1), TrailerStatus::NoTrailer},
        {"truncated by one byte", cut(good.size() - 1), TrailerStatus::NoTrailer},
        {"program cut in front of an intact trailer",
         [&] {
             auto f = good;
             // Dropping the first ten bytes keeps the trailer whole, but its length no longer
             // matches what stands before it, so the status is WrongLength rather than NoTrailer.
             f.erase(f.begin(), f.begin() + 10);
             return f;
         }(),
         TrailerStatus::WrongLength},
        {"length field lies", withLength(uint8_t(program.size() - 1)), TrailerStatus::WrongLength},
        {"unknown version", flipped(trailer + 1), TrailerStatus::UnknownVersion},
        {"signed with another key", Signed(program, kBuildTime, TestKeys().other.privatePem),
         TrailerStatus::BadSignature},
        {"bytes appended after the trailer",
         [&] {
             auto f = good;
             // One extra byte moves the trailer off the file's end, and the check finds none
             // there.
             f.push_back(0);
             return f;
         }(),
         TrailerStatus::NoTrailer},
    };
    for (const Case& c : cases) {
        const TrailerCheck check = VerifyUpdateProgram(c.file, TestKeys().publisher.publicKey);
        EXPECT_EQ(check.status, c.expected) << c.name;
        // Every refusal must also read as not Ok, whatever its status.
        EXPECT_FALSE(check.Ok()) << c.name;
    }
}

TEST(UpdateTrailer, SigningRefusesWhatCannotBeSigned) {
    // A text that is no key, and an empty key, both give no signed file.
    EXPECT_FALSE(SignUpdateProgram(Program(10), kBuildTime, "not a key"));
    EXPECT_FALSE(SignUpdateProgram(Program(10), kBuildTime, ""));
}

TEST(UpdateTrailer, ReadUpdateFileStopsAtTheBound) {
    wd::test::TempDir dir;
    const auto good = Signed(Program());
    wd::test::WriteFile(dir / "good.exe", Text(good));
    // Starts as Valid so the checks below see that each failed read set it.
    TrailerStatus why = TrailerStatus::Valid;
    auto bytes = ReadUpdateFile((dir / "good.exe").string(), &why);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, good);

    EXPECT_FALSE(ReadUpdateFile((dir / "missing.exe").string(), &why));
    EXPECT_EQ(why, TrailerStatus::Unreadable);
    // A directory path also gives Unreadable.
    EXPECT_FALSE(ReadUpdateFile(dir.path().string(), &why));
    EXPECT_EQ(why, TrailerStatus::Unreadable);

    // A sparse file one byte over the bound costs no disk.
    const fs::path huge = dir / "huge.exe";
    std::ofstream(huge).close();
    // kMaxUpdateProgramSize + kUpdateTrailerSize + 1 is the smallest size that must be refused as
    // TooLarge.
    fs::resize_file(huge, kMaxUpdateProgramSize + kUpdateTrailerSize + 1);
    EXPECT_FALSE(ReadUpdateFile(huge.string(), &why));
    EXPECT_EQ(why, TrailerStatus::TooLarge);
}

TEST(UpdateTrailer, DownloadIsNotOlderThanTheSignedTarget) {
    wd::test::TempDir dir;
    const auto& key = TestKeys().publisher.publicKey;
    const auto download = Signed(Program(), kBuildTime);
    const std::string target = (dir / "target.exe").string();
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> target;
        TrailerStatus expected;
    };
    // Only a target signed with the same key and a later build time refuses the download; an
    // unsigned target, an equal or older build, or a target under the other key lets it pass.
    const Case cases[] = {
        {"no target", std::nullopt, TrailerStatus::Valid},
        {"unsigned target", Program(50), TrailerStatus::Valid},
        {"older target", Signed(Program(50), kBuildTime - 1), TrailerStatus::Valid},
        {"target of the same build", Signed(Program(50), kBuildTime), TrailerStatus::Valid},
        {"newer target", Signed(Program(50), kBuildTime + 1), TrailerStatus::OlderBuild},
        {"newer target of another key",
         Signed(Program(50), kBuildTime + 1, TestKeys().other.privatePem), TrailerStatus::Valid},
    };
    for (const Case& c : cases) {
        // Cleared before each case so the previous case's target cannot linger; remove does
        // nothing when the file is absent.
        fs::remove(target);
        if (c.target)
            wd::test::WriteFile(target, Text(*c.target));
        EXPECT_EQ(CheckUpdateFor(download, target, key).status, c.expected) << c.name;
    }
    // An unsigned download is refused whatever the target.
    fs::remove(target);
    EXPECT_EQ(CheckUpdateFor(Program(), target, key).status, TrailerStatus::NoTrailer);
}

// A mark file's text with its sum line.
std::string MarkText(const std::string& body) {
    // The sum line is the SHA-256 of every byte before it, in hex, as the last line, ending in a
    // newline.
    const auto sum =
        wd::tables::Sha256Of(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    return body + "sum=" + wd::tables::ToHex(sum) + "\n";
}

TEST(UpdateMark, WhatReadsAsMarksAndWhatIsDamaged) {
    // The cut at 23 in 'the first line lost' removes exactly 'WDFWUPD.EXE=1583539200\n' (11 + 1 +
    // 10 + 1 bytes). The cut at 72 drops the final newline of MarkText('A=1\n'). Its 73 bytes are
    // the 4-byte body, 'sum=', 64 hex digits and the newline.
    const struct {
        const char* name;
        std::string text;
        std::optional<UpdateMarks> marks;
    } cases[] = {
        {"none yet", MarkText(""), UpdateMarks{}},
        {"two programs", MarkText("WDFWUPD.EXE=1583539200\nWD95UPD.EXE=-5\n"),
         UpdateMarks{{"WDFWUPD.EXE", 1583539200}, {"WD95UPD.EXE", -5}}},
        {"a name with a blank", MarkText("NEW PROG.EXE=7\n"), UpdateMarks{{"NEW PROG.EXE", 7}}},
        {"empty file", "", std::nullopt},
        {"no sum", "WDFWUPD.EXE=1583539200\n", std::nullopt},
        {"the first line lost", MarkText("WDFWUPD.EXE=1583539200\nWD95UPD.EXE=9\n").substr(23),
         std::nullopt},
        {"a digit changed",
         [] {
             // Index 12 is the first digit after 'WDFWUPD.EXE=', so the body changes while the sum
             // line stays.
             std::string t = MarkText("WDFWUPD.EXE=1583539200\n");
             t[12] = '0';
             return t;
         }(),
         std::nullopt},
        {"no line end at the end", MarkText("A=1\n").substr(0, 72), std::nullopt},
        {"CR LF", MarkText("A=1\r\n"), std::nullopt},
        {"lower case", MarkText("wdfwupd.exe=1\n"), std::nullopt},
        {"twice", MarkText("A=1\nA=2\n"), std::nullopt},
        {"no name", MarkText("=1\n"), std::nullopt},
        {"no time", MarkText("A=\n"), std::nullopt},
        {"not a number", MarkText("A=12x\n"), std::nullopt},
        {"too large", MarkText("A=99999999999999999999\n"), std::nullopt},
        {"no equals", MarkText("A\n"), std::nullopt},
        {"a control byte", MarkText("A\tB=1\n"), std::nullopt},
        {"after the sum", MarkText("A=1\n") + "B=2\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // Every text that parses must also come back the same after FormatUpdateMarks, so the
        // writer produces what the reader accepts.
        EXPECT_EQ(ParseUpdateMarks(c.text), c.marks) << c.name;
        if (c.marks) {
            EXPECT_EQ(ParseUpdateMarks(FormatUpdateMarks(*c.marks)), c.marks) << c.name;
        }
    }
    // With no '/', the key is the part after the last backslash; with a '/', it is the part after
    // the last '/', as below; either way it is upper-cased.
    EXPECT_EQ(UpdateMarkKey("C:\\PROD\\wdfwupd.exe"), "WDFWUPD.EXE");
    EXPECT_EQ(UpdateMarkKey("/srv/new/prog.exe"), "PROG.EXE");
    // A host name is all after the last "/": the updater and the console key it alike.
    EXPECT_EQ(UpdateMarkKey("/srv/p\\r/a\\b.exe"), "A\\B.EXE");
}

TEST(UpdateMark, IsOnlyEverRaised) {
    wd::test::TempDir dir;
    const std::string folder = dir.path().string();
    // Without a mark file, the folder reads as neither damaged nor marked.
    EXPECT_FALSE(ReadUpdateMark(folder, "WDFWUPD.EXE").damaged);
    EXPECT_FALSE(ReadUpdateMark(folder, "WDFWUPD.EXE").buildTime);
    EXPECT_EQ(RaiseUpdateMark(folder, "wdfwupd.exe", kBuildTime), 0u);
    // The same key after upper-casing, with an older time: the mark keeps kBuildTime, as read
    // below.
    EXPECT_EQ(RaiseUpdateMark(folder, "C:\\ELSEWHERE\\WDFWUPD.EXE", kBuildTime - 10), 0u);
    EXPECT_EQ(RaiseUpdateMark(folder, "OTHER.EXE", 5), 0u);
    const UpdateMark mark = ReadUpdateMark(folder, "WDFWUPD.EXE");
    EXPECT_FALSE(mark.damaged);
    EXPECT_EQ(mark.buildTime, kBuildTime);
    EXPECT_EQ(ReadUpdateMark(folder, "other.exe").buildTime, 5);
    struct stat st {};
    ASSERT_EQ(stat((dir / kUpdateMarkFile).c_str(), &st), 0);
    // Mode bits 022 are group and other write permission; the written mark must have neither.
    EXPECT_EQ(st.st_mode & 022, 0u);
}

TEST(UpdateMark, ADamagedMarkIsNeverTakenForNoneAndStaysAsItIs) {
    wd::test::TempDir dir, elsewhere;
    const std::string folder = dir.path().string();
    const fs::path file = dir / kUpdateMarkFile;
    const std::string good = MarkText("WDFWUPD.EXE=" + std::to_string(kBuildTime) + "\n");
    wd::test::WriteFile(elsewhere / "mark", good);
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"cut short", [&] { wd::test::WriteFile(file, good.substr(0, good.size() - 9)); }},
        {"a link", [&] { fs::create_symlink(elsewhere / "mark", file); }},
        {"a folder", [&] { fs::create_directory(file); }},
        {"others may write it",
         [&] {
             wd::test::WriteFile(file, good);
             chmod(file.c_str(), 0666);
         }},
    };
    for (const auto& c : cases) {
        // remove_all, because one case leaves a directory at the mark's path.
        fs::remove_all(file);
        c.make();
        EXPECT_TRUE(ReadUpdateMark(folder, "WDFWUPD.EXE").damaged) << c.name;
        // Raising over a damaged mark does not succeed; the test expects the code 13.
        EXPECT_EQ(RaiseUpdateMark(folder, "WDFWUPD.EXE", kBuildTime + 1), 13u) << c.name;
        // Even a valid check of a newer build becomes MarkDamaged, so damage is never read as
        // having no mark.
        EXPECT_EQ(
            CheckAgainstMark({TrailerStatus::Valid, {1, kBuildTime + 1, 0}}, folder, "WDFWUPD.EXE")
                .status,
            TrailerStatus::MarkDamaged)
            << c.name;
    }
    // The linked file must be unchanged after the raise attempts, so nothing was written through
    // the link.
    EXPECT_EQ(wd::test::ReadFile(elsewhere / "mark"), good);
}

TEST(UpdateMark, ABuildBelowTheMarkIsRefused) {
    wd::test::TempDir dir;
    const std::string folder = dir.path().string();
    ASSERT_EQ(RaiseUpdateMark(folder, "WDFWUPD.EXE", kBuildTime), 0u);
    const struct {
        int64_t time;
        const char* program;
        TrailerStatus expected;
    } cases[] = {
        {kBuildTime - 1, "WDFWUPD.EXE", TrailerStatus::OlderThanInstalled},
        {kBuildTime, "wdfwupd.exe", TrailerStatus::Valid},
        {kBuildTime + 1, "WDFWUPD.EXE", TrailerStatus::Valid},
        {kBuildTime - 1, "OTHER.EXE", TrailerStatus::Valid},
    };
    // The mark for WDFWUPD.EXE is kBuildTime: one second below is refused, and equal or above
    // passes. The key is matched after upper-casing, and a program without a mark is not held to
    // it.
    for (const auto& c : cases)
        EXPECT_EQ(
            CheckAgainstMark({TrailerStatus::Valid, {1, c.time, 0}}, folder, c.program).status,
            c.expected)
            << c.time << " " << c.program;
    // A check that failed stays as it was.
    EXPECT_EQ(CheckAgainstMark({TrailerStatus::NoTrailer, {}}, folder, "WDFWUPD.EXE").status,
              TrailerStatus::NoTrailer);
}

} // namespace
