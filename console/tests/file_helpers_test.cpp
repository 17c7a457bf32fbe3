// The console's file routines on real files and a drive table of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "scripted_boxes.h"
#include "test_env.h"
#include "wd/console/file_helpers.h"
#include "wd/console/message_boxes.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;
namespace pf = wd::platform;
using wd::test::ReadFile;
using wd::test::WriteFile;

// Both attributes together. One test sets them and then checks that both are back after the file
// is closed.
constexpr uint32_t kRoHidden = pf::FILE_ATTRIBUTE_READONLY | pf::FILE_ATTRIBUTE_HIDDEN;

// T: is a scratch folder, A: a diskette drive with no disk in it, Q: a fixed drive whose
// folder is gone.
class Files : public ::testing::Test {
protected:
    // Each test gets its own temporary root. The drive table names folders under it, and only "t"
    // is created.
    wd::test::TempDir root;
    void SetUp() override {
        fs::create_directories(root / "t");
        // The table is written to the file named by WD_DRIVES. A:'s "floppy" folder and Q:'s
        // "gone" folder are not created, which makes A: a removable drive with no disk and Q: a
        // fixed drive without its root folder.
        WriteFile(std::getenv("WD_DRIVES"),
                  "[T:]\nFolder=" + (root / "t").string() + "\nType=fixed\n" +
                      "[A:]\nFolder=" + (root / "floppy").string() + "\nType=removable\n" +
                      "[Q:]\nFolder=" + (root / "gone").string() + "\nType=fixed\n");
        // Cleared so that an error left by an earlier test cannot satisfy a check here.
        LastIoError = 0;
    }
    // The host file that stands behind a name on T:.
    fs::path Host(const std::string& name) const { return root / "t" / name; }
};

TEST_F(Files, TestOpenModesAndTheirErrors) {
    WriteFile(Host("DATA.TXT"), "data");
    ASSERT_TRUE(pf::SetFileAttributes("T:\\DATA.TXT", pf::FILE_ATTRIBUTE_READONLY));
    struct Case {
        const char* name;
        uint16_t mode;
        int32_t error;
    } cases[] = {
        {"T:\\DATA.TXT", OPEN_READ, 0},       {"T:\\DATA.TXT", OPEN_WRITE, 0}, // tried for reading
        {"T:\\DATA.TXT", OPEN_READ_WRITE, 5}, {"T:\\DATA.TXT", OPEN_CREATE, 5},
        {"T:\\NONE.TXT", OPEN_READ, 2},       {"T:\\NODIR\\NONE.TXT", OPEN_READ, 3},
        {"A:\\NONE.TXT", OPEN_READ, 21},
    };
    for (const Case& c : cases) {
        // Set before each probe so that a successful open must reset it to 0, not merely leave it
        // alone.
        LastIoError = 77;
        // DATA.TXT is read-only, so read-write and create fail with the code each case lists,
        // while plain write succeeds because it is tried for reading. A missing file, a missing
        // folder and the disk-less A: give three different codes.
        EXPECT_EQ(TestOpen(c.name, c.mode), c.error == 0) << c.name << " " << c.mode;
        EXPECT_EQ(LastIoError, c.error) << c.name << " " << c.mode;
    }
    // None of the probes changed the read-only file's contents.
    EXPECT_EQ(ReadFile(Host("DATA.TXT")), "data");
    EXPECT_TRUE(FileMissing("T:\\NONE.TXT"));
    EXPECT_FALSE(FileMissing("T:\\DATA.TXT"));
    // A missing folder makes FileMissing false: only a missing file inside an existing folder
    // counts as missing.
    EXPECT_FALSE(FileMissing("T:\\NODIR\\NONE.TXT"));
}

TEST_F(Files, ReadOnlyHiddenFileIsWrittenAndGetsItsAttributesBack) {
    WriteFile(Host("SECRET.DAT"), "old contents");
    ASSERT_TRUE(pf::SetFileAttributes("T:\\SECRET.DAT", kRoHidden));
    std::unique_ptr<TMyFile> f;
    // Opening for create clears both attributes and records which ones it cleared. CloseMyFile
    // uses that record to set them again after the write.
    ASSERT_TRUE(OpenMyFile(f, "T:\\SECRET.DAT", OPEN_CREATE));
    EXPECT_EQ(f->ClearedReadOnly, 1);
    EXPECT_EQ(f->ClearedHidden, 1);
    EXPECT_EQ(pf::GetFileAttributes("T:\\SECRET.DAT") & kRoHidden, 0u);
    ASSERT_TRUE(f->WriteBlock("new", 3));
    EXPECT_EQ(f->BytesWritten, 3u);
    EXPECT_TRUE(CloseMyFile(f));
    // Create truncates, so the three new bytes replace "old contents" entirely.
    EXPECT_EQ(ReadFile(Host("SECRET.DAT")), "new");
    EXPECT_EQ(pf::GetFileAttributes("T:\\SECRET.DAT") & kRoHidden, kRoHidden);
}

