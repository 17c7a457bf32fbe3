// What the drive table says about each letter.
#include "wd/platform/drives.h"

#include "ascii.h"
#include "drive_table.h"
#include "folders.h"
#include "paths.h"
#include "wd/platform/errors.h"

#include <sys/stat.h>
#include <unistd.h>

namespace wd::platform {
namespace {

// The letter of "C:", "C:\" or "C:/"; 0 for any other text.
char RootLetter(const std::string& root) {
    // Only two or three characters with a colon second pass: "c:", "C:\" and "C:/" give 'C', while
    // "C", "CC:" and "C:\x" give 0.
    if (root.size() < 2 || root.size() > 3 || root[1] != ':')
        return 0;
    if (root.size() == 3 && root[2] != '\\' && root[2] != '/')
        return 0;
    // The letter is upper-cased first, so "d:" maps to 'D'; a digit or sign before the colon still
    // gives 0.
    char letter = detail::AsciiUpper(root[0]);
    return (letter >= 'A' && letter <= 'Z') ? letter : 0;
}

// stat follows links, so a link to a folder counts as a folder; any stat failure reads as no
// folder.
bool FolderExists(const std::string& folder) {
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::optional<DriveInfo> FindDrive(char letter) {
    return detail::DriveOf(letter);
}

DriveType GetDriveType(const std::string& root) {
    char letter = RootLetter(root);
    // An empty root means the drive of the current folder: the letter is taken from
    // ToWindowsPath(".") when that has the "X:" form, and stays 0 otherwise.
    if (root.empty()) {
        std::string here = ToWindowsPath(".");
        letter = here.size() >= 2 && here[1] == ':' ? here[0] : 0;
    }
    std::optional<DriveInfo> drive = letter ? FindDrive(letter) : std::nullopt;
    // Set before the checks: a missing drive is reported by returning DRIVE_NO_ROOT_DIR, not
    // through the last error.
    SetLastError(ERROR_SUCCESS);
    if (!drive)
        return DRIVE_NO_ROOT_DIR;
    // Removable and CD-ROM drives answer with their type without checking their folder.
    if (drive->type == DRIVE_REMOVABLE || drive->type == DRIVE_CDROM)
        return drive->type;
    // A fixed drive whose folder is gone has no root; the default C: is made on use.
    if (!FolderExists(drive->folder) && detail::Resolve(std::string(1, letter) + ":\\").error)
        return DRIVE_NO_ROOT_DIR;
    return drive->type;
}

// The label is cleared first, so every failure leaves it empty; unlike GetDriveType, an empty root
// finds no letter and fails with ERROR_PATH_NOT_FOUND.
bool GetVolumeLabel(const std::string& root, std::string& label) {
    label.clear();
    char letter = RootLetter(root);
    std::optional<DriveInfo> drive = letter ? FindDrive(letter) : std::nullopt;
    if (!drive) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The label comes from the table, but only after the root resolves, so a drive whose folder
    // cannot be reached gives Resolve's error instead.
    detail::Resolved r = detail::Resolve(std::string(1, letter) + ":\\");
    if (r.error) {
        SetLastError(r.error);
        return false;
    }
    label = drive->label;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool GetNetworkShare(const std::string& drive, std::string& share) {
    share.clear();
    char letter = RootLetter(drive);
    std::optional<DriveInfo> info = letter ? FindDrive(letter) : std::nullopt;
    // An unknown letter, a drive that is not remote, and a remote drive with no share all fail
    // alike with ERROR_NOT_CONNECTED.
    if (!info || info->type != DRIVE_REMOTE || info->share.empty()) {
        SetLastError(ERROR_NOT_CONNECTED);
        return false;
    }
    share = info->share;
    SetLastError(ERROR_SUCCESS);
    return true;
}

uint32_t LogicalDrives() {
    // The table is held once for the whole loop, so a reload meanwhile cannot mix two tables in
    // one mask.
    std::shared_ptr<const detail::DriveTable> table = detail::CurrentDriveTable();
    uint32_t mask = 0;
    for (size_t i = 0; i < table->drives.size(); ++i)
        if (table->drives[i])
            mask |= 1u << i;
    SetLastError(ERROR_SUCCESS);
    return mask;
}

} // namespace wd::platform
