/*
 * Checks how file attributes are stored and read back through drive-letter paths on a scratch
 * folder mapped as T:. Each case sets attributes, then expects a given value back, covering plain
 * round trips, names beginning with a dot, new files and folders, and the errors for missing
 * paths.
 */
#include "platform_test.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace wd::platform {
namespace {

using test::ScratchDrive;

TEST(Attributes, RoundTripThroughModeAndExtendedAttribute) {
    ScratchDrive drive;
    wd::test::WriteFile(drive / "f.txt", "x");
    fs::create_directories(drive / "dir");
    // The files were made in lower case but are named here in upper case, so lookup ignores case.
    // The DIRECTORY bit is dropped when set on a file, and a folder reads DIRECTORY whatever is
    // set on it.
    const struct {
        const char* path;
        uint32_t set;
        uint32_t get;
    } cases[] = {
        {"T:\\F.TXT", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
        {"T:\\F.TXT", FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
        {"T:\\F.TXT", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY},
        {"T:\\F.TXT", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"T:\\F.TXT", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {"T:\\F.TXT", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
        {"T:\\DIR", 0, FILE_ATTRIBUTE_DIRECTORY},
        {"T:\\DIR", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SetFileAttributes(c.path, c.set)) << c.path << " " << c.set;
        EXPECT_EQ(GetFileAttributes(c.path), c.get) << c.path << " " << c.set;
    }
}

TEST(Attributes, NamesBeginningWithADotAreHidden) {
    ScratchDrive drive;
    wd::test::WriteFile(drive / ".cfg", "x");
    fs::create_directories(drive / ".cache");
    // A dot name reads HIDDEN before any attribute is set, alongside ARCHIVE for a new file or
    // DIRECTORY for a folder.
    EXPECT_EQ(GetFileAttributes("T:\\.cfg"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributes("T:\\.cache"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
    // The other attributes are set and read as on any file; the name keeps it hidden.
    const struct {
        const char* path;
        uint32_t set;
        uint32_t get;
    } cases[] = {
        {"T:\\.cfg", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
        {"T:\\.cfg", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_HIDDEN},
        {"T:\\.cache", FILE_ATTRIBUTE_SYSTEM,
         FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY},
    };
    // Setting NORMAL clears the other bits, but HIDDEN stays because it comes from the name.
    for (const auto& c : cases) {
        EXPECT_TRUE(SetFileAttributes(c.path, c.set)) << c.path << " " << c.set;
        EXPECT_EQ(GetFileAttributes(c.path), c.get) << c.path << " " << c.set;
    }
}

TEST(Attributes, NewFilesAreArchivedAndFoldersPlain) {
    ScratchDrive drive;
    wd::test::WriteFile(drive / "new.txt", "x");
    // A new file reads ARCHIVE alone, and the drive root reads as a plain folder.
    EXPECT_EQ(GetFileAttributes("T:\\NEW.TXT"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributes("T:\\"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Attributes, MissingFilesAndFolders) {
    ScratchDrive drive;
    // A missing file in an existing folder gives ERROR_FILE_NOT_FOUND, while a missing folder or
    // an unmapped drive letter gives ERROR_PATH_NOT_FOUND. Setting reports the same error as
    // reading.
    const struct {
        const char* path;
        uint32_t error;
    } cases[] = {
        {"T:\\NONE.TXT", ERROR_FILE_NOT_FOUND},
        {"T:\\NONE\\NONE.TXT", ERROR_PATH_NOT_FOUND},
        {"B:\\NONE.TXT", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFileAttributes(c.path), INVALID_FILE_ATTRIBUTES) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
        EXPECT_FALSE(SetFileAttributes(c.path, FILE_ATTRIBUTE_NORMAL)) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

} // namespace
} // namespace wd::platform