TEST_F(Files, WriteModesOnAMissingFileCreateIt) {
    // Both write modes create a missing file. The mode number in each name keeps the two files
    // apart.
    for (uint16_t mode : {OPEN_WRITE, OPEN_READ_WRITE}) {
        const std::string name = "T:\\NEW" + std::to_string(mode) + ".DAT";
        std::unique_ptr<TMyFile> f;
        ASSERT_TRUE(OpenMyFile(f, name, mode)) << mode;
        EXPECT_TRUE(f->WriteBlock("abc", 3));
        CloseMyFile(f);
        EXPECT_EQ(ReadFile(Host("NEW" + std::to_string(mode) + ".DAT")), "abc");
    }
}

TEST_F(Files, ReadBlockReportsAShortRead) {
    WriteFile(Host("SHORT.DAT"), "12345");
    std::unique_ptr<TMyFile> f;
    ASSERT_TRUE(OpenMyFile(f, "T:\\SHORT.DAT", OPEN_READ));
    char buf[10];
    // A request for 10 bytes against a 5-byte file returns false, and BytesRead still reports the
    // 5 bytes that were read.
    EXPECT_FALSE(f->ReadBlock(buf, sizeof buf));
    EXPECT_EQ(f->BytesRead, 5u);
    EXPECT_EQ(f->Size(), 5);
    CloseMyFile(f);
}

TEST_F(Files, AFailedOpenPutsBackTheAttributesItCleared) {
    fs::create_directories(Host("HIDDEN"));
    ASSERT_TRUE(pf::SetFileAttributes("T:\\HIDDEN", pf::FILE_ATTRIBUTE_HIDDEN));
    std::unique_ptr<TMyFile> f;
    // A hidden folder opened as a file fails and leaves the pointer null. The hidden attribute
    // that was cleared for the attempt is set again.
    EXPECT_FALSE(OpenMyFile(f, "T:\\HIDDEN", OPEN_READ));
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(LastIoError, 5);
    EXPECT_TRUE(pf::GetFileAttributes("T:\\HIDDEN") & pf::FILE_ATTRIBUTE_HIDDEN);
}

// PathKind both classifies the path and rewrites it in absolute form: ".." is resolved and a
// trailing backslash is kept. Drive letters missing from the table, a root folder that is gone and
// a drive without a disk all give PATH_NONE.
TEST_F(Files, PathKinds) {
    WriteFile(Host("FILE.TXT"), "x");
    WriteFile(Host("DIR/INNER.TXT"), "x");
    fs::create_directories(Host("EMPTY"));
    struct Case {
        std::string path;
        int kind;
        std::string absolute;
    } cases[] = {
        {"T:\\FILE.TXT", PATH_FILE, "T:\\FILE.TXT"},
        {"T:\\DIR", PATH_FOLDER, "T:\\DIR"},
        {"T:\\DIR\\..\\EMPTY", PATH_FOLDER, "T:\\EMPTY"},
        {"T:\\EMPTY\\", PATH_FOLDER, "T:\\EMPTY\\"},
        {"T:\\DIR\\", PATH_FOLDER, "T:\\DIR\\"}, // the folder itself, not what it holds
        {"T:\\NONE", PATH_NONE, "T:\\NONE"},
        {"T:\\NODIR\\NONE", PATH_NONE, "T:\\NODIR\\NONE"},
        {"T:\\", PATH_FOLDER, "T:\\"},
        {"Z:\\", PATH_FOLDER, "Z:\\"},
        {"B:\\", PATH_NONE, "B:\\"},   // no such drive
        {"Q:\\", PATH_NONE, "Q:\\"},   // a drive without its root folder
        {"A:\\X", PATH_NONE, "A:\\X"}, // not ready
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(PathKind(path), c.kind) << c.path;
        EXPECT_EQ(path, c.absolute);
    }
    // A relative name is taken from the current folder, not as a drive root.
    const Case relative[] = {
        {"zzz", PATH_NONE, "T:\\DIR\\zzz"},
        {"INNER.TXT", PATH_FILE, "T:\\DIR\\INNER.TXT"},
        {"..\\EMPTY", PATH_FOLDER, "T:\\EMPTY"},
        {"\\DIR", PATH_FOLDER, "T:\\DIR"},
    };
    const fs::path old = fs::current_path();
    // The host folder behind T:\DIR becomes the current folder. Relative names then resolve from
    // it, and "\DIR" resolves from the root of T:.
    fs::current_path(Host("DIR"));
    for (const Case& c : relative) {
        std::string path = c.path;
        EXPECT_EQ(PathKind(path), c.kind) << c.path;
        EXPECT_EQ(path, c.absolute);
    }
    // The old folder is restored so that later tests do not resolve names from T:\DIR.
    fs::current_path(old);
    // DirExists accepts a trailing backslash, and a file is not a folder to it.
    EXPECT_TRUE(DirExists("T:\\DIR\\"));
    EXPECT_TRUE(DirExists("T:\\"));
    EXPECT_FALSE(DirExists("T:\\FILE.TXT"));
    EXPECT_FALSE(DirExists("T:\\NONE\\"));
}

