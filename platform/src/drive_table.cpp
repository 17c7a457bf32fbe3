#include "drive_table.h"

#include "ascii.h"
#include "folders.h"
#include "ini_text.h"
#include "wd/platform/module.h"
#include "wd/platform/whole_file.h"

#include <cstdio>
#include <mutex>

namespace wd::platform::detail {
namespace {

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
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void ApplyLetter(DriveTable& table, char letter, std::string_view text) {
    std::string section = std::string(1, letter) + ":";
    if (!IniHasSection(text, section))
        return;
    std::optional<DriveInfo>& slot = table.drives[size_t(letter - 'A')];
    DriveInfo drive = slot.value_or(DriveInfo{letter, {}, DRIVE_FIXED, {}, {}});
    auto problem = [&](const std::string& what) {
        table.problems.push_back("[" + section + "] " + what);
    };
    if (auto folder = IniFind(text, section, "Folder", kIniLimit)) {
        if (folder->empty()) {
            slot.reset();
            return;
        }
        if (folder->front() != '/' || folder->find('\0') != std::string::npos) {
            problem("Folder is not an absolute host path: " + *folder);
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
    if (drive.folder.empty()) {
        problem("no Folder");
        return;
    }
    slot = drive;
}

// The table is read again only when the file's name, presence or bytes changed;
// comparing the bytes is exact where time stamps are too coarse.
struct Cache {
    std::mutex lock;
    bool seen = false;
    std::string file;
    std::string dataFolder;
    std::optional<std::string> text;
    DriveTable table;
};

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

DriveTable CurrentDriveTable() {
    static Cache cache;
    std::lock_guard<std::mutex> guard(cache.lock);
    std::string file = DriveTableFile();
    std::string dataFolder = DataFolder();
    std::optional<std::string> text = ReadWholeFile(file);
    if (cache.seen && cache.file == file && cache.dataFolder == dataFolder && cache.text == text)
        return cache.table;
    cache.seen = true;
    cache.file = file;
    cache.dataFolder = dataFolder;
    cache.text = text;
    cache.table = DefaultDriveTable();
    if (text) {
        ApplyDriveTableText(cache.table, *text);
        for (const std::string& p : cache.table.problems)
            std::fprintf(stderr, "drive table %s: %s\n", file.c_str(), p.c_str());
    }
    return cache.table;
}

std::optional<DriveInfo> DriveOf(char letter) {
    letter = AsciiUpper(letter);
    if (letter < 'A' || letter > 'Z')
        return std::nullopt;
    return CurrentDriveTable().drives[size_t(letter - 'A')];
}

} // namespace wd::platform::detail
