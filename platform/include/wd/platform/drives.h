#pragma once
// Drive letters and Windows-form paths. Inside the suite a path keeps its Windows
// form ("C:\DIR\FILE.TXT"); the drive table maps each letter to a host folder.
//
// The table is drives.ini in the product folder (the folder of libwdplat.so), or the
// file named by WD_DRIVES; it is read again whenever that file changes. One section
// per letter; every key is optional:
//
//   [A:]
//   Folder=/media/floppy      ; host folder; empty: the letter is unmapped
//   Type=removable            ; removable, fixed, network, cdrom, ramdisk
//   Label=RESCUE              ; volume label
//   Share=\\server\share      ; remote name of a network drive
//
// Defaults, which the table overrides letter by letter: Z: is / (fixed), C: is
// $XDG_DATA_HOME/wardmere/c (fixed, made on first use), every other letter unmapped.
// A removable or CD-ROM drive whose folder does not exist is "not ready" (error 21).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wd::platform {

// Windows numbering, so callers compare with the values they know.
enum DriveType : uint32_t {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

struct DriveInfo {
    char letter = 0;    // upper case
    std::string folder; // host folder
    DriveType type = DRIVE_FIXED;
    std::string label;
    std::string share; // network drives: "\\server\share"
};

// The mapping of one letter (either case); nothing for an unmapped letter.
std::optional<DriveInfo> FindDrive(char letter);

// Type of the drive whose root is given as "C:\", "C:" or "c:/". An unmapped letter
// or a text that is no drive root gives DRIVE_NO_ROOT_DIR, as on Windows; a mapped
// fixed drive whose folder is missing as well. An empty root means the drive of the
// current folder.
DriveType GetDriveType(const std::string& root);

// Volume label of a drive root ("C:\"): false with error 21 when a removable drive
// is not ready, 3 when the letter is unmapped; an empty label is a success.
bool GetVolumeLabel(const std::string& root, std::string& label);

// Remote name of a network drive ("X:" or "X:\"): false with error 2250
// (ERROR_NOT_CONNECTED) when the letter is unmapped or not a network drive.
bool GetNetworkShare(const std::string& drive, std::string& share);

// Bit 0 for A: ... bit 25 for Z:, set for every mapped letter.
uint32_t LogicalDrives();

// A Windows-form path ("C:\DIR\FILE.TXT", "\DIR" on the current drive, "FILE.TXT"
// relative to the current folder, "/" accepted as a separator) or an absolute host
// path ("/tmp/x", taken as it is) to a host path. "." and ".." are resolved first
// (".." stops at the drive root). Each existing component is found without regard
// to case when its exact spelling does not exist; the others keep the case given.
// Empty on failure, with error 3 (unmapped letter, malformed path) or 21 (drive not
// ready).
std::string ResolvePath(const std::string& path);

// The absolute Windows form of a path, worked out from its text alone: "/" is taken
// as "\", repeated separators become one, "." and ".." are resolved (".." stops at the
// drive or share root), "\DIR" is on the current drive and a relative path is taken
// from the current folder; a trailing "\" is kept. A host path ("/tmp/x") gives its
// Windows form (ToWindowsPath). ResolvePath starts from this form.
std::string FullPathName(const std::string& path);

// A host path to its Windows form through the drive whose folder holds it (the
// longest such folder wins): "/tmp/a" gives "Z:\tmp\a". A relative path is taken
// from the current folder. Unchanged when no drive holds it; a host name with a "\"
// has no Windows form, so such a path comes back as an absolute host path.
std::string ToWindowsPath(const std::string& hostPath);

// True for a path that ResolvePath takes as a host path (it begins with "/").
bool IsHostPath(std::string_view path);

// Where the name part of a path begins: after the last "/" of a host path, whose names
// may hold "\" and ":" as ordinary characters; after the last "\", "/" or ":" of a
// Windows-form path. 0 when there is no separator.
size_t NameStart(std::string_view path);

} // namespace wd::platform
