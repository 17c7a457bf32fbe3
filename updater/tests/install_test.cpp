// Installing a downloaded update program: only verified bytes replace the target, the
// target keeps what it is and becomes runnable, and refused downloads go.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "test_env.h"
#include "wd/platform/drives.h"
#include "wd/tables/table_signature.h"
#include "wd/updater/install.h"

namespace wd::updater {
namespace {

namespace fs = std::filesystem;
using common::TrailerStatus;

constexpr int64_t kTime = 1583539200;

struct Keys {
    tables::KeyPair publisher = *tables::GenerateKeyPair();
    tables::KeyPair other = *tables::GenerateKeyPair();
};
const Keys& TestKeys() {
    static const Keys keys;
    return keys;
}

std::string Signed(const std::string& program, int64_t time = kTime,
                   const std::string& pem = TestKeys().publisher.privatePem) {
    const auto bytes = common::SignUpdateProgram(
        std::span(reinterpret_cast<const uint8_t*>(program.data()), program.size()), time, pem);
    return std::string(bytes->begin(), bytes->end());
}

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class InstallTest : public ::testing::Test {
protected:
    InstallResult Install(const fs::path& download, const std::string& target) {
        return InstallDownload(platform::ToWindowsPath(download.string()), target,
                               TestKeys().publisher.publicKey);
    }
    std::string Target() const { return platform::ToWindowsPath((dir_ / "WDFWUPD.EXE").string()); }

    test::TempDir dir_;
    const fs::path download_ = dir_ / "update.exe";
    const fs::path target_ = dir_ / "WDFWUPD.EXE";
};

TEST_F(InstallTest, VerifiedBytesReplaceTheTargetAndRun) {
    for (const bool existing : {false, true}) {
        fs::remove(target_);
        if (existing) {
            test::WriteFile(target_, Signed("old program", kTime - 1));
            fs::permissions(target_, fs::perms(0640));
        }
        const std::string bytes = Signed("new program");
        test::WriteFile(download_, bytes);
        fs::permissions(download_, fs::perms(0644));
        const InstallResult r = Install(download_, Target());
        EXPECT_EQ(r.outcome, InstallOutcome::Installed) << existing;
        EXPECT_EQ(test::ReadFile(target_), bytes) << existing;
        EXPECT_FALSE(fs::exists(download_)) << existing;
        // Execute bits where reading is allowed.
        EXPECT_EQ(ModeOf(target_) & 0111, existing ? 0110u : 0111u) << existing;
    }
}

TEST_F(InstallTest, ALinkedTargetStaysALink) {
    const fs::path real = dir_ / "real.exe";
    test::WriteFile(real, "old");
    fs::create_symlink(real, target_);
    const std::string bytes = Signed("new program");
    test::WriteFile(download_, bytes);
    EXPECT_EQ(Install(download_, Target()).outcome, InstallOutcome::Installed);
    EXPECT_TRUE(fs::is_symlink(target_));
    EXPECT_EQ(test::ReadFile(real), bytes);
}

TEST_F(InstallTest, UnverifiedDownloadsAreDeletedAndTheTargetStays) {
    const std::string old = Signed("current program", kTime + 5);
    std::string tampered = Signed("new program", kTime + 10);
    tampered[3] ^= 0x20;
    const struct {
        const char* what;
        std::string download;
        TrailerStatus reason;
    } cases[] = {
        {"unsigned", "new program", TrailerStatus::NoTrailer},
        {"tampered", tampered, TrailerStatus::BadSignature},
        {"another key", Signed("new program", kTime + 10, TestKeys().other.privatePem),
         TrailerStatus::BadSignature},
        {"an older build", Signed("new program", kTime), TrailerStatus::OlderBuild},
        {"empty", "", TrailerStatus::NoTrailer},
    };
    for (const auto& c : cases) {
        test::WriteFile(target_, old);
        test::WriteFile(download_, c.download);
        const InstallResult r = Install(download_, Target());
        EXPECT_EQ(r.outcome, InstallOutcome::Refused) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_FALSE(fs::exists(download_)) << c.what;
        EXPECT_EQ(test::ReadFile(target_), old) << c.what;
    }
}

TEST_F(InstallTest, AReadOnlyTargetIsNotReplaced) {
    test::WriteFile(target_, "old");
    fs::permissions(target_, fs::perms(0444));
    const std::string bytes = Signed("new program");
    test::WriteFile(download_, bytes);
    const InstallResult r = Install(download_, Target());
    EXPECT_EQ(r.outcome, InstallOutcome::CopyFailed);
    EXPECT_EQ(r.error, 5u);
    EXPECT_EQ(test::ReadFile(target_), "old");
    EXPECT_EQ(test::ReadFile(download_), bytes);
}

TEST_F(InstallTest, TheSameFileByAnyNameIsNeverCopiedOntoItself) {
    // The download is the target itself, reached through the host path.
    const std::string bytes = Signed("program");
    test::WriteFile(target_, bytes);
    EXPECT_EQ(Install(target_, Target()).outcome, InstallOutcome::SameFile);
    EXPECT_EQ(test::ReadFile(target_), bytes);
    // Through another spelling of its folder.
    fs::create_directories(dir_ / "sub");
    EXPECT_EQ(InstallDownload(
                  Target(), platform::ToWindowsPath((dir_ / "sub").string()) + "\\..\\wdfwupd.exe",
                  TestKeys().publisher.publicKey)
                  .outcome,
              InstallOutcome::SameFile);
    EXPECT_EQ(test::ReadFile(target_), bytes);

    // Refused, it goes.
    test::WriteFile(target_, "unsigned");
    EXPECT_EQ(Install(target_, Target()).outcome, InstallOutcome::Refused);
    EXPECT_FALSE(fs::exists(target_));
}

TEST_F(InstallTest, NamesThatDifferInCaseAreTwoFiles) {
    test::WriteFile(dir_ / "update.exe", "the target");
    const fs::path other = dir_ / "UPDATE.EXE";
    const std::string bytes = Signed("new program");
    test::WriteFile(other, bytes);
    EXPECT_EQ(InstallDownload(other.string(), (dir_ / "update.exe").string(),
                              TestKeys().publisher.publicKey)
                  .outcome,
              InstallOutcome::Installed);
    EXPECT_EQ(test::ReadFile(dir_ / "update.exe"), bytes);
    EXPECT_FALSE(fs::exists(other));
}

} // namespace
} // namespace wd::updater
