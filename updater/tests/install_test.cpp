// Installing a downloaded update program: only verified bytes that are older neither than
// the target nor than the mark of installed builds replace the target, a link at the
// target gives way, the target becomes runnable, refused downloads go, and nothing is
// installed where others may write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "other_user.h"
#include "test_env.h"
#include "wd/common/update_mark.h"
#include "wd/platform/drives.h"
#include "wd/tables/table_signature.h"
#include "wd/updater/install.h"

namespace wd::updater {
namespace {

namespace fs = std::filesystem;
using common::TrailerStatus;

// A fixed build time. Tests order builds by offsets from it (-1, +5, +10, +11), so only its
// relation to those offsets matters.
constexpr int64_t kTime = 1583539200;

// Two key pairs. The publisher's public key is the one given to every install, so bytes signed
// with the other key must fail verification.
struct Keys {
    tables::KeyPair publisher = *tables::GenerateKeyPair();
    tables::KeyPair other = *tables::GenerateKeyPair();
};
// The function-local static makes the pairs once, on first use, and all tests share them.
const Keys& TestKeys() {
    static const Keys keys;
    return keys;
}

// Returns the program's bytes as SignUpdateProgram produces them for the given build time and
// private key. The defaults give a build at kTime signed by the publisher.
std::string Signed(const std::string& program, int64_t time = kTime,
                   const std::string& pem = TestKeys().publisher.privatePem) {
    const auto bytes = common::SignUpdateProgram(
        std::span(reinterpret_cast<const uint8_t*>(program.data()), program.size()), time, pem);
    return std::string(bytes->begin(), bytes->end());
}

// Permission bits including setuid, setgid and sticky, taken from stat and so following links. A
// path that cannot be stat'ed gives 0, which never equals an expected mode.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class InstallTest : public ::testing::Test {
protected:
    // The download goes in Windows spelling together with the folder of the mark and the
    // publisher's public key. This is the same call the tests make directly when they need other
    // spellings.
    InstallResult Install(const fs::path& download, const std::string& target) {
        return InstallDownload(platform::ToWindowsPath(download.string()), target, Folder(),
                               TestKeys().publisher.publicKey);
    }
    std::string Target() const { return platform::ToWindowsPath((dir_ / "WDFWUPD.EXE").string()); }
    std::string Folder() const { return platform::ToWindowsPath(dir_.path().string()); }