// A name is looked up as it is written, never as a pattern: what the platform would
// create under that name, and nothing else, is found.
TEST_F(Files, NamesAreLookedUpLiterally) {
    // The host holds folders literally named "X:Y" and "Q*". A lookup finds exactly those names,
    // while "?", "*" and "*.*" match nothing, a trailing dot is not stripped, and case is ignored,
    // so "abcdef" finds ABCDEF.
    fs::create_directories(Host("ABCDEF"));
    fs::create_directories(Host("X:Y"));
    fs::create_directories(Host("Q*"));
    WriteFile(Host("FILE.TXT"), "x");
    struct Case {
        const char* path;
        int kind;
    } cases[] = {
        {"T:\\??????", PATH_NONE},   {"T:\\A*", PATH_NONE},       {"T:\\FILE.T?T", PATH_NONE},
        {"T:\\*", PATH_NONE},        {"T:\\*.*", PATH_NONE},      {"T:\\??????\\", PATH_NONE},
        {"?:\\", PATH_NONE},         {"T:\\ABCDEF.", PATH_NONE},  {"T:\\FILE.TXT.", PATH_NONE},
        {"T:\\ABCDEF", PATH_FOLDER}, {"T:\\abcdef", PATH_FOLDER}, {"T:\\X:Y", PATH_FOLDER},
        {"T:\\X", PATH_NONE},        {"T:\\Q*", PATH_FOLDER},     {"T:\\Q", PATH_NONE},
    };
    for (const Case& c : cases) {
        std::string p = c.path;
        EXPECT_EQ(PathKind(p), c.kind) << c.path;
        // DirExists must agree with PathKind in every case.
        EXPECT_EQ(DirExists(c.path), c.kind == PATH_FOLDER) << c.path;
    }
}

TEST_F(Files, HiddenFoldersAreNotFolders) {
    fs::create_directories(Host("SECRET"));
    ASSERT_TRUE(pf::SetFileAttributes("T:\\SECRET", pf::FILE_ATTRIBUTE_HIDDEN));
    // Although the folder exists, DirExists reports false once it is hidden.
    EXPECT_FALSE(DirExists("T:\\SECRET"));
}

TEST_F(Files, DriveTypesAndExistence) {
    EXPECT_TRUE(DriveExists('T'));
    // A removable drive counts as existing even without its folder, whereas the fixed Q: without
    // its folder does not.
    EXPECT_TRUE(DriveExists('A')) << "a drive without a disk still exists";
    EXPECT_FALSE(DriveExists('B'));
    EXPECT_FALSE(DriveExists('Q'));
    EXPECT_EQ(DriveTypeOf('A'), 2u);
    EXPECT_EQ(DriveTypeOf('T'), 3u);
}

