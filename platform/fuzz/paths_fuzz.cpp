// Path resolution over any text, from a current folder on a drive, in a folder whose name
// holds a "\" and outside every drive, with a drive table of network shares whose names
// hide in each other. Whatever resolves lies inside the folder of the drive or share it
// names: one host name for each of its components, the same but for letter case, and
// never a "." or ".." among them. An existing file's Windows form leads back to it. The
// shared units part and join paths where the platform does: a host path at its last "/".
#include "fuzz_check.h"
#include "wd/common/paths.h"
#include "wd/platform/ascii.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace wd::platform;

namespace {

// The tree lies beside the fuzz target, made anew at each start: libFuzzer may end
// without running exit handlers, so nothing is left in /tmp.
fs::path Root() {
    static const fs::path root =
        fs::read_symlink("/proc/self/exe").parent_path() / "paths_fuzz.tree";
    return root;
}

void MakeTree() {
    const fs::path root = Root();
    fs::remove_all(root);
    for (const char* folder : {"c/Dir/Sub", "c/a\\b", "c/UPPER", "share/Sub", "share/server/file",
                               "pub", "pub2", "outside/in"})
        fs::create_directories(root / folder);
    for (const char* file :
         {"c/Dir/File.TXT", "c/Dir/file.txt", "c/Dir/Sub/x", "c/a\\b/y.txt", "c/UPPER/lower.Doc",
          "c/x:y", "share/Doc.txt", "share/server/file/doc.txt", "pub/pub2", "outside/in/z"})
        std::ofstream(root / file) << "x";
    const std::string r = root.string();
    std::ofstream(root / "drives.ini") << "[C:]\nFolder=" << r << "/c\n"
                                       << "[D:]\nFolder=" << r << "/c/Dir\n"
                                       << "[N:]\nFolder=" << r << "/share\nType=network\n"
                                       << "Share=\\\\fileserver\\file\n"
                                       << "[M:]\nFolder=" << r << "/pub\nType=network\n"
                                       << "Share=\\\\srv\\pub\n"
                                       << "[P:]\nFolder=" << r << "/pub2\nType=network\n"
                                       << "Share=\\\\srv\\pub2\n"
                                       << "[A:]\nFolder=" << r << "/nomedia\nType=removable\n"
                                       << "[Z:]\nFolder=\n";
    setenv("WD_DRIVES", (root / "drives.ini").c_str(), 1);
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(separator, pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            parts.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// The host folder a Windows-form full path is on, and where its components begin;
// nothing for a path no drive or share maps.
struct Place {
    std::string folder;
    size_t rest = 0;
};

std::optional<Place> PlaceOf(const std::string& full) {
    if (full.size() >= 3 && full[1] == ':') {
        std::optional<DriveInfo> drive = FindDrive(AsciiUpper(full[0]));
        if (!drive)
            return std::nullopt;
        return Place{drive->folder, 3};
    }
    // "\\server\share\": the first two components name the share.
    size_t server = full.find('\\', 2);
    size_t share = server == std::string::npos ? server : full.find('\\', server + 1);
    if (share == std::string::npos)
        return std::nullopt;
    const std::string remote = full.substr(0, share);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::optional<DriveInfo> drive = FindDrive(letter);
        if (drive && drive->type == DRIVE_REMOTE && SameNoCase(drive->share, remote))
            return Place{drive->folder, share + 1};
    }
    return std::nullopt;
}

void CheckInside(const std::string& full, const std::string& host, uint32_t error) {
    std::optional<Place> place = PlaceOf(full);
    if (!place) {
        CHECK(host.empty() && error != 0);
        return;
    }
    if (host.empty()) {
        // Only a drive that is not there fails: the removable one without its medium.
        CHECK(error == ERROR_NOT_READY || error == ERROR_PATH_NOT_FOUND);
        return;
    }
    CHECK(host == place->folder || host.rfind(place->folder + "/", 0) == 0);
    const std::vector<std::string> given = Split(full.substr(place->rest), '\\');
    const std::vector<std::string> found = Split(host.substr(place->folder.size()), '/');
    CHECK(given.size() == found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        CHECK(found[i] != "." && found[i] != "..");
        CHECK(SameNoCase(found[i], given[i]));
    }
}

// The lexical form of a host path: "." and empty names dropped, ".." taken back.
std::string Normal(const std::string& host) {
    std::vector<std::string> parts;
    for (const std::string& part : Split(host, '/')) {
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (part != ".") {
            parts.push_back(part);
        }
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

// The drive whose folder holds a lexical host path, the longest such folder.
std::optional<DriveInfo> HoldingDrive(const std::string& normal) {
    std::optional<DriveInfo> best;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::optional<DriveInfo> drive = FindDrive(letter);
        if (!drive)
            continue;
        const std::string& f = drive->folder;
        if ((normal == f || normal.rfind(f + "/", 0) == 0) &&
            (!best || f.size() > best->folder.size()))
            best = drive;
    }
    return best;
}

// A host path's Windows form names it again, on the drive that holds it; a path no drive
// holds, or with a "\" in a name, keeps its host form.
void CheckWindowsForm(const std::string& host) {
    const std::string windows = ToWindowsPath(host);
    const std::string normal = Normal(host);
    std::optional<DriveInfo> drive = HoldingDrive(normal);
    if (host.find('\\') != std::string::npos || !drive) {
        CHECK(windows == host);
        return;
    }
    CHECK(windows.size() >= 3 && windows[0] == drive->letter && windows[1] == ':' &&
          windows[2] == '\\');
    SetLastError(0);
    const std::string back = ResolvePath(windows);
    if (back.empty())
        CHECK(drive->type == DRIVE_REMOVABLE && GetLastError() == ERROR_NOT_READY);
    else
        CHECK(SameNoCase(back, normal));
}

void CheckName(const std::string& path) {
    const size_t start = NameStart(path);
    CHECK(start <= path.size());
    const std::string name = path.substr(start);
    CHECK(name.find_first_of(IsHostPath(path) ? "/" : "\\/:") == std::string::npos);
}

bool IsRoot(const std::string& path) {
    if (IsHostPath(path))
        return path == "/";
    return path.size() == 3 && path[1] == ':' && path[2] == '\\';
}

// Folder and name part the path whole, the name holding no separator of the path's kind;
// a separator added comes off again; a listed name joined to a folder is that name again,
// and where it holds a "\" it is the host path of the folder's own host folder.
void CheckSharedParts(const std::string& path) {
    using namespace wd::common;
    const bool host = IsHostPath(path);
    const std::string folder = FilePathOf(path), name = FileNameOf(path);
    CHECK(folder + name == path);
    CHECK(name.find_first_of(host ? "/" : "\\:") == std::string::npos);
    if (host)
        CHECK(folder.size() == NameStart(path));
    const std::string added = AddBackslash(path);
    const char separator = host ? '/' : '\\';
    CHECK(!added.empty() && added.back() == separator && FileNameOf(added).empty());
    if (path.empty() || path.back() != separator) {
        CHECK(added == path + separator);
        if (!IsRoot(added))
            CHECK(DelBackslash(added) == path);
    }
    if (path.empty() || path.find_first_of("/:") != std::string::npos ||
        path.find('\0') != std::string::npos)
        return;
    // The input as one listed name.
    for (const std::string& in : {std::string("C:\\Dir"), Root().string() + "/c/a\\b"}) {
        const std::string joined = NameInFolder(in, path);
        CHECK(FileNameOf(joined) == path);
        if (path.find('\\') != std::string::npos) {
            CHECK(IsHostPath(joined));
            CHECK(joined == ResolvePath(in) + "/" + path);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckName(text);
    CheckSharedParts(text);
    if (data[0] & 4) {
        if (text.find('\0') == std::string::npos)
            CheckWindowsForm(Root().string() + "/" + text);
        return 0;
    }
    // The current folder: on C:, in a folder whose name holds a "\", outside every
    // drive, and on a network drive. It goes back before any rule is checked, so that a
    // crash's input is written where libFuzzer was started.
    const fs::path folders[] = {Root() / "c/Dir", Root() / "c/a\\b", Root() / "outside/in",
                                Root() / "share/Sub"};
    const fs::path here = fs::current_path();
    fs::current_path(folders[data[0] % 4]);

    SetLastError(0);
    const std::string host = ResolvePath(text);
    const uint32_t error = GetLastError();
    const std::string full = text.find('\0') == std::string::npos ? FullPathName(text) : "";
    fs::current_path(here);

    CHECK(host.empty() == (error != 0));
    if (text.empty())
        CHECK(error == ERROR_PATH_NOT_FOUND);
    else if (full.empty())
        CHECK(host.empty() && error == ERROR_INVALID_NAME);
    else if (IsHostPath(text))
        CHECK(host == text);
    else if (IsHostPath(full))
        CHECK(host == full);
    else
        CheckInside(full, host, error);
    // An existing file's Windows form leads back to it, spelt as the host spells it.
    std::error_code ec;
    if (!host.empty() && fs::exists(fs::symlink_status(host, ec))) {
        const std::string windows = ToWindowsPath(host);
        CHECK(ResolvePath(windows) == (IsHostPath(windows) ? windows : Normal(host)));
    }
    return 0;
}
