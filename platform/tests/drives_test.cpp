/*
 * Checks how a drive table maps letters to host folders and drive kinds. The table text has
 * sections like "[A:]" with Folder, Type, Label and Share keys. ScratchDrive installs that text,
 * and the public queries then answer from it. The DriveTable tests bypass ScratchDrive: they apply
 * text to a fresh DefaultDriveTable and inspect its per-letter drives array and its problems list
 * directly.
 */
#include "drive_table.h"
#include "platform_test.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace wd::platform {
namespace {

using test::ScratchDrive;

// A's folder is passed in so a test can create it later, which turns a not-ready removable drive
// into a ready one. Q points at a folder that never exists.
std::string Table(const fs::path& floppy) {
    return "[A:]\nFolder=" + floppy.string() +
           "\nType=removable\n"
           "[D:]\nFolder=/\nType=cdrom\nLabel=CD\n"
           "[N:]\nFolder=/tmp\nType=network\nShare=\\\\server\\share\n"
           "[R:]\nFolder=/tmp\nType=RAMDISK\n"
           "[Q:]\nFolder=/nonexistent/q\n";
}

TEST(Drives, TypesFollowTheTable) {
    wd::test::TempDir floppy;
    ScratchDrive drive(Table(floppy / "mnt"));
    const struct {
        const char* root;
        DriveType type;
    } cases[] = {
        {"A:\\", DRIVE_REMOVABLE}, // not ready still has its type
        {"d:", DRIVE_CDROM},
        {"N:/", DRIVE_REMOTE},
        {"R:\\", DRIVE_RAMDISK},
        {"T:\\", DRIVE_FIXED},
        {"Z:\\", DRIVE_FIXED},
        {"C:\\", DRIVE_FIXED},       // the data folder, made on use
        {"Q:\\", DRIVE_NO_ROOT_DIR}, // fixed drive whose folder is gone
        {"B:\\", DRIVE_NO_ROOT_DIR}, // unmapped
        {"T:\\DIR", DRIVE_NO_ROOT_DIR},
        {"TT", DRIVE_NO_ROOT_DIR},
    };
    // Roots are accepted as "X:", "X:\" or "X:/", in either case. Anything longer than a root,
    // such as "T:\DIR", and anything that is not a drive spec, such as "TT", gives
    // DRIVE_NO_ROOT_DIR. C, T and Z are fixed without being in the text, so they come from the
    // defaults.
    for (const auto& c : cases)
        EXPECT_EQ(GetDriveType(c.root), c.type) << c.root;
}

TEST(Drives, LabelsAndNotReady) {
    wd::test::TempDir floppy;
    ScratchDrive drive(Table(floppy / "mnt"));
    std::string label;
    // T: is the scratch drive, whose label is SCRATCH. Z: has a mapping but no label, so the call
    // succeeds with an empty string.
    EXPECT_TRUE(GetVolumeLabel("T:\\", label));
    EXPECT_EQ(label, "SCRATCH");
    EXPECT_TRUE(GetVolumeLabel("Z:\\", label));
    EXPECT_EQ(label, "");
    // A missing folder on a removable drive means not ready, while an unmapped letter means path
    // not found.
    EXPECT_FALSE(GetVolumeLabel("A:\\", label));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    EXPECT_FALSE(GetVolumeLabel("B:\\", label));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // Once the folder exists, A: is ready, and ResolvePath joins the rest of the Windows path onto
    // that host folder.
    fs::create_directories(floppy / "mnt"); // the diskette is in
    EXPECT_TRUE(GetVolumeLabel("A:\\", label));
    EXPECT_EQ(ResolvePath("A:\\X"), (floppy / "mnt/X").string());
}

TEST(Drives, NetworkShareOnlyForNetworkDrives) {
    ScratchDrive drive(Table("/nonexistent"));
    std::string share;
    // Only a drive of Type=network has a share. A mapped fixed drive fails with
    // ERROR_NOT_CONNECTED.
    EXPECT_TRUE(GetNetworkShare("N:", share));
    EXPECT_EQ(share, "\\\\server\\share");
    EXPECT_FALSE(GetNetworkShare("T:", share));
    EXPECT_EQ(GetLastError(), ERROR_NOT_CONNECTED);
    EXPECT_FALSE(GetNetworkShare("B:", share));
}

TEST(Drives, LogicalDrivesHasABitPerMappedLetter) {
    // An empty Folder unmaps Z, as the DriveTable cases show. A and Q still count although their
    // folders are missing, because a bit means mapped, not present. Worked example: bit('C') is 1
    // << 2 = 4.
    ScratchDrive drive(Table("/nonexistent") + "[Z:]\nFolder=\n");
    auto bit = [](char c) { return 1u << (c - 'A'); };
    EXPECT_EQ(LogicalDrives(),
              bit('A') | bit('C') | bit('D') | bit('N') | bit('Q') | bit('R') | bit('T'));
}

// Each text goes into a fresh default table. A bad entry leaves the letter as it was before, with
// exactly one problem recorded. So E, which is unmapped by default, stays unmapped, and Z keeps
// its default mapping despite "Type=floppy". Section names and keys are matched
// case-insensitively. "[E]" without a colon is ignored and records no problem.
TEST(DriveTable, BadEntriesAreReportedAndLeaveTheLetterAlone) {
    const struct {
        const char* text;
        char letter;
        bool mapped;
        const char* problem; // empty: none
    } cases[] = {
        {"[E:]\nFolder=relative/x\n", 'E', false, "not an absolute host path"},
        {"[E:]\nFolder=/x\nType=tape\n", 'E', false, "unknown Type"},
        {"[E:]\nType=fixed\n", 'E', false, "no Folder"},
        {"[Z:]\nType=floppy\n", 'Z', true, "unknown Type"},
        {"[Z:]\nFolder=\n", 'Z', false, ""},
        {"[e:]\nfolder=/x/\ntype=Removable\n", 'E', true, ""},
        {"[E]\nFolder=/x\n", 'E', false, ""}, // only "E:" names the drive
    };
    for (const auto& c : cases) {
        detail::DriveTable table = detail::DefaultDriveTable();
        detail::ApplyDriveTableText(table, c.text);
        // Drives are indexed by letter minus 'A', so 'E' is index 4.
        EXPECT_EQ(table.drives[size_t(c.letter - 'A')].has_value(), c.mapped) << c.text;
        if (*c.problem) {
            ASSERT_EQ(table.problems.size(), 1u) << c.text;
            EXPECT_NE(table.problems[0].find(c.problem), std::string::npos) << table.problems[0];
        } else {
            EXPECT_TRUE(table.problems.empty()) << c.text;
        }
    }
}

// Setting only Label on Z keeps its default folder "/". E's trailing slash is trimmed, so
// "/mnt/e/" becomes "/mnt/e".
TEST(DriveTable, KeysOverrideTheDefaultsOneByOne) {
    detail::DriveTable table = detail::DefaultDriveTable();
    detail::ApplyDriveTableText(table, "[Z:]\nLabel=ROOT\n[E:]\nFolder=/mnt/e/\nType=cdrom\n");
    ASSERT_TRUE(table.drives['Z' - 'A']);
    EXPECT_EQ(table.drives['Z' - 'A']->folder, "/");
    EXPECT_EQ(table.drives['Z' - 'A']->label, "ROOT");
    ASSERT_TRUE(table.drives['E' - 'A']);
    EXPECT_EQ(table.drives['E' - 'A']->folder, "/mnt/e");
    EXPECT_EQ(table.drives['E' - 'A']->type, DRIVE_CDROM);
}

} // namespace
} // namespace wd::platform
