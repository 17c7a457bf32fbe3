/*
 * Builds the table of drive letters A to Z. It starts from defaults for C: and Z:, then applies
 * one INI section per letter, such as "[D:]", read from WD_DRIVES or from drives.ini in the
 * platform folder. CurrentDriveTable keeps the last table under a lock and rebuilds it only when
 * the file name, the data folder or the file's bytes have changed. DriveOf looks up one letter in
 * that table.
 */
#include "drive_table.h"

#include "ascii.h"
#include "folders.h"
#include "ini_text.h"
#include "wd/platform/module.h"
#include "wd/platform/whole_file.h"

#include <cstdio>
#include <memory>
#include <ctime>
#include <mutex>
#include <sys/stat.h>

namespace wd::platform::detail {
namespace {

// Matching ignores case; remote, CD-ROM and RAM disk each accept two spellings.
std::optional<DriveType> TypeFromName(std::string_view name) {
    static const struct {
        const char* name;
        DriveType type;
    } kTypes[] = {{"removable", DRIVE_REMOVABLE}, {"fixed", DRIVE_FIXED},
                  {"network", DRIVE_REMOTE},      {"remote", DRIVE_REMOTE},
                  {"cdrom", DRIVE_CDROM},         {"cd-rom", DRIVE_CDROM},
                  {"ramdisk", DRIVE_RAMDISK},     {"ram disk", DRIVE_RAMDISK}};
    for (const auto& t : kTypes)
        if (SameNoCase(name, t.name))
            return t.type;
    return std::nullopt;
}

std::string WithoutTrailingSlashes(std::string folder) {
    // The size test keeps the root, so "/srv/d//" becomes "/srv/d" while "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void ApplyLetter(DriveTable& table, char letter, std::string_view text) {
    std::string section = std::string(1, letter) + ":";
    if (!IniHasSection(text, section))
        return;
    std::optional<DriveInfo>& slot = table.drives[size_t(letter - 'A')];
    // A section edits what the letter already has, so "[C:]" with only a Type changes the type of
    // the default C: folder. A letter that is new starts as fixed.
    DriveInfo drive = slot.value_or(DriveInfo{letter, {}, DRIVE_FIXED, {}, {}});
    auto problem = [&](const std::string& what) {
        table.problems.push_back("[" + section + "] " + what);
    };
    if (auto folder = IniFind(text, section, "Folder", kIniLimit)) {
        // An empty Folder removes the letter, whether it was a default or not.
        if (folder->empty()) {
            slot.reset();
            return;
        }
        if (folder->front() != '/' || folder->find('\0') != std::string::npos) {
            problem("Folder is not an absolute host path: " + *folder);
            // A bad Folder or Type leaves the letter as it was: the whole section is ignored, not
            // just that key.
            return;
        }
        drive.folder = WithoutTrailingSlashes(*folder);
    }
    if (auto type = IniFind(text, section, "Type", kIniLimit)) {
        auto parsed = TypeFromName(*type);
        if (!parsed) {
            problem("unknown Type: " + *type);
            return;
        }
        drive.type = *parsed;
    }
    if (auto label = IniFind(text, section, "Label", kIniLimit))
        drive.label = *label;
    if (auto share = IniFind(text, section, "Share", kIniLimit))
        drive.share = *share;
    // Example: a "[D:]" section with only a Label is reported, and D: stays absent.
    if (drive.folder.empty()) {
        problem("no Folder");
        return;
    }
    slot = drive;
}

// What stat says of the table file; a file that is not there is all zero.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    // -1 marks a missing file, since any file that exists has a size of 0 or more.
    off_t size = -1;
    timespec modified{};
    timespec changed{};

    static FileStamp Of(const std::string& file) {
        struct stat st;
        if (stat(file.c_str(), &st) != 0)
            return {};
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileStamp& o) const {
        auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return device == o.device && inode == o.inode && size == o.size &&
               same(modified, o.modified) && same(changed, o.changed);
    }
};

// The table is read again only when the file's stamp changed. A file changed within the
// clock's coarse tick of being read could change again unseen with the same stamp: such
// a stamp is not trusted, and the bytes are read and compared until it is old enough.
struct Cache {
    std::mutex lock;
    bool seen = false;
    std::string file;
    std::string dataFolder;
    FileStamp stamp;
    bool stampTrusted = false;
    std::optional<std::string> text;
    // The table is shared so that a caller holding it keeps a valid table while a newer one
    // replaces it.
    std::shared_ptr<const DriveTable> table;
};

// A stamp this far behind the clock can no longer be matched by a new change.
constexpr time_t kSettledSeconds = 2;

bool Settled(const FileStamp& stamp) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Example: with the clock at 100 s, a file modified and changed at 97 is settled, while one at
    // 98 is not.
    return stamp.size < 0 || (now.tv_sec - stamp.modified.tv_sec > kSettledSeconds &&
                              now.tv_sec - stamp.changed.tv_sec > kSettledSeconds);
}

} // namespace

DriveTable DefaultDriveTable() {
    DriveTable table;
    table.drives['Z' - 'A'] = DriveInfo{'Z', "/", DRIVE_FIXED, {}, {}};
    table.drives['C' - 'A'] = DriveInfo{'C', DataFolder() + "/c", DRIVE_FIXED, {}, {}};
    return table;
}

void ApplyDriveTableText(DriveTable& table, std::string_view text) {
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        ApplyLetter(table, letter, text);
}

std::string DriveTableFile() {
    std::string file = EnvText("WD_DRIVES");
    return file.empty() ? PlatformFolder() + "/drives.ini" : file;
}

std::shared_ptr<const DriveTable> CurrentDriveTable() {
    static Cache cache;
    std::lock_guard<std::mutex> guard(cache.lock);
    std::string file = DriveTableFile();
    std::string dataFolder = DataFolder();
    FileStamp stamp = FileStamp::Of(file);
    bool sameName = cache.seen && cache.file == file && cache.dataFolder == dataFolder;
    // Fast path: the same file and data folder, a stamp that was already settled, and a stamp that
    // has not changed.
    if (sameName && cache.stampTrusted && stamp == cache.stamp)
        return cache.table;
    std::optional<std::string> text = stamp.size < 0 ? std::nullopt : ReadWholeFile(file);
    cache.stamp = stamp;
    cache.stampTrusted = Settled(stamp);
    // The same bytes under the same names reuse the table without parsing, so its problems are
    // printed only once.
    if (sameName && cache.text == text)
        return cache.table;
    cache.seen = true;
    cache.file = file;
    cache.dataFolder = dataFolder;
    cache.text = text;
    // Each rebuild starts from the defaults, so a letter dropped from the file goes back to its
    // default or to no drive at all.
    auto table = std::make_shared<DriveTable>(DefaultDriveTable());
    if (text) {
        ApplyDriveTableText(*table, *text);
        for (const std::string& p : table->problems)
            std::fprintf(stderr, "drive table %s: %s\n", file.c_str(), p.c_str());
    }
    cache.table = std::move(table);
    return cache.table;
}

std::optional<DriveInfo> DriveOf(char letter) {
    // Lower-case letters are accepted. Anything outside A to Z gives nothing, and so does a letter
    // that has no drive.
    letter = AsciiUpper(letter);
    if (letter < 'A' || letter > 'Z')
        return std::nullopt;
    return CurrentDriveTable()->drives[size_t(letter - 'A')];
}

} // namespace wd::platform::detail
