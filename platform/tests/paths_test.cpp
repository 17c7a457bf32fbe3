/*
 * Tests how Windows-style paths map onto host paths through the drive table, and back again. Most
 * tests build a ScratchDrive, which maps a temporary folder as T: until the test ends. They then
 * compare ResolvePath, FullPathName, ToWindowsPath and NameStart against expected strings, and
 * check the last error after each failure. Tests that change the process's current folder set it
 * back to the old one.
 */
#include "platform_test.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace wd::platform {
namespace {

using test::ScratchDrive;
using wd::test::ReadFile;
using wd::test::WriteFile;

TEST(ResolvePath, FindsExistingNamesWithoutCaseAndKeepsNewOnes) {
    ScratchDrive drive;
    // Creating Dir/File.txt fixes the on-disk spelling that the upper- and lower-case lookups
    // below must find.
    WriteFile(drive / "Dir/File.txt", "x");
    fs::create_directories(drive / "Dir/Sub");
    // Existing names are matched without regard to case, and new names keep the spelling they were
    // given. Going ".." at the root stays at the root, so "T:\..\..\DIR" is the drive folder's
    // Dir. A doubled separator or a trailing one is dropped.
    const struct {
        const char* path;
        const char* host; // below the drive's folder
    } cases[] = {
        {"T:\\DIR\\FILE.TXT", "/Dir/File.txt"},
        {"t:\\dir\\file.txt", "/Dir/File.txt"},
        {"T:/Dir/File.txt", "/Dir/File.txt"},
        {"T:\\DIR\\NEW.TXT", "/Dir/NEW.TXT"},
        {"T:\\NewDir\\Sub\\X", "/NewDir/Sub/X"},
        {"T:\\DIR\\SUB\\..\\.\\FILE.TXT", "/Dir/File.txt"},
        {"T:\\..\\..\\DIR", "/Dir"},
        {"T:\\DIR\\\\SUB\\", "/Dir/Sub"},
        {"T:", ""},
        {"T:\\", ""},
    };
    // For "T:" and "T:\" the expected host part is empty, so both resolve to the drive folder
    // itself.
    for (const auto& c : cases)
        EXPECT_EQ(ResolvePath(c.path), drive.host().string() + c.host) << c.path;
}

// Three names on disk differ only in case. A request that matches one of them exactly gets that
// one. "ReadMe" matches none exactly and is expected to land on README.
TEST(ResolvePath, PrefersTheExactSpellingAmongNamesThatDifferInCase) {
    ScratchDrive drive;
    WriteFile(drive / "readme", "lower");
    WriteFile(drive / "README", "upper");
    WriteFile(drive / "Other", "x");
    EXPECT_EQ(ResolvePath("T:\\README"), (drive / "README").string());
    EXPECT_EQ(ResolvePath("T:\\readme"), (drive / "readme").string());
    EXPECT_EQ(ResolvePath("T:\\ReadMe"), (drive / "README").string()); // first in order
}

TEST(ResolvePath, FailsWithWindowsNumbers) {
    // A: (removable) and Q: (fixed) point at folders that do not exist. The test can then tell a
    // drive that is not ready from a fixed drive whose folder is gone.
    ScratchDrive drive("[A:]\nFolder=/nonexistent/floppy\nType=removable\n"
                       "[Q:]\nFolder=/nonexistent/fixed\n");
    const struct {
        std::string path;
        uint32_t error;
    } cases[] = {
        {"R:\\FILE", ERROR_PATH_NOT_FOUND}, // unmapped letter
        {"Q:\\FILE", ERROR_PATH_NOT_FOUND}, // fixed drive whose folder is gone
        {"A:\\FILE", ERROR_NOT_READY},      // removable drive not mounted
        {"", ERROR_PATH_NOT_FOUND},
        {"1:\\X", ERROR_INVALID_NAME},
        {std::string("T:\\A\0B", 6), ERROR_INVALID_NAME},
        {"\\\\server\\share\\x", ERROR_BAD_NETPATH},
    };
    for (const auto& c : cases) {
        // Clearing the error before each call means the check cannot pass on an error left over
        // from an earlier case.
        SetLastError(0);
        EXPECT_EQ(ResolvePath(c.path), "") << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

// A path that starts with "/" is returned exactly as given, and its ".." is not folded away.
// Nothing resets the last error first, so ERROR_SUCCESS here needs ResolvePath to set it on this
// path, or the error to be zero already.
TEST(ResolvePath, TakesHostPathsAsTheyAre) {
    EXPECT_EQ(ResolvePath("/tmp/Some/../Thing"), "/tmp/Some/../Thing");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

// An empty table gives the default drives. Z: is the root, C: is a folder under XDG_DATA_HOME that
// is created when first used, and A: is not mapped.
TEST(ResolvePath, DefaultDrivesMapRootAndDataFolder) {
    test::UseDriveTable("");
    EXPECT_EQ(ResolvePath("Z:\\tmp"), "/tmp");
    // This assumes the test environment sets XDG_DATA_HOME.
    std::string c = std::string(std::getenv("XDG_DATA_HOME")) + "/wardmere/c";
    EXPECT_EQ(ResolvePath("C:\\"), c);
    EXPECT_TRUE(fs::is_directory(c)) << "C: is made on first use";
    EXPECT_EQ(ResolvePath("A:\\"), "");
}

// From T:\Work, "..\TOP.TXT" climbs to the drive folder. "\TOP.TXT" is rooted on the drive of the
// current folder, so it reaches the same file.
TEST(ResolvePath, RelativeAndRootedPathsUseTheCurrentFolder) {
    ScratchDrive drive;
    fs::create_directories(drive / "Work");
    WriteFile(drive / "Top.txt", "x");
    fs::path old = fs::current_path();
    fs::current_path(drive / "Work");
    std::string relative = ResolvePath("..\\TOP.TXT");
    std::string rooted = ResolvePath("\\TOP.TXT");
    // The folder is put back before the checks, whatever they find.
    fs::current_path(old);
    EXPECT_EQ(relative, (drive / "Top.txt").string());
    EXPECT_EQ(rooted, (drive / "Top.txt").string());
}

// FullPathName only normalises text, so "zzz" need not exist. A trailing separator is kept. Climbs
// past the root stop at "T:\". A final "." is dropped. "/" becomes "\" and doubled separators
// collapse. A bare "c:" gains its root. UNC ".." stops at the share. A host path comes out under
// Z:.
TEST(FullPathName, WorksFromTheTextAndTheCurrentFolder) {
    ScratchDrive drive;
    fs::create_directories(drive / "Work");
    const fs::path old = fs::current_path();
    fs::current_path(drive / "Work");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"zzz", "T:\\Work\\zzz"},
        {".\\a\\..\\b\\", "T:\\Work\\b\\"},
        {"..\\..\\..\\x", "T:\\x"},
        {"\\DIR\\.", "T:\\DIR"},
        {"C:/A//B/", "C:\\A\\B\\"},
        {"c:", "c:\\"},
        {"\\\\srv\\share\\a\\..\\..", "\\\\srv\\share\\"},
        {"/tmp/../x", "Z:\\x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FullPathName(c.in), c.out) << c.in;
    fs::current_path(old);
}

// The UNC server and share are matched against the Share entry of N: without regard to case. The
// rest of the path is appended to N:'s folder.
TEST(ResolvePath, NetworkNamesGoThroughTheDriveThatMapsTheShare) {
    ScratchDrive drive("[N:]\nFolder=/tmp\nType=network\nShare=\\\\srv\\pub\n");
    EXPECT_EQ(ResolvePath("\\\\SRV\\PUB\\x.txt"), "/tmp/x.txt");
}

// Server and share are matched as whole components, wherever else their text occurs.
TEST(ResolvePath, ShareNamesAreWholeComponents) {
    // The share's folder is a temporary folder holding Sub, so ".." inside the share can be
    // checked against a real layout.
    wd::test::TempDir share;
    fs::create_directories(share / "Sub");
    // "fileserver" and "file" are prefixes of each other. This shows a match needs whole
    // components: not a prefix, a longer name, swapped order or an extra separator.
    ScratchDrive drive("[N:]\nFolder=" + share.path().string() +
                       "\nType=network\nShare=\\\\fileserver\\file\n");
    const std::string in = share.path().string();
    const struct {
        const char* path;
        std::string host; // empty: no share maps it
    } cases[] = {
        {"\\\\fileserver\\file\\doc.txt", in + "/doc.txt"},
        {"\\\\FileServer/FILE/sub/../Doc.txt", in + "/Doc.txt"},
        {"\\\\fileserver\\file\\SUB\\..\\..\\..\\x", in + "/x"},
        {"\\\\fileserver\\file", in},
        {"\\\\fileserver\\fil\\doc.txt", ""},
        {"\\\\fileserver\\files\\doc.txt", ""},
        {"\\\\file\\fileserver\\doc.txt", ""},
        {"\\\\\\fileserver\\file\\doc.txt", ""},
        {"\\\\fileserver\\\\file\\doc.txt", ""},
        {"\\\\fileserver", ""},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(ResolvePath(c.path), c.host) << c.path;
        // Every case that no share maps must report ERROR_BAD_NETPATH, and every mapped case must
        // report success.
        EXPECT_EQ(GetLastError(), c.host.empty() ? ERROR_BAD_NETPATH : ERROR_SUCCESS) << c.path;
    }
}

// The scratch folder lies under "/", so both Z: and T: hold it, and the longer folder, T:, must
// win. The folder's name plus "x" is a sibling outside T:, so it falls back to Z:.
TEST(ToWindowsPath, UsesTheDriveWithTheLongestFolder) {
    ScratchDrive drive;
    const struct {
        std::string host;
        std::string windows;
    } cases[] = {
        {"/", "Z:\\"},
        {"/usr/bin/env", "Z:\\usr\\bin\\env"},
        {drive.host().string(), "T:\\"},
        {(drive / "a/b.txt").string(), "T:\\a\\b.txt"},
        {drive.host().string() + "/x/../y/./z", "T:\\y\\z"},
        {drive.host().string() + "x", "Z:" + (drive.host().string() + "x")},
    };
    // c is a copy, so its expected text can be edited in place.
    for (auto c : cases) {
        // Starting at index 2 skips the "X:" prefix and turns the "/" of host-built text into "\".
        // For example "Z:/tmp/dx" becomes "Z:\tmp\dx".
        std::replace(c.windows.begin() + 2, c.windows.end(), '/', '\\');
        EXPECT_EQ(ToWindowsPath(c.host), c.windows) << c.host;
    }
}

TEST(ToWindowsPath, LeavesAPathNoDriveHoldsUnchanged) {
    // The table holds only a Z: with an empty folder, so no drive holds /usr/bin and the path
    // comes back as it was.
    test::UseDriveTable("[Z:]\nFolder=\n");
    EXPECT_EQ(ToWindowsPath("/usr/bin"), "/usr/bin");
}

// On the host "\" is a character of a name; in the Windows form it would part the name
// in two and lead to another file.
TEST(HostNames, BackslashIsACharacterOfTheName) {
    // Here "a\b" is a single folder, and "x\y.txt" is a file beside a folder x that holds y.txt.
    // The two get different contents so reads can tell them apart.
    ScratchDrive drive;
    fs::create_directories(drive / "a\\b");
    WriteFile(drive / "a\\b/f.txt", "in a\\b");
    WriteFile(drive / "x\\y.txt", "x\\y");
    WriteFile(drive / "x/y.txt", "x/y");
    const std::string host = drive.host().string();
    // Turning "a\b" into Windows form would split the name into two components, so such a path
    // stays in host form. "a/b" has no such name and does convert.
    EXPECT_EQ(ToWindowsPath(host + "/a\\b/f.txt"), host + "/a\\b/f.txt");
    EXPECT_EQ(ToWindowsPath(host + "/a/b"), "T:\\a\\b");
    // A host name holding a backslash must survive the round trip through FullPathName and
    // ResolvePath to the same host file.
    EXPECT_EQ(ResolvePath(FullPathName(host + "/x\\y.txt")), host + "/x\\y.txt");

    // Relative names from a current folder whose name holds a "\".
    const fs::path old = fs::current_path();
    // The current folder's own name holds a "\".
    fs::current_path(drive / "a\\b");
    // A relative name is resolved inside the current folder named "a\b", not inside a folder "b"
    // under "a".
    const std::string relative = ResolvePath("f.txt");
    // In Windows form, "..\x\y.txt" means the folder x and then y.txt. It must not mean the file
    // named "x\y.txt".
    const std::string up = ResolvePath("..\\x\\y.txt");
    fs::current_path(old);
    EXPECT_EQ(relative, host + "/a\\b/f.txt");
    // The content "x/y" proves the read reached the file inside folder x.
    EXPECT_EQ(ReadFile(up), "x/y");

    // NameStart gives the offset where the last name begins. In a host path "\" is not a
    // separator, so the name starts just after host + "/". In "/tmp/a:b" the colon is not a drive,
    // so the result is 5. "T:\DIR\" is 7 characters, "T:" is 2, and a bare name starts at 0.
    EXPECT_EQ(NameStart(host + "/x\\y.txt"), host.size() + 1);
    EXPECT_EQ(NameStart("/tmp/a:b"), 5u);
    EXPECT_EQ(NameStart("T:\\DIR\\X.TXT"), 7u);
    EXPECT_EQ(NameStart("T:X.TXT"), 2u);
    EXPECT_EQ(NameStart("X.TXT"), 0u);
}

} // namespace
} // namespace wd::platform