    test::TempDir dir_;
    // Members are initialised in declaration order, so dir_ exists before these two paths are
    // built from it.
    const fs::path download_ = dir_ / "update.exe";
    const fs::path target_ = dir_ / "WDFWUPD.EXE";
};

// The program is 0755 whatever the umask and whatever mode the file it replaces had.
TEST_F(InstallTest, VerifiedBytesReplaceTheTargetAndRun) {
    const struct {
        const char* what;
        mode_t umask;
        int existing; // the mode of the target before, -1: none
    } cases[] = {
        {"a new target", 022, -1},
        {"a new target under umask 000", 0, -1},
        {"a new target under umask 077", 077, -1},
        {"a private target", 022, 0640},
        {"a target open to all", 0, 0777},
    };
    // Each case starts without target or mark, so an earlier case's install cannot affect the
    // build comparison or the modes checked.
    for (const auto& c : cases) {
        fs::remove(target_);
        fs::remove(dir_ / common::kUpdateMarkFile);
        if (c.existing >= 0) {
            // The existing target is signed one second earlier, so the download at kTime is newer
            // and is not refused as an older build.
            test::WriteFile(target_, Signed("old program", kTime - 1));
            fs::permissions(target_, fs::perms(c.existing));
        }
        const std::string bytes = Signed("new program");
        test::WriteFile(download_, bytes);
        fs::permissions(download_, fs::perms(0644));
        // The umask applies only around Install and is restored at once, so later cases and tests
        // keep the process's own.
        const mode_t before = umask(c.umask);
        const InstallResult r = Install(download_, Target());
        umask(before);
        EXPECT_EQ(r.outcome, InstallOutcome::Installed) << c.what;
        EXPECT_EQ(r.markError, 0u) << c.what;
        EXPECT_EQ(test::ReadFile(target_), bytes) << c.what;
        EXPECT_FALSE(fs::exists(download_)) << c.what;
        // The result is 0755 under umask 077 and over a 0640 or 0777 target, so the installer sets
        // the mode itself. The mark comes out 0644 and records kTime.
        EXPECT_EQ(ModeOf(target_), 0755u) << c.what;
        EXPECT_EQ(ModeOf(dir_ / common::kUpdateMarkFile), 0644u) << c.what;
        EXPECT_EQ(common::ReadUpdateMark(Folder(), "WDFWUPD.EXE").buildTime, kTime) << c.what;
    }
}

TEST_F(InstallTest, ALinkAtTheTargetGivesWayAndWhatItPointsAtStays) {
    test::TempDir outside;
    const fs::path real = outside / "real.exe";
    test::WriteFile(real, "old");
    fs::permissions(real, fs::perms(0644));
    // The target is a symbolic link to a file outside the folder. Install must replace the link
    // with a regular file and leave the file it points at, bytes and mode, as it was.
    fs::create_symlink(real, target_);
    const std::string bytes = Signed("new program");
    test::WriteFile(download_, bytes);
    EXPECT_EQ(Install(download_, Target()).outcome, InstallOutcome::Installed);
    EXPECT_FALSE(fs::is_symlink(target_));
    EXPECT_EQ(test::ReadFile(target_), bytes);
    EXPECT_EQ(ModeOf(target_) & 0111, 0111u);
    EXPECT_EQ(test::ReadFile(real), "old");
    EXPECT_EQ(ModeOf(real), 0644u);
}

TEST_F(InstallTest, UnverifiedOrOlderDownloadsAreDeletedAndTheTargetStays) {
    // The target holds a build at kTime + 5, newer than kTime and older than kTime + 10.
    const std::string old = Signed("current program", kTime + 5);
    std::string tampered = Signed("new program", kTime + 10);
    // Flipping one bit of a signed download must make verification fail with BadSignature rather
    // than NoTrailer.
    tampered[3] ^= 0x20;
    const std::string mark = dir_ / common::kUpdateMarkFile;
    const struct {
        const char* what;
        std::string download;
        TrailerStatus reason;
        // The case at kTime + 10 is newer than the target but below the mark's kTime + 11, so only
        // the mark refuses it. The one-line text in the damaged case is taken as MarkDamaged.
        std::string markText; // empty: no mark
    } cases[] = {
        {"unsigned", "new program", TrailerStatus::NoTrailer, ""},
        {"tampered", tampered, TrailerStatus::BadSignature, ""},
        {"another key", Signed("new program", kTime + 10, TestKeys().other.privatePem),
         TrailerStatus::BadSignature, ""},
        {"an older build", Signed("new program", kTime), TrailerStatus::OlderBuild, ""},
        {"empty", "", TrailerStatus::NoTrailer, ""},
        {"below the mark", Signed("new program", kTime + 10), TrailerStatus::OlderThanInstalled,
         common::FormatUpdateMarks({{"WDFWUPD.EXE", kTime + 11}})},
        {"a damaged mark", Signed("new program", kTime + 10), TrailerStatus::MarkDamaged,
         "WDFWUPD.EXE=1\n"},
    };
    // The mark is rewritten per case and the target and download are written fresh, so every case
    // meets the same state.
    for (const auto& c : cases) {
        fs::remove(mark);
        if (!c.markText.empty()) {
            test::WriteFile(mark, c.markText);
            fs::permissions(mark, fs::perms(0644));
        }
        test::WriteFile(target_, old);
        test::WriteFile(download_, c.download);
        const InstallResult r = Install(download_, Target());
        EXPECT_EQ(r.outcome, InstallOutcome::Refused) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
        // Refused downloads are deleted, while the target and any mark read back unchanged.
        EXPECT_FALSE(fs::exists(download_)) << c.what;
        EXPECT_EQ(test::ReadFile(target_), old) << c.what;
        EXPECT_EQ(c.markText.empty() ? std::string() : test::ReadFile(mark), c.markText) << c.what;
    }
}

// Without a signed target nothing but the mark remembers what was installed.
TEST_F(InstallTest, TheMarkKeepsOlderBuildsOutWhateverLiesAtTheTarget) {
    // The first install records kTime + 10 in the mark.
    test::WriteFile(download_, Signed("new program", kTime + 10));
    ASSERT_EQ(Install(download_, Target()).outcome, InstallOutcome::Installed);
    // Once the target is missing or holds unsigned bytes, there is no signed target to compare
    // with. The mark alone still refuses the build at kTime as OlderThanInstalled, and whatever
    // lies at the target stays.
    for (const char* target : {"missing", "unsigned"}) {
        fs::remove(target_);
        if (std::string(target) == "unsigned")
            test::WriteFile(target_, "unsigned");
        const std::string before = fs::exists(target_) ? test::ReadFile(target_) : "";
        test::WriteFile(download_, Signed("old program", kTime));
        const InstallResult r = Install(download_, Target());
        EXPECT_EQ(r.outcome, InstallOutcome::Refused) << target;
        EXPECT_EQ(r.reason, TrailerStatus::OlderThanInstalled) << target;
        EXPECT_EQ(fs::exists(target_) ? test::ReadFile(target_) : "", before) << target;
    }
    // The same build again is no rollback.
    test::WriteFile(download_, Signed("new program", kTime + 10));
    // A build equal to the one in the mark is accepted.
    EXPECT_EQ(Install(download_, Target()).outcome, InstallOutcome::Installed);
}

// A target that could not be replaced leaves the mark where it was: it never claims a
// build that is not installed.
TEST_F(InstallTest, ATargetThatCannotBeReplacedStaysAndSoDoesTheMark) {
    const std::string old = Signed("old program", kTime);
    const std::string mark = dir_ / common::kUpdateMarkFile;
    // Each case makes the target something Install cannot replace, a 0555 file, a FIFO or a
    // directory. The mark starts at kTime every time.
    for (const char* target : {"read-only", "a FIFO", "a folder"}) {
        fs::remove_all(target_);
        test::WriteFile(mark, common::FormatUpdateMarks({{"WDFWUPD.EXE", kTime}}));
        fs::permissions(mark, fs::perms(0644));
        if (std::string(target) == "read-only") {
            test::WriteFile(target_, old);
            fs::permissions(target_, fs::perms(0555));
        } else if (std::string(target) == "a FIFO") {
            ASSERT_EQ(mkfifo(target_.c_str(), 0644), 0);
        } else {
            fs::create_directory(target_);
        }
        const std::string bytes = Signed("new program", kTime + 10);
        test::WriteFile(download_, bytes);
        const InstallResult r = Install(download_, Target());
        // Each failure gives CopyFailed with error 5. Unlike a refusal, the download is kept, and
        // the mark still says kTime, not the kTime + 10 of the download.
        EXPECT_EQ(r.outcome, InstallOutcome::CopyFailed) << target;
        EXPECT_EQ(r.error, 5u) << target;
        EXPECT_EQ(test::ReadFile(download_), bytes) << target;
        EXPECT_EQ(common::ReadUpdateMark(Folder(), "WDFWUPD.EXE").buildTime, kTime) << target;
        if (std::string(target) == "read-only") {
            EXPECT_EQ(test::ReadFile(target_), old);
        }
    }
    // remove_all, because the last case leaves a directory at the target.
    fs::remove_all(target_);
}

TEST_F(InstallTest, TheSameFileByAnyNameIsNeverCopiedOntoItselfNorDeleted) {
    // The download is the target itself, reached through the host path.
    const std::string bytes = Signed("program");
    test::WriteFile(target_, bytes);
    // The download path is the target itself. Install answers SameFile and neither copies it onto
    // itself nor deletes it.
    EXPECT_EQ(Install(target_, Target()).outcome, InstallOutcome::SameFile);
    EXPECT_EQ(test::ReadFile(target_), bytes);
    // Through another spelling of its folder.
    fs::create_directories(dir_ / "sub");
    // Passing Target() as the download and the target spelt through sub\.. in lower case still
    // resolves to the same file.
    EXPECT_EQ(InstallDownload(
                  Target(), platform::ToWindowsPath((dir_ / "sub").string()) + "\\..\\wdfwupd.exe",
                  Folder(), TestKeys().publisher.publicKey)
                  .outcome,
              InstallOutcome::SameFile);
    EXPECT_EQ(test::ReadFile(target_), bytes);

    // Refused, the target is still not lost.
    test::WriteFile(target_, "unsigned");
    // Unsigned bytes at the target, given as the download too, are refused. Because download and
    // target are one file, it is not deleted as refused downloads are elsewhere.
    EXPECT_EQ(Install(target_, Target()).outcome, InstallOutcome::Refused);
    EXPECT_EQ(test::ReadFile(target_), "unsigned");
}

TEST_F(InstallTest, NamesThatDifferInCaseAreTwoFiles) {
    test::WriteFile(dir_ / "update.exe", "the target");
    const fs::path other = dir_ / "UPDATE.EXE";
    const std::string bytes = Signed("new program");
    test::WriteFile(other, bytes);
    // Both spellings exist as separate files here, so they are two files. The lower-case one is
    // replaced, and the upper-case download is deleted like any installed download.
    EXPECT_EQ(InstallDownload(other.string(), (dir_ / "update.exe").string(), Folder(),
                              TestKeys().publisher.publicKey)
                  .outcome,
              InstallOutcome::Installed);
    EXPECT_EQ(test::ReadFile(dir_ / "update.exe"), bytes);
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(InstallTest, WhatNamesTheTarget) {
    const std::string folder = Folder() + "\\";
    test::WriteFile(target_, "target");
    fs::create_symlink(target_, dir_ / "link.exe");
    const struct {
        std::string download;
        bool names;
    } cases[] = {
        {folder + "WDFWUPD.EXE", true},
        {folder + "wdfwupd.exe", true},
        {folder + "sub\\..\\WdFwUpd.Exe", true},
        {target_.string(), true},
        {folder + "link.exe", true},
        {folder + "update.exe", false},
        {folder + "WDFWUPD.EXE.new", false},
    };
    // Names match case-insensitively after resolving sub\.. and following a symbolic link
    // (link.exe points at the target). A host-path spelling matches as well. A different name or
    // an added suffix does not.
    for (const auto& c : cases)
        EXPECT_EQ(NamesTheTarget(c.download, Target()), c.names) << c.download;
}

TEST(FolderOthersMayWrite, TheFolderItselfAndTheFoldersAbove) {
    test::TempDir top;
    const fs::path folder = top / "product";
    fs::create_directories(folder);
    const struct {
        const char* what;
        fs::perms topMode, folderMode;
        const char* look; // the folder looked at, under top
        std::string unsafe;
    } cases[] = {
        {"only the owner writes", fs::perms(0755), fs::perms(0700), "product", ""},
        {"others write the folder", fs::perms(0755), fs::perms(0777), "product", folder.string()},
        {"its group writes the folder", fs::perms(0755), fs::perms(0775), "product",
         folder.string()},
        {"sticky and open to all, though", fs::perms(01755), fs::perms(01777), "product",
         folder.string()},
        {"others write the folder above", fs::perms(0777), fs::perms(0755), "product",
         top.path().string()},
        {"the folder above is sticky", fs::perms(01777), fs::perms(0755), "product", ""},
        {"a missing folder is made where others write", fs::perms(0755), fs::perms(0777),
         "product/new", folder.string()},
        {"a missing folder below a safe one", fs::perms(0755), fs::perms(0755), "product/new/sub",
         ""},
    };
    for (const auto& c : cases) {
        fs::permissions(top.path(), c.topMode);
        fs::permissions(folder, c.folderMode);
        // The answer is the first folder found that others may write, or empty. Group write
        // counts. A sticky bit on the folder itself does not excuse it, but a sticky folder above
        // is accepted. A missing folder is judged by the nearest existing one. Host and Windows
        // spellings give the same host path.
        EXPECT_EQ(FolderOthersMayWrite((top / c.look).string()), c.unsafe) << c.what;
        EXPECT_EQ(FolderOthersMayWrite(platform::ToWindowsPath((top / c.look).string())), c.unsafe)
            << c.what;
    }
    // Both are owner-only again. So in the case below only the ownership makes the folder
    // reported, and that case runs only where the test may act as another user.
    fs::permissions(top.path(), fs::perms(0700));
    fs::permissions(folder, fs::perms(0700));
    if (test::MayActAsOtherUser()) {
        ASSERT_EQ(chown(folder.c_str(), test::kOtherUid, test::kOtherGid), 0);
        EXPECT_EQ(FolderOthersMayWrite(folder.string()), folder.string()) << "another's folder";
    }
}

// A link is looked at where it lies: one in a folder that others may write leads only
// where its owner, root or this user, put it.
TEST(FolderOthersMayWrite, LinksOnTheWay) {
    test::TempDir top;
    const fs::path shared = top / "shared", own = top / "own", victim = top / "victim";
    // victim is owner-only. shared/lnk points at it by absolute path, own/rel by relative path,
    // and own/loop points at itself.
    for (const fs::path& f : {shared, own, victim / "sub"})
        fs::create_directories(f);
    fs::permissions(victim, fs::perms(0700));
    fs::create_symlink(victim, shared / "lnk");
    fs::create_symlink("../victim", own / "rel");
    fs::create_symlink("loop", own / "loop");
    const struct {
        const char* what;
        fs::perms sharedMode;
        bool othersLink; // the link in shared belongs to another user
        fs::path look;
        fs::path unsafe; // empty: none
    } cases[] = {
        {"our link in a sticky folder", fs::perms(01777), false, shared / "lnk" / "sub", {}},
        {"our link in a folder open to all", fs::perms(0777), false, shared / "lnk", shared},
        {"another's link in a folder of ours", fs::perms(0755), true, shared / "lnk", {}},
        {"another's link in a sticky folder", fs::perms(01777), true, shared / "lnk" / "sub",
         shared / "lnk"},
        {"another's link to a folder yet to be made", fs::perms(01777), true,
         shared / "lnk" / "new", shared / "lnk"},
        {"a relative link in a folder of ours", fs::perms(01777), true, own / "rel" / "sub", {}},
        {"a link to itself", fs::perms(0755), false, own / "loop", own / "loop"},
    };
    for (const auto& c : cases) {
        // Cases needing a link owned by another user are skipped where that user is not available.
        if (c.othersLink && !test::MayActAsOtherUser())
            continue;
        fs::permissions(shared, c.sharedMode);
        const uid_t owner = c.othersLink ? test::kOtherUid : geteuid();
        // lchown changes the owner of the link itself, not of victim.
        ASSERT_EQ(
            lchown((shared / "lnk").c_str(), owner, c.othersLink ? test::kOtherGid : getegid()), 0);
        // Our link in a sticky folder passes, but in a folder open to all the folder is reported.
        // Another's link is reported only where the folder holding it is one others may write,
        // even when its destination is yet to be made. The looping link is reported as itself.
        EXPECT_EQ(FolderOthersMayWrite(c.look.string()), c.unsafe.string()) << c.what;
        EXPECT_EQ(FolderOthersMayWrite(platform::ToWindowsPath(c.look.string())), c.unsafe.string())
            << c.what;
    }
    fs::permissions(shared, fs::perms(0700));
}

TEST_F(InstallTest, NothingIsInstalledWhereOthersMayWrite) {
    test::TempDir outside;
    test::WriteFile(outside / "real.exe", "old");
    fs::create_symlink(outside / "real.exe", target_);
    test::WriteFile(download_, Signed("new program"));
    // The folder is opened to all only for the install and closed right after, before any
    // expectation can stop the test.
    fs::permissions(dir_.path(), fs::perms(0777));
    const InstallResult r = Install(download_, Target());
    fs::permissions(dir_.path(), fs::perms(0700));
    // The folder is reported, and the link at the target and its file are untouched. The download
    // is still deleted, and no mark is written.
    EXPECT_EQ(r.outcome, InstallOutcome::UnsafeFolder);
    EXPECT_EQ(r.unsafeFolder, dir_.path().string());
    EXPECT_TRUE(fs::is_symlink(target_));
    EXPECT_EQ(test::ReadFile(outside / "real.exe"), "old");
    EXPECT_FALSE(fs::exists(download_));
    EXPECT_FALSE(fs::exists(dir_ / common::kUpdateMarkFile));
}

} // namespace
} // namespace wd::updater
