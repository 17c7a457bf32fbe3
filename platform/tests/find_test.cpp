/*
 * Tests Windows wildcard matching and directory searches over a scratch drive. The Listing fixture
 * builds a folder tree with hidden and system entries set through the layer. Its Find helper runs
 * FindFirst and FindNext to the end and turns the result into a space-separated name list, or into
 * "error N". The cases then compare patterns and attribute filters against those strings.
 */
#include "platform_test.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"
#include "wd/platform/find.h"

#include <gtest/gtest.h>
#include <vector>

namespace fs = std::filesystem;

namespace wd::platform {
namespace {

using test::ScratchDrive;

// These cases pin down the matching rules. "*.*" matches names without a dot. "*." matches only
// dotless names. "ABC.*" also matches plain "abc". "?" matches at most one character and never a
// dot. Matching ignores case. An empty pattern matches only an empty name.
TEST(Wildcard, WindowsRules) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.txt", true},
        {"*.*", ".", true},
        {"*", "a.b.c", true},
        {"*.TXT", "notes.txt", true},
        {"*.TXT", "notes.txt.bak", false},
        {"*.TXT", "a.b.txt", true},
        {"*.TXT", "txt", false},
        {"*.", "README", true},
        {"*.", "a.txt", false},
        {"ABC.*", "abc", true},
        {"ABC.*", "abc.def", true},
        {"ABC.*", "abcd", false},
        {"A?", "A", true},
        {"A?", "AB", true},
        {"A?", "ABC", false},
        {"A?C", "A.C", false},
        {"FILE????.TXT", "FILE1.TXT", true},
        {"FILE????.TXT", "FILE12345.TXT", false},
        {"?.TXT", ".TXT", true},
        {"WDDRV?.OXN", "wddrv1.oxn", true},
        {"O&VWRT.TST", "o&vwrt.tst", true},
        {"*A*B*C*D*E*F*G*H*", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

struct Listing : ::testing::Test {
    ScratchDrive drive;
    Listing() {
        wd::test::WriteFile(drive / "Dir/b.txt", "12345");
        wd::test::WriteFile(drive / "Dir/A.TXT", "1");
        wd::test::WriteFile(drive / "Dir/hidden.txt", "");
        wd::test::WriteFile(drive / "Dir/sys.dat", "");
        wd::test::WriteFile(drive / "Dir/README", "");
        fs::create_directories(drive / "Dir/Sub");
        fs::create_directories(drive / "Dir/HiddenSub");
        fs::create_directories(drive / "Empty");
        SetFileAttributes("T:\\DIR\\HIDDEN.TXT", FILE_ATTRIBUTE_HIDDEN);
        SetFileAttributes("T:\\DIR\\SYS.DAT", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
        SetFileAttributes("T:\\DIR\\HIDDENSUB", FILE_ATTRIBUTE_HIDDEN);
    }

    // Names found, or the error of the search.
    std::string Find(const std::string& pattern, uint32_t filter) {
        SearchRec rec;
        uint32_t err = FindFirst(pattern, filter, rec);
        std::string names;
        while (err == 0) {
            names += (names.empty() ? "" : " ") + rec.Name;
            err = FindNext(rec);
        }
        FindClose(rec);
        return err == ERROR_NO_MORE_FILES && !names.empty() ? names
                                                            : "error " + std::to_string(err);
    }
};

TEST_F(Listing, PatternsFiltersAndErrors) {
    constexpr uint32_t kAny = 0x3F;
    constexpr uint32_t kDir = FILE_ATTRIBUTE_DIRECTORY;
    constexpr uint32_t kHidden = FILE_ATTRIBUTE_HIDDEN;
    constexpr uint32_t kSystem = FILE_ATTRIBUTE_SYSTEM;
    const struct {
        const char* pattern;
        uint32_t filter;
        const char* found;
    } cases[] = {
        {"T:\\DIR\\*.*", kAny, ". .. A.TXT b.txt hidden.txt HiddenSub README Sub sys.dat"},
        {"T:\\DIR\\*.*", 0, "A.TXT b.txt README"},
        {"t:\\dir\\*.txt", 0, "A.TXT b.txt"},
        {"T:\\DIR\\*.TXT", kHidden, "A.TXT b.txt hidden.txt"},
        {"T:\\DIR\\*.*", kDir, ". .. A.TXT b.txt README Sub"},
        {"T:\\DIR\\*.*", kHidden | kSystem, "A.TXT b.txt hidden.txt README sys.dat"},
        {"T:\\DIR\\*.", kAny, ". .. HiddenSub README Sub"},
        {"T:\\DIR\\SUB", kAny & ~kDir, "error 18"}, // found, but filtered out
        {"T:\\DIR\\SUB", kDir, "Sub"},
        {"T:\\DIR\\NONE.*", kAny, "error 2"},
        {"T:\\DIR\\", kAny, "error 2"},
        {"T:\\NODIR\\*.*", kAny, "error 3"},
        {"T:\\DIR\\B.TXT\\*.*", kAny, "error 3"},
        {"T:\\EMPTY\\*.TXT", kAny, "error 2"},
        {"T:\\*.*", kAny, "Dir Empty"}, // a drive root lists no "." and ".."
        {"B:\\*.*", kAny, "error 3"},
    };
    // Filter 0 lists only plain files, with no folders, hidden or system entries, and no "." or
    // "..". kDir adds folders but still not HiddenSub. Names come sorted without regard to case.
    // When a match is filtered out, the search ends with no names, so Find reports error 18. A
    // trailing backslash finds nothing (error 2), and a path through a file gives error 3.
    for (const auto& c : cases)
        EXPECT_EQ(Find(c.pattern, c.filter), c.found) << c.pattern << " filter " << c.filter;
}

TEST_F(Listing, RecordsCarrySizeAndAttributes) {
    SearchRec rec;
    // A pattern without wildcards yields one record, with the host's own spelling "b.txt" and only
    // the archive attribute set. FindNext at the end also sets the last error, and after FindClose
    // the record no longer counts as a valid search.
    ASSERT_EQ(FindFirst("T:\\DIR\\B.TXT", 0, rec), 0u);
    EXPECT_EQ(rec.Name, "b.txt");
    EXPECT_EQ(rec.Size, 5);
    EXPECT_EQ(rec.Attr, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_GT(rec.LastWrite, FileTimeFromUnix(946684800, 0));
    EXPECT_EQ(FindNext(rec), ERROR_NO_MORE_FILES);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(rec);
    EXPECT_EQ(FindNext(rec), ERROR_INVALID_HANDLE);
}

// A host pattern parts at its last "/": there "\" and ":" belong to the name.
TEST_F(Listing, HostPatternsPartAtTheLastSlash) {
    // A host pattern is split at its last "/", so "\" and ":" belong to the name part.
    wd::test::WriteFile(drive / "Dir/a\\b.txt", "");
    wd::test::WriteFile(drive / "Dir/c:d.txt", "");
    const std::string dir = (drive / "Dir").string();
    EXPECT_EQ(Find(dir + "/a\\b*", 0), "a\\b.txt");
    EXPECT_EQ(Find(dir + "/c:*", 0), "c:d.txt");
}

TEST(Find, RemovableDriveNotReady) {
    // A removable drive whose folder is missing reports not ready rather than path not found.
    ScratchDrive drive("[A:]\nFolder=/nonexistent/floppy\nType=removable\n");
    SearchRec rec;
    EXPECT_EQ(FindFirst("A:\\*.*", 0x3F, rec), ERROR_NOT_READY);
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}

} // namespace
} // namespace wd::platform