TEST_F(Files, DirWritableCreatesAndDeletesOnlyItsOwnFile) {
    // DirWritable makes its test file and deletes it again, so the folder is left empty.
    EXPECT_TRUE(DirWritable("T:\\", false));
    EXPECT_EQ(LastIoError, 0);
    EXPECT_TRUE(fs::is_empty(root / "t"));

    // A file of that name stays as it is; so does the target of a link of that name.
    WriteFile(Host("O&VWRT.TST"), "keep me");
    WriteFile(root / "elsewhere.txt", "outside");
    fs::create_directories(Host("LINKED"));
    fs::create_symlink(root / "elsewhere.txt", Host("LINKED/O&VWRT.TST"));
    EXPECT_TRUE(DirWritable("T:\\", false));
    // In LINKED the test file's name is a link to a file outside T:. The folder still counts as
    // writable, and neither the link nor its target is changed.
    EXPECT_TRUE(DirWritable("T:\\LINKED", false));
    EXPECT_EQ(ReadFile(Host("O&VWRT.TST")), "keep me");
    EXPECT_EQ(ReadFile(root / "elsewhere.txt"), "outside");
    EXPECT_TRUE(fs::is_symlink(Host("LINKED/O&VWRT.TST")));
    // T: holds exactly O&VWRT.TST and LINKED, so no test file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "t"), fs::directory_iterator()), 2);
}

TEST_F(Files, DirWritableWithoutAskShowsNothing) {
    wd::test::ScriptedBoxes boxes;
    EXPECT_FALSE(DirWritable("T:\\NONE", false));
    // Without asking, the missing folder only sets LastIoError and shows no box.
    EXPECT_EQ(LastIoError, 3);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Files, DirWritableAsksRetryOrIgnoreUntilIgnore) {
    // The boxes answer Retry, Retry, Ignore, so DirWritable asks three times and gives up with
    // false on Ignore.
    wd::test::ScriptedBoxes boxes({mbRetry, mbRetry, mbIgnore});
    EXPECT_FALSE(DirWritable("T:\\NONE", true));
    ASSERT_EQ(boxes.shown.size(), 3u);
    for (const auto& box : boxes.shown) {
        // The path shown gets a trailing backslash. Each box offers Retry and Ignore, and Retry is
        // both the default and the answer on time-out.
        EXPECT_EQ(box.text, "T:\\NONE\\ - msgIOerr03");
        EXPECT_EQ(box.buttons, uint32_t(mbRetry | mbIgnore));
        EXPECT_EQ(box.defaultButton, uint32_t(mbRetry));
        EXPECT_EQ(box.timeoutResult, uint32_t(mbRetry));
    }
}

TEST_F(Files, DirWritableStopsAskingOnceTheFolderIsThere) {
    int asked = 0;
    // SetDialogPresenter returns the presenter it replaces, which is put back at the end.
    auto previous = pf::SetDialogPresenter([&](const pf::DialogRequest&) -> uint32_t {
        ++asked;
        // The folder appears during the first question, so the Retry that follows finds it and no
        // second box is shown.
        fs::create_directories(root / "t" / "LATER");
        return mbRetry;
    });
    EXPECT_TRUE(DirWritable("T:\\LATER", true));
    EXPECT_EQ(asked, 1);
    pf::SetDialogPresenter(previous);
}

TEST_F(Files, DriveReadyListsTheDrive) {
    struct Case {
        char letter;
        bool ready;
        int32_t error;
    } cases[] = {
        {'T', true, 2},   // empty: nothing matched
        {'A', false, 21}, // no disk
        {'B', false, 3},
    };
    // T:'s folder is emptied before the cases run.
    fs::remove_all(root / "t");
    fs::create_directories(root / "t");
    for (const Case& c : cases) {
        const bool ready = DriveReady(c.letter);
        EXPECT_EQ(ready, c.ready) << c.letter;
        if (!c.ready) {
            EXPECT_EQ(LastIoError, c.error) << c.letter;
        }
    }
    WriteFile(Host("ONE.TXT"), "1");
    // Once a file is present, T: is ready and LastIoError is cleared to 0.
    EXPECT_TRUE(DriveReady('T'));
    EXPECT_EQ(LastIoError, 0);

    // Creating A:'s folder makes the drive ready even though it holds nothing.
    fs::create_directories(root / "floppy"); // the diskette is in, formatted and empty
    EXPECT_TRUE(DriveReady('A'));

    fs::remove(root / "floppy");
    // With the folder removed again, DriveReady leaves its error in LastIoError, and ReportIoError
    // shows the message key for that error after the given name.
    DriveReady('A');
    wd::test::ScriptedBoxes boxes;
    ReportIoError("A:", mbOk);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "A: - msgIOerr15");
}

} // namespace
} // namespace wd::console
