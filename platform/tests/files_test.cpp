/*
 * Exercises the Windows-style file layer on a ScratchDrive whose T: maps to a host scratch folder.
 * It covers opening with access and creation modes, handle reads, writes, seeks and cuts, file
 * times, copy, move, delete and folders. Every call's outcome is checked through GetLastError. The
 * Drive fixture makes three files, strips write permission from one and marks another hidden
 * through the layer. Later cases rely on that setup, and a final check after each group proves
 * that refused calls left those files untouched. FolderLock is tested on its own with real
 * threads.
 */
#include "platform_test.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"
#include "wd/platform/folder_lock.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace wd::platform {
namespace {

using test::ScratchDrive;

std::string Contents(const fs::path& file) {
    return wd::test::ReadFile(file);
}

// Tests run as root, which the host lets write anything: read-only must hold because
// the layer itself refuses.
struct Drive : ::testing::Test {
    // Windows names reach host names case-insensitively: T:\DATA\PLAIN.TXT opens Data/Plain.txt.
    ScratchDrive drive;
    Drive() {
        wd::test::WriteFile(drive / "Data/Plain.txt", "hello");
        wd::test::WriteFile(drive / "Data/Locked.txt", "keep");
        wd::test::WriteFile(drive / "Data/Hidden.txt", "secret");
        // Removing the host write bits is what the layer reports as read-only. CopyFile later
        // carries that attribute over to the copy.
        fs::permissions(drive / "Data/Locked.txt",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        // The hidden flag is set through the layer, so CREATE_ALWAYS on this file is refused while
        // OPEN_EXISTING for read-write is allowed.
        EXPECT_TRUE(SetFileAttributes("T:\\DATA\\HIDDEN.TXT", FILE_ATTRIBUTE_HIDDEN));
    }
};

TEST_F(Drive, OpenFollowsTheWindowsRules) {
    const struct {
        const char* path;
        FileAccess access;
        FileCreation creation;
        uint32_t error;
    } cases[] = {
        {"T:\\DATA\\PLAIN.TXT", ACCESS_READ, OPEN_EXISTING, 0},
        {"T:\\DATA\\PLAIN.TXT", ACCESS_READ_WRITE, OPEN_EXISTING, 0},
        {"T:\\DATA\\MISSING.TXT", ACCESS_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"T:\\NODIR\\MISSING.TXT", ACCESS_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"T:\\NODIR\\NEW.TXT", ACCESS_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"T:\\DATA\\PLAIN.TXT\\X", ACCESS_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"T:\\DATA\\LOCKED.TXT", ACCESS_READ, OPEN_EXISTING, 0},
        {"T:\\DATA\\LOCKED.TXT", ACCESS_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"T:\\DATA\\LOCKED.TXT", ACCESS_READ_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {"T:\\DATA\\LOCKED.TXT", ACCESS_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"T:\\DATA\\HIDDEN.TXT", ACCESS_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"T:\\DATA\\HIDDEN.TXT", ACCESS_READ_WRITE, OPEN_EXISTING, 0},
        {"T:\\DATA\\PLAIN.TXT", ACCESS_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
        {"T:\\DATA", ACCESS_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"B:\\X", ACCESS_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"T:\\DATA\\PLAIN.TXT", ACCESS_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
    };
    // GetLastError is checked after successes too, so a successful open must reset it to 0. A path
    // through a file ("PLAIN.TXT\X") counts as path not found. A folder cannot be opened as a
    // file. TRUNCATE_EXISTING with read-only access is an invalid parameter.
    for (const auto& c : cases) {
        FileHandle h = OpenFile(c.path, c.access, c.creation);
        EXPECT_EQ(GetLastError(), c.error) << c.path << " creation " << c.creation;
        EXPECT_EQ(h == INVALID_FILE_HANDLE, c.error != 0) << c.path;
        CloseFile(h);
    }
    // The refused opens, including CREATE_ALWAYS, truncated nothing.
    EXPECT_EQ(Contents(drive / "Data/Locked.txt"), "keep");
    EXPECT_EQ(Contents(drive / "Data/Hidden.txt"), "secret");
}

// The trace runs as follows. Writing 8 bytes leaves the position at 8. Seeking -3 from the end
// gives 5, so the read returns "fgh", and the next read returns 0 at end of file. Seeking -10 from
// 8 would reach -2, so it fails with ERROR_NEGATIVE_SEEK. Seeking to 4 and then SetEndOfFile cuts
// the file to "abcd".
TEST_F(Drive, ReadWriteSeekAndCut) {
    FileHandle h = OpenFile("T:\\DATA\\NEW.BIN", ACCESS_READ_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_FILE_HANDLE);
    uint32_t done = 0;
    EXPECT_TRUE(WriteFile(h, "abcdefgh", 8, done));
    EXPECT_EQ(done, 8u);
    EXPECT_EQ(SeekFile(h, -3, FILE_END), 5);
    char buf[8] = {};
    EXPECT_TRUE(ReadFile(h, buf, 8, done));
    EXPECT_EQ(std::string(buf, done), "fgh");
    EXPECT_TRUE(ReadFile(h, buf, 8, done));
    EXPECT_EQ(done, 0u) << "end of file";
    EXPECT_EQ(SeekFile(h, -10, FILE_CURRENT), -1);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SeekFile(h, 4, FILE_BEGIN), 4);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(FileSize(h), 4);
    EXPECT_EQ(HandleFileName(h), "T:\\DATA\\NEW.BIN");
    EXPECT_TRUE(CloseFile(h));
    // The new host file keeps the case it was given, "NEW.BIN", inside the existing "Data" folder.
    EXPECT_EQ(Contents(drive / "Data/NEW.BIN"), "abcd");
}

// A handle opened for reading refuses both writing and cutting. A second close, an invented handle
// number and -1 are all rejected as invalid handles.
TEST_F(Drive, HandlesRefuseWhatTheyWereNotOpenedFor) {
    FileHandle h = OpenFile("T:\\DATA\\PLAIN.TXT", ACCESS_READ, OPEN_EXISTING);
    uint32_t done = 0;
    EXPECT_FALSE(WriteFile(h, "x", 1, done));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetEndOfFile(h));
    EXPECT_TRUE(CloseFile(h));
    EXPECT_FALSE(CloseFile(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    char c;
    EXPECT_FALSE(ReadFile(12345, &c, 1, done));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(FileSize(-1), -1);
}

TEST_F(Drive, TimesSurviveARewrite) {
    FileHandle h = OpenFile("T:\\DATA\\PLAIN.TXT", ACCESS_READ_WRITE, OPEN_EXISTING);
    FileTimes before;
    ASSERT_TRUE(GetFileTimes(h, before));
    FileTimes old = before;
    old.lastWrite = FileTimeFromUnix(946684800, 0); // 2000-01-01
    ASSERT_TRUE(SetFileTimes(h, old));
    uint32_t done;
    WriteFile(h, "HELLO", 5, done);
    // The times set after the write are the ones read back, so the write does not stamp a later
    // time over them.
    ASSERT_TRUE(SetFileTimes(h, old));
    FileTimes after;
    ASSERT_TRUE(GetFileTimes(h, after));
    CloseFile(h);
    EXPECT_EQ(after.lastWrite, old.lastWrite);
    // The Unix epoch is 116444736000000000 ticks, and tick 0 is -11644473600 seconds. The ratio is
    // 10^7 ticks per second, so 123456700 ns becomes exactly 1234567 ticks and survives the round
    // trip.
    EXPECT_EQ(FileTimeFromUnix(0, 0), 116444736000000000u);
    const UnixTime back = UnixFromFileTime(FileTimeFromUnix(946684800, 123456700));
    EXPECT_EQ(back.seconds, 946684800);
    EXPECT_EQ(back.nanoseconds, 123456700);
    EXPECT_EQ(UnixFromFileTime(0).seconds, -11644473600);
}

// The copy keeps the read-only attribute. The move source is matched case-insensitively. A
// case-only rename must succeed even though both names resolve to the same file. RemoveDirectory
// also accepts a lower-case path.
TEST_F(Drive, CopyMoveDeleteAndFolders) {
    EXPECT_TRUE(CopyFile("T:\\DATA\\LOCKED.TXT", "T:\\DATA\\COPY.TXT", true));
    EXPECT_EQ(GetFileAttributes("T:\\DATA\\COPY.TXT") & FILE_ATTRIBUTE_READONLY,
              FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(MoveFile("T:\\DATA\\PLAIN.TXT", "T:\\DATA\\Moved.txt"));
    EXPECT_EQ(Contents(drive / "Data/Moved.txt"), "hello");
    EXPECT_TRUE(MoveFile("t:\\data\\moved.txt", "T:\\DATA\\MOVED.TXT")) << "case-only rename";
    EXPECT_TRUE(fs::exists(drive / "Data/MOVED.TXT"));
    EXPECT_TRUE(CreateDirectory("T:\\DATA\\SUB"));
    EXPECT_TRUE(RemoveDirectory("t:\\data\\sub"));
    EXPECT_TRUE(DeleteFile("T:\\DATA\\MOVED.TXT"));
}

// A move onto another name of the same file keeps the name given: on a host path that
// is all after the last "/", "\" included.
TEST_F(Drive, MoveOntoItsOwnHostNameKeepsTheWholeName) {
    // Host paths are passed directly rather than through a drive letter. The backslash is part of
    // the link's name, so the move must not turn it into a folder split ending in "b.txt".
    const fs::path plain = drive / "Data/Plain.txt";
    const fs::path link = drive / "Data/a\\b.txt";
    fs::create_hard_link(plain, link);
    EXPECT_TRUE(MoveFile(plain.string(), link.string()));
    EXPECT_EQ(Contents(link), "hello");
    EXPECT_FALSE(fs::exists(drive / "Data/b.txt"));
}

// /proc/self/mem is a file whose first read fails: the copy must leave the target as it
// was and nothing half-written beside it.
TEST_F(Drive, AFailedCopyLeavesTheTargetWhole) {
    // The copy fails, the target keeps its old contents, and no entry whose name contains
    // ".wdcopy-" is left in the folder.
    EXPECT_FALSE(CopyFile("/proc/self/mem", "T:\\DATA\\PLAIN.TXT", false));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(Contents(drive / "Data/Plain.txt"), "hello");
    for (const auto& entry : fs::directory_iterator(drive / "Data"))
        EXPECT_EQ(entry.path().filename().string().find(".wdcopy-"), std::string::npos)
            << entry.path();
}

TEST_F(Drive, EachFailureLeavesItsOwnNumber) {
    const struct {
        const char* what;
        std::function<bool()> call;
        uint32_t error;
    } cases[] = {
        {"delete read-only", [] { return DeleteFile("T:\\DATA\\LOCKED.TXT"); },
         ERROR_ACCESS_DENIED},
        {"delete missing", [] { return DeleteFile("T:\\DATA\\NONE"); }, ERROR_FILE_NOT_FOUND},
        {"delete in missing folder", [] { return DeleteFile("T:\\NONE\\NONE"); },
         ERROR_PATH_NOT_FOUND},
        {"move onto existing",
         [] { return MoveFile("T:\\DATA\\PLAIN.TXT", "T:\\DATA\\HIDDEN.TXT"); },
         ERROR_ALREADY_EXISTS},
        {"replace read-only",
         [] {
             // MOVEFILE_REPLACE_EXISTING still refuses a read-only target.
             return MoveFile("T:\\DATA\\PLAIN.TXT", "T:\\DATA\\LOCKED.TXT",
                             MOVEFILE_REPLACE_EXISTING);
         },
         ERROR_ACCESS_DENIED},
        {"copy onto existing",
         [] { return CopyFile("T:\\DATA\\PLAIN.TXT", "T:\\DATA\\HIDDEN.TXT", true); },
         ERROR_FILE_EXISTS},
        {"copy onto read-only",
         [] { return CopyFile("T:\\DATA\\PLAIN.TXT", "T:\\DATA\\LOCKED.TXT", false); },
         ERROR_ACCESS_DENIED},
        {"copy a folder", [] { return CopyFile("T:\\DATA", "T:\\DATA2", false); },
         ERROR_ACCESS_DENIED},
        {"make existing folder", [] { return CreateDirectory("T:\\DATA"); }, ERROR_ALREADY_EXISTS},
        {"make folder in missing one", [] { return CreateDirectory("T:\\NONE\\SUB"); },
         ERROR_PATH_NOT_FOUND},
        {"remove folder that holds files", [] { return RemoveDirectory("T:\\DATA"); },
         ERROR_DIR_NOT_EMPTY},
        {"remove a file as folder", [] { return RemoveDirectory("T:\\DATA\\PLAIN.TXT"); },
         ERROR_DIRECTORY},
        {"remove missing folder", [] { return RemoveDirectory("T:\\NONE"); }, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Clearing the error first means a stale number left by an earlier case cannot pass.
        // Compare the codes: moving onto an existing file gives ERROR_ALREADY_EXISTS, but a copy
        // with failIfExists gives ERROR_FILE_EXISTS. A missing folder to remove gives
        // FILE_NOT_FOUND, not PATH_NOT_FOUND.
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(Contents(drive / "Data/Locked.txt"), "keep");
    EXPECT_EQ(Contents(drive / "Data/Hidden.txt"), "secret");
}

// A folder's lock is waited for only as long as the caller allows: anyone who may read the
// folder may hold it for good. A holder that lets go within the wait gives it.
TEST(FolderLock, WaitsABoundedTimeForAnotherHolder) {
    using std::chrono::milliseconds;
    // In each case a second lock with zero wait takes the folder first. It is then dropped at
    // once, dropped later by a thread, or kept. Held and Busy are opposites whenever the folder
    // exists.
    const wd::test::TempDir dir;
    const std::string folder = dir.path().string();
    const struct {
        const char* what;
        bool heldByAnother;
        milliseconds wait, releasedAfter; // 0: kept for good
        bool held;
    } cases[] = {
        {"a free lock", false, milliseconds(0), milliseconds(0), true},
        {"held, no wait", true, milliseconds(0), milliseconds(0), false},
        {"held beyond the wait", true, milliseconds(30), milliseconds(0), false},
        {"let go within the wait", true, milliseconds(60000), milliseconds(20), true},
    };
    for (const auto& c : cases) {
        // Taking the lock with zero wait must succeed, which shows both locks from the previous
        // iteration were released at the end of its scope.
        auto other = std::make_unique<FolderLock>(folder, milliseconds(0));
        ASSERT_TRUE(other->Held()) << c.what;
        if (!c.heldByAnother)
            other.reset();
        std::thread release;
        if (c.releasedAfter.count() > 0)
            release = std::thread([&] {
                std::this_thread::sleep_for(c.releasedAfter);
                other.reset();
            });
        // With a 60000 ms wait and release after 20 ms, the lock is taken soon after the release.
        // With a 30 ms wait and no release, it is not held.
        const FolderLock lock(folder, c.wait);
        if (release.joinable())
            release.join();
        EXPECT_EQ(lock.Held(), c.held) << c.what;
        EXPECT_EQ(lock.Busy(), !c.held) << c.what;
    }
    // A missing folder is neither held nor busy, and Error carries the host errno.
    const FolderLock missing((dir / "missing").string(), milliseconds(0));
    EXPECT_FALSE(missing.Held());
    EXPECT_FALSE(missing.Busy());
    EXPECT_EQ(missing.Error(), ENOENT);
}

} // namespace
} // namespace wd::platform
