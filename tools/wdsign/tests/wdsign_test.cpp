// wdsign as releases and tests run it, with the keys the build made.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "test_env.h"
#include "wd/common/update_trailer.h"
#include "wd/tables/table_signature.h"

namespace {

namespace fs = std::filesystem;
using wd::test::RunProgram;

// The exit code of one wdsign run and everything it printed to its output.
struct Outcome {
    int exitCode;
    std::string out;
};

// Runs the built wdsign with Args in a fresh temporary folder and reads back the output RunProgram
// wrote to the file "out" there.
Outcome Wdsign(const std::vector<std::string>& args) {
    wd::test::TempDir dir;
    std::vector<std::string> argv = {WD_WDSIGN_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome r;
    r.exitCode = RunProgram(argv, dir / "out");
    r.out = wd::test::ReadFile(dir / "out");
    return r;
}

// Rebuilds the start of verify's first line: "key " and the first 16 hex digits of the key's
// SHA-256.
std::string KeyLine(const wd::tables::PublicKey& key) {
    return "key " + wd::tables::ToHex(wd::tables::Sha256Of(key)).substr(0, 16);
}

// Verify without --key checks against kUpdatePublisherKey, so that key must be the public half of
// the pair the build made.
TEST(Wdsign, TheProgramsHoldTheBuildsUpdateKey) {
    const std::string pem = wd::test::ReadFile(WD_UPDATES_VERIFY_KEY);
    auto key = wd::tables::ParsePublicKeyPem(pem);
    ASSERT_TRUE(key) << WD_UPDATES_VERIFY_KEY;
    EXPECT_EQ(*key, wd::common::kUpdatePublisherKey);
}

TEST(Wdsign, SignsWithTheBuildsKeyAndVerifies) {
    wd::test::TempDir dir;
    const fs::path in = dir / "update.exe", out = dir / "signed.exe";
    wd::test::WriteFile(in, "#!/bin/sh\necho updated\n");
    chmod(in.c_str(), 0750);
    ASSERT_EQ(Wdsign({"sign", "--build-time", "1583539200", in.string(), out.string()}).exitCode,
              0);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    // The input is 23 bytes (10 for the first line, 13 for the second), so the signed file starts
    // with them and verify reports length=23.
    EXPECT_EQ(wd::test::ReadFile(out).substr(0, 23), wd::test::ReadFile(in));

    const std::string built = KeyLine(wd::common::kUpdatePublisherKey) +
                              ": compiled into the programs: " + WD_UPDATES_KEY_ORIGIN + "\n";
    const Outcome ok = Wdsign({"verify", out.string()});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, built + "valid build-time=1583539200 length=23\n");

    // The unsigned input has no trailer, so verify prints the reason after the key line and exits
    // 1.
    EXPECT_EQ(Wdsign({"verify", in.string()}).out, built + "no signature trailer\n");
    EXPECT_EQ(Wdsign({"verify", in.string()}).exitCode, 1);

    // Another key pair: its signature is not the publisher's, and the other way round.
    auto other = wd::tables::GenerateKeyPair();
    ASSERT_TRUE(other);
    wd::test::WriteFile(dir / "other.pem", other->privatePem);
    wd::test::WriteFile(dir / "other.pub", wd::tables::PublicKeyPem(other->publicKey));
    const fs::path foreign = dir / "foreign.exe";
    // A build time of -5 shows that negative times parse and come back unchanged in the trailer.
    ASSERT_EQ(Wdsign({"sign", "--key", (dir / "other.pem").string(), "--build-time", "-5",
                      in.string(), foreign.string()})
                  .exitCode,
              0);
    EXPECT_EQ(Wdsign({"verify", foreign.string()}).out, built + "signature does not verify\n");
    EXPECT_EQ(Wdsign({"verify", "--key", (dir / "other.pub").string(), foreign.string()}).out,
              KeyLine(other->publicKey) + ": --key " + (dir / "other.pub").string() +
                  "\nvalid build-time=-5 length=23\n");
    EXPECT_EQ(Wdsign({"verify", "--key", (dir / "other.pub").string(), out.string()}).exitCode, 1);
}

TEST(Wdsign, RefusesBadCommandLines) {
    wd::test::TempDir dir;
    const std::string in = (dir / "in").string();
    wd::test::WriteFile(in, "x");
    // Each must exit 2: no build time, "12x" with characters after the number, one file, no file,
    // an unknown option, an unknown command.
    const std::vector<std::vector<std::string>> usage = {
        {"sign", in, (dir / "out").string()},
        {"sign", "--build-time", "12x", in, (dir / "out").string()},
        {"sign", "--build-time", "1", in},
        {"verify"},
        {"verify", "--frobnicate", in},
        {"mangle", in},
    };
    for (const auto& args : usage)
        EXPECT_EQ(Wdsign(args).exitCode, 2) << args.size() << " arguments, first " << args[0];
    // A missing input fails in ReadUpdateFile with exit 1, before Sign opens its output, so no "o"
    // is created.
    EXPECT_EQ(
        Wdsign({"sign", "--build-time", "1", (dir / "missing").string(), (dir / "o").string()})
            .exitCode,
        1);
    EXPECT_FALSE(fs::exists(dir / "o"));
}

} // namespace
