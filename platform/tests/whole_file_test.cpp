// Readers never wait on what is not a file, and a rewrite keeps what the file was.
#include "wd/platform/whole_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "not_a_file.h"
#include "other_user.h"
#include "platform_test.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"
#include "wd/platform/growing_file.h"
#include "wd/platform/ini.h"
#include "wd/platform/registry.h"

namespace wd::platform {
namespace {

namespace fs = std::filesystem;
using test::ScratchDrive;
using wd::test::kOtherGid;
using wd::test::kOtherUid;
using wd::test::NotAFile;
using wd::test::ReadFile;
using wd::test::TempDir;
using wd::test::WriteFile;

// The files beside a target besides the given ones.
std::vector<std::string> Others(const fs::path& folder, std::vector<std::string> known) {
    // Lists the names in the folder that are not in known. Sorting lets the result be compared
    // with a fixed vector. The directory iterator also lists dot files, such as leftover save
    // files.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            left.push_back(name);
    }
    std::sort(left.begin(), left.end());
    return left;
}

// The reader's error, or nothing when it did not come back within a second. A reader
// that hangs is left behind on its own thread.
std::optional<uint32_t> Within1s(const std::function<uint32_t()>& read) {
    // The promise is shared with the thread, so it stays alive if the reader finishes after this
    // function has given up.
    auto done = std::make_shared<std::promise<uint32_t>>();
    std::future<uint32_t> result = done->get_future();
    // The thread keeps its own copy of read. Detaching it means a reader that hangs cannot block
    // the test.
    std::thread([read, done] { done->set_value(read()); }).detach();
    if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

// Every reader meets every kind of node that is not a regular file. Each must refuse within a
// second with ERROR_ACCESS_DENIED. It must leave the node as it was and add nothing but
// "file.lock" beside it.
TEST(Readers, WhatIsNotARegularFileIsRefusedAtOnceAndLeftAlone) {
    struct Reader {
        const char* what;
        std::function<uint32_t(const std::string&)> read;
    };
    const Reader readers[] = {
        {"OpenFile",
         [](const std::string& p) {
             const FileHandle h = OpenFile(p, ACCESS_READ, OPEN_EXISTING);
             // The error is taken before CloseFile, so closing cannot change it.
             const uint32_t error = h == INVALID_FILE_HANDLE ? GetLastError() : 0u;
             CloseFile(h);
             return error;
         }},
        {"OpenFile to write",
         [](const std::string& p) {
             const FileHandle h = OpenFile(p, ACCESS_READ_WRITE, CREATE_ALWAYS);
             const uint32_t error = h == INVALID_FILE_HANDLE ? GetLastError() : 0u;
             CloseFile(h);
             return error;
         }},
        {"ReadWholeFile",
         [](const std::string& p) { return ReadWholeFile(p) ? 0u : WinErrorFromErrno(errno); }},
        {"ReadIniString",
         [](const std::string& p) {
             // The string read back is ignored; only the last error counts.
             ReadIniString(p, "Files", "CfgFN", "", kIniBufferSize);
             return GetLastError();
         }},
        {"WriteIniString",
         [](const std::string& p) {
             return WriteIniString(p, "Files", "CfgFN", "X") ? 0u : GetLastError();
         }},
        {"registry query",
         [](const std::string& p) {
             // The registry calls are pointed at the node through WD_REGISTRY. The real store's
             // path is restored after the loops.
             setenv("WD_REGISTRY", p.c_str(), 1);
             HKEY key = 0;
             return RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.html", key);
         }},
        {"registry set",
         [](const std::string& p) {
             setenv("WD_REGISTRY", p.c_str(), 1);
             HKEY key = 0;
             return RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Wardmere", key);
         }},
        {"WriteWholeFile", [](const std::string& p) { return WriteWholeFile(p, "new"); }},
        {"RewriteFileStart",
         [](const std::string& p) {
             // Failed maps to ERROR_ACCESS_DENIED and any other outcome to success, so the same
             // expectation covers this reader.
             return RewriteFileStart(p, 0, "new").outcome == StartRewrite::Failed
                        ? ERROR_ACCESS_DENIED
                        : ERROR_SUCCESS;
         }},
    };
    const std::string registry = RegistryFile();
    for (const Reader& r : readers) {
        for (const NotAFile kind : wd::test::kNotAFile) {
            SCOPED_TRACE(std::string(r.what) + " " + NameOf(kind));
            // Each reader and kind gets a fresh folder, so nothing left by one pair is counted
            // against the next.
            TempDir dir;
            const fs::path at = dir / "file";
            PutNotAFile(kind, at);
            EXPECT_EQ(Within1s([&] { return r.read(at.string()); }),
                      std::optional<uint32_t>(ERROR_ACCESS_DENIED));
            EXPECT_TRUE(StillNotAFile(kind, at)) << "nothing is written in its place";
            EXPECT_TRUE(Others(dir.path(), {"file", "file.lock"}).empty());
        }
    }
    setenv("WD_REGISTRY", registry.c_str(), 1);
}

TEST(RegistryStore, ThatCannotBeReadFailsTheCallAndStaysAsItIs) {
    if (!wd::test::MayActAsOtherUser())
        GTEST_SKIP() << "only root may act as another user";
    // Another user sets a value in a store it may not read, in a folder it may write.
    TempDir dir;
    // The folder is writable by everyone, so the other user could create a new store file beside
    // this one. Mode 0 on the store keeps that user from reading it.
    chmod(dir.path().c_str(), 0777);
    const fs::path store = dir / "registry.reg";
    const std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wardmere]\n\"v\"=\"1\"\n";
    WriteFile(store, text);
    chmod(store.c_str(), 0);
    // The probe runs as the other user with WD_REGISTRY pointing at this store. Its exit code is
    // the error from the set call.
    EXPECT_EQ(test::RunProbeAsOtherUser({"regset", "Software\\Wardmere", "v", "2"},
                                        {{"WD_REGISTRY", store.string()}}),
              int(ERROR_ACCESS_DENIED));
    // The content, the mode of 0 and root's ownership all stay. The store was neither rewritten
    // nor replaced by a file of the other user's.
    EXPECT_EQ(ReadFile(store), text);
    struct stat st {};
    ASSERT_EQ(stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
    EXPECT_EQ(st.st_uid, 0u);
}

// Owner, group, and the permission bits including setuid, setgid and sticky.
struct Stat {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

Stat StatOf(const fs::path& p) {
    struct stat st {};
    // A failed stat is not checked. The zero-initialised st then gives all zeros.
    stat(p.c_str(), &st);
    return {st.st_uid, st.st_gid, mode_t(st.st_mode & 07777)};
}

TEST(WriteWholeFile, KeepsOwnerGroupModeAndAttributes) {
    constexpr uint32_t kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const struct {
        const char* what;
        bool othersFile;
        uint32_t attributes;
    } cases[] = {
        {"its own file", false, kHiddenSystem},
        // Once the new file is read-only, only root could still give it the attributes.
        {"its own read-only file", false, kHiddenSystem | FILE_ATTRIBUTE_READONLY},
        {"another user's file", true, kHiddenSystem},
        {"another user's read-only file", true, kHiddenSystem | FILE_ATTRIBUTE_READONLY},
    };
    for (const auto& c : cases) {
        if (c.othersFile && !wd::test::MayActAsOtherUser())
            continue;
        SCOPED_TRACE(c.what);
        ScratchDrive drive;
        const fs::path file = drive / "owned.cfg";
        WriteFile(file, "old");
        if (c.othersFile) {
            // Gives the file to the other user, so the write must keep an owner that is not its
            // own.
            ASSERT_EQ(chown(file.c_str(), kOtherUid, kOtherGid), 0);
        }
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        // The attributes are set through the Windows name, which resolves to owned.cfg without
        // regard to case.
        ASSERT_TRUE(SetFileAttributes("T:\\OWNED.CFG", c.attributes));
        const Stat before = StatOf(file);

        EXPECT_EQ(WriteWholeFile(file.string(), "new bytes"), 0u);
        EXPECT_EQ(ReadFile(file), "new bytes");
        const Stat after = StatOf(file);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.gid, before.gid);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(GetFileAttributes("T:\\OWNED.CFG"), c.attributes);
        // Only the target remains in the folder; no save file is left.
        EXPECT_TRUE(Others(drive.host(), {"owned.cfg"}).empty());
    }
}

TEST(WriteWholeFile, ANewFileTakesTheModeAskedForLessTheUmask) {
    TempDir dir;
    // The old umask is saved and restored before the checks. With umask 022, a file asked for with
    // 0600 must still come out 0600, and the default is expected as 0644.
    const mode_t mask = umask(022);
    EXPECT_EQ(WriteWholeFile((dir / "a").string(), "a"), 0u);
    EXPECT_EQ(WriteWholeFile((dir / "b").string(), "b", {.newFileMode = 0600}), 0u);
    umask(mask);
    EXPECT_EQ(StatOf(dir / "a").mode, 0644u);
    EXPECT_EQ(StatOf(dir / "b").mode, 0600u);
    // A missing folder is not created; the write fails with ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(WriteWholeFile((dir / "none" / "c").string(), "c"), ERROR_PATH_NOT_FOUND);
}

// A fixed mode holds whatever the umask and whatever mode the file it replaces had; the
// owner and group are still the old file's.
TEST(WriteWholeFile, AFixedModeIsTheModeWhateverTheUmaskOrTheOldFile) {
    TempDir dir;
    WriteFile(dir / "old", "old");
    ASSERT_EQ(chmod((dir / "old").c_str(), 0777), 0);
    const Stat before = StatOf(dir / "old");
    // Umask 077 would cut 0755 down to 0700, so both masks are tried. With a fixed mode, the old
    // file's 0777 must not carry over either.
    for (const mode_t mask : {mode_t(0), mode_t(077)}) {
        const mode_t was = umask(mask);
        EXPECT_EQ(WriteWholeFile((dir / "new").string(), "n", {.fixedMode = 0755}), 0u);
        EXPECT_EQ(WriteWholeFile((dir / "old").string(), "o", {.fixedMode = 0644}), 0u);
        umask(was);
        EXPECT_EQ(StatOf(dir / "new").mode, 0755u) << mask;
        EXPECT_EQ(StatOf(dir / "old").mode, 0644u) << mask;
        EXPECT_EQ(StatOf(dir / "old").uid, before.uid);
        EXPECT_EQ(StatOf(dir / "old").gid, before.gid);
        // Removing "new" makes the next pass create it again, not rewrite it.
        fs::remove(dir / "new");
    }
}

// link.cfg points at hop, which points at real/x.cfg. The write must follow both links and leave
// each of them a link. For the dangling link, the target it names is created.
TEST(WriteWholeFile, WritesTheTargetOfALinkAndKeepsTheLink) {
    TempDir dir;
    fs::create_directories(dir / "real");
    WriteFile(dir / "real" / "x.cfg", "old");
    fs::create_symlink("real/x.cfg", dir / "hop");
    fs::create_symlink("hop", dir / "link.cfg");
    fs::create_symlink("real/missing.cfg", dir / "dangling.cfg");

    EXPECT_EQ(WriteWholeFile((dir / "link.cfg").string(), "new"), 0u);
    EXPECT_TRUE(fs::is_symlink(dir / "link.cfg"));
    EXPECT_TRUE(fs::is_symlink(dir / "hop"));
    EXPECT_EQ(ReadFile(dir / "real" / "x.cfg"), "new");
    EXPECT_EQ(WriteWholeFile((dir / "dangling.cfg").string(), "made"), 0u);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.cfg"));
    EXPECT_EQ(ReadFile(dir / "real" / "missing.cfg"), "made");
    EXPECT_TRUE(Others(dir / "real", {"x.cfg", "missing.cfg"}).empty());
}

TEST(WriteWholeFile, ALinkThatGivesWayLeavesWhatItPointsAtAlone) {
    TempDir dir;
    fs::create_directories(dir / "real");
    WriteFile(dir / "real" / "x.cfg", "old");
    chmod((dir / "real" / "x.cfg").c_str(), 0640);
    fs::create_symlink("real/x.cfg", dir / "link.cfg");
    fs::create_symlink("real/missing.cfg", dir / "dangling.cfg");
    // With Replaced, a link at the path is swapped for a regular file with newFileMode. What the
    // link pointed at is not touched.
    const WholeFileOptions replace{.newFileMode = 0600, .link = LinkAtPath::Replaced};
    for (const char* name : {"link.cfg", "dangling.cfg"}) {
        EXPECT_EQ(WriteWholeFile((dir / name).string(), "new", replace), 0u) << name;
        EXPECT_FALSE(fs::is_symlink(dir / name)) << name;
        EXPECT_EQ(ReadFile(dir / name), "new") << name;
        EXPECT_EQ(StatOf(dir / name).mode & 0777, 0600u) << name;
    }
    EXPECT_EQ(ReadFile(dir / "real" / "x.cfg"), "old");
    EXPECT_FALSE(fs::exists(dir / "real" / "missing.cfg"));
    // A plain file is rewritten as ever, keeping its mode.
    EXPECT_EQ(WriteWholeFile((dir / "real" / "x.cfg").string(), "newer", replace), 0u);
    // A plain file keeps its 0640 and does not take newFileMode's 0600.
    EXPECT_EQ(StatOf(dir / "real" / "x.cfg").mode & 0777, 0640u);
}

TEST(WriteWholeFile, RemovesWhatAKilledWriteLeftButNotWhatALiveOneHolds) {
    TempDir dir;
    WriteFile(dir / "x.cfg", "old");
    // Save files are named ".x.cfg.wdsave-" plus a suffix. AbC123 has six characters and no live
    // holder, so it is removed. live01 is held under an exclusive flock and stays. toolong1 has
    // eight characters, does not fit the pattern, and stays.
    WriteFile(dir / ".x.cfg.wdsave-AbC123", "half");
    WriteFile(dir / ".x.cfg.wdsave-live01", "busy");
    WriteFile(dir / ".x.cfg.wdsave-toolong1", "not ours");
    const int live = open((dir / ".x.cfg.wdsave-live01").c_str(), O_RDONLY | O_CLOEXEC);
    // The exclusive flock marks live01 as held by a writer that is still running.
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    EXPECT_EQ(WriteWholeFile((dir / "x.cfg").string(), "new"), 0u);
    EXPECT_EQ(ReadFile(dir / "x.cfg"), "new");
    EXPECT_EQ(Others(dir.path(), {"x.cfg"}),
              (std::vector<std::string>{".x.cfg.wdsave-live01", ".x.cfg.wdsave-toolong1"}));
    close(live);
}

TEST(WriteWholeFile, InAFolderItMayNotWriteItWritesInPlaceUnlessRefused) {
    if (!wd::test::MayActAsOtherUser())
        GTEST_SKIP() << "only root may act as another user";
    TempDir dir;
    // The folder is root's with 0755, so the other user cannot create a save file beside the
    // target. The target itself is that user's and writable, so only an in-place write can
    // succeed.
    chmod(dir.path().c_str(), 0755);
    const fs::path file = dir / "x.cfg";
    WriteFile(file, "old and longer");
    // The second name shares the file's inode, so an in-place write shows under both names.
    fs::create_hard_link(file, dir / "second.cfg");
    ASSERT_EQ(chown(file.c_str(), kOtherUid, kOtherGid), 0);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);

    // With "refuse", the in-place fallback is off, so the write fails and the text is unchanged.
    EXPECT_EQ(test::RunProbeAsOtherUser({"write", file.string(), "new", "refuse"}),
              int(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadFile(file), "old and longer");
    EXPECT_EQ(test::RunProbeAsOtherUser({"write", file.string(), "new"}), 0);
    // "new" is shorter than the old text, so reading back exactly "new" shows the file was cut to
    // the new length.
    EXPECT_EQ(ReadFile(file), "new");
    EXPECT_EQ(ReadFile(dir / "second.cfg"), "new") << "in place: every name sees it";
    const Stat after = StatOf(file);
    EXPECT_EQ(after.uid, kOtherUid);
    EXPECT_EQ(after.mode, 0644u);
    EXPECT_TRUE(Others(dir.path(), {"x.cfg", "second.cfg"}).empty());
}

// Without the in-place fallback, the file is replaced under x.cfg only. The other hard link keeps
// the old content.
TEST(WriteWholeFile, AHardLinkedFileIsReplacedUnderItsOwnNameOnly) {
    TempDir dir;
    WriteFile(dir / "x.cfg", "old");
    fs::create_hard_link(dir / "x.cfg", dir / "second.cfg");
    EXPECT_EQ(WriteWholeFile((dir / "x.cfg").string(), "new"), 0u);
    EXPECT_EQ(ReadFile(dir / "x.cfg"), "new");
    EXPECT_EQ(ReadFile(dir / "second.cfg"), "old");
}

} // namespace
} // namespace wd::platform
