// Windows-form paths to host paths and back.
#include "paths.h"

#include "ascii.h"
#include "drive_table.h"
#include "folders.h"
#include "wd/platform/errors.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wd::platform {
namespace detail {
namespace {

// Both slash forms count, so Windows-form paths may mix them freely.
bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Falls back to "/" when getcwd fails, including a folder name too long for the 4096-byte buffer,
// so callers always get an absolute host path.
std::string CurrentFolder() {
    std::vector<char> buf(4096);
    return getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string("/");
}

// Components of a path, "." dropped and ".." taken back (never above the root).
std::vector<std::string> Components(const std::string& rest) {
    // Empty parts from doubled, leading or trailing separators are skipped. Example:
    // "a\.\b\..\..\..\c" gives a, skips ".", adds b, pops b, pops a, has nothing to pop, then adds
    // c, so the result is {"c"}.
    std::vector<std::string> parts;
    size_t pos = 0;
    // The loop runs while pos equals rest.size() so that the part after the last separator is
    // taken; the step below then pushes pos past the end.
    while (pos <= rest.size()) {
        size_t end = pos;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        std::string part = rest.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    return parts;
}

std::string Join(const std::string& folder, const std::string& name) {
    // Avoids a doubled slash at the host root: Join("/", "x") is "/x".
    return (folder == "/" ? "" : folder) + "/" + name;
}

Resolved OnDrive(const DriveInfo& drive, const std::string& rest) {
    Resolved r;
    struct stat st;
    // The drive folder is missing or not a folder. Removable and CD drives report not-ready. Only
    // the default C drive under the data folder is created on demand, and any other missing folder
    // is path-not-found.
    if (stat(drive.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        bool isDefaultC = drive.letter == 'C' && drive.folder == DataFolder() + "/c";
        if (drive.type == DRIVE_REMOVABLE || drive.type == DRIVE_CDROM) {
            r.error = ERROR_NOT_READY;
            return r;
        }
        if (!isDefaultC || !MakeFolders(drive.folder)) {
            r.error = ERROR_PATH_NOT_FOUND;
            return r;
        }
    }
    std::vector<std::string> parts = Components(rest);
    // Set from the components, so "\a\.." also names the root.
    r.driveRoot = parts.empty();
    // A path spelled as it exists needs no look at any folder.
    std::string host = drive.folder;
    for (const std::string& part : parts)
        host = Join(host, part);
    // lstat is used, so a dangling symlink spelled exactly still counts as present. With no parts
    // this is skipped, and the loop below leaves host as the drive folder.
    if (struct stat exact; !parts.empty() && lstat(host.c_str(), &exact) == 0) {
        r.host = host;
        return r;
    }
    host = drive.folder;
    // Each part is matched without regard to case inside the folder built so far. After the first
    // miss nothing below can exist, so lookups stop and the remaining parts are appended as given.
    // Example: with /d/Docs present, "docs\new\x" on a drive at /d yields /d/Docs/new/x after two
    // lookups.
    bool lookup = true;
    for (const std::string& part : parts) {
        std::optional<std::string> found = lookup ? FindNoCase(host, part) : std::nullopt;
        lookup = found.has_value();
        host = Join(host, found.value_or(part));
    }
    r.host = host;
    return r;
}

Resolved OnLetter(char letter, const std::string& rest) {
    // A letter with no drive table entry fails before any host call.
    std::optional<DriveInfo> drive = DriveOf(letter);
    if (!drive) {
        Resolved r;
        r.error = ERROR_PATH_NOT_FOUND;
        return r;
    }
    return OnDrive(*drive, rest);
}

// The text up to the next separator from pos; pos moves past that separator.
std::string NextComponent(const std::string& path, size_t& pos) {
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end]))
        ++end;
    std::string part = path.substr(pos, end - pos);
    // Clamped to path.size(), so that a later substr(pos) stays in range and yields an empty rest.
    pos = std::min(end + 1, path.size());
    return part;
}

// \\server\share\rest (given without the leading separators) through the network drive
// that maps that share. Server and share are the first two components as they stand;
// the rest is resolved on the drive, where ".." stops at the share's folder.
Resolved OnShare(const std::string& path) {
    size_t pos = 0;
    const std::string server = NextComponent(path, pos);
    const std::string share = NextComponent(path, pos);
    // An empty, "." or ".." server or share is refused as a bad network path rather than being
    // climbed out of.
    auto named = [](const std::string& part) {
        return !part.empty() && part != "." && part != "..";
    };
    if (named(server) && named(share)) {
        const std::string remote = "\\\\" + server + "\\" + share;
        // The first remote drive whose share text matches without regard to case wins. Only what
        // follows the share is resolved, on that drive's folder.
        for (const auto& drive : CurrentDriveTable()->drives) {
            if (drive && drive->type == DRIVE_REMOTE && SameNoCase(drive->share, remote))
                return OnDrive(*drive, path.substr(pos));
        }
    }
    Resolved r;
    r.error = ERROR_BAD_NETPATH;
    return r;
}

} // namespace

std::string AppendRelative(const std::string& folder, const std::string& relative) {
    if (!IsHostPath(folder))
        return folder + "\\" + relative;
    std::string rest = relative;
    // Only backslashes are turned; forward slashes are already host separators.
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return folder + "/" + rest;
}

// The first in name order among several, so the answer does not depend on the
// order the host lists a folder in.
std::optional<std::string> FindNoCase(const std::string& folder, const std::string& name) {
    struct stat st;
    std::string exact = (folder == "/" ? "" : folder) + "/" + name;
    // A case-exact entry wins at once without listing the folder, even when other spellings exist.
    if (lstat(exact.c_str(), &st) == 0)
        return name;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> best;
    // The smallest matching name in byte order is kept: for "ReadMe" with "readme" and "README"
    // listed, "README" is chosen. An unreadable folder yields nothing, the same as no match.
    while (dirent* e = readdir(dir)) {
        if (SameNoCase(e->d_name, name) && (!best || *best > e->d_name))
            best = e->d_name;
    }
    closedir(dir);
    return best;
}

Resolved Resolve(const std::string& path) {
    Resolved r;
    if (path.empty()) {
        r.error = ERROR_PATH_NOT_FOUND;
        return r;
    }
    // An embedded NUL would cut the name short at c_str() in every host call.
    if (path.find('\0') != std::string::npos) {
        r.error = ERROR_INVALID_NAME;
        return r;
    }
    // Used as it stands, with no drive lookup; it names a root only when it is all slashes.
    if (IsHostPath(path)) {
        r.host = path;
        r.driveRoot = path.find_first_not_of('/') == std::string::npos;
        return r;
    }
    // A colon in second place commits to a drive letter, which must be ASCII A to Z in either
    // case, so "1:x" fails here instead of becoming a relative name.
    if (path.size() >= 2 && path[1] == ':') {
        char letter = AsciiUpper(path[0]);
        if (letter < 'A' || letter > 'Z') {
            r.error = ERROR_INVALID_NAME;
            return r;
        }
    }
    const std::string full = FullPathName(path);
    if (IsHostPath(full))
        return Resolve(full); // the current folder is on no drive
    // Otherwise full starts with a letter and colon, or with two separators; substr(2) drops
    // either one.
    if (full[1] == ':')
        return OnLetter(AsciiUpper(full[0]), full.substr(2));
    return OnShare(full.substr(2));
}

uint32_t MissingError(const std::string& hostPath) {
    struct stat st;
    // The parent decides the code: if the parent is a folder, the last name is missing
    // (file-not-found); otherwise it is path-not-found. Example: /d/a/b.txt with /d/a present
    // gives file-not-found.
    std::string folder = ParentFolder(hostPath);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

uint32_t HostCallError(const std::string& hostPath) {
    // errno must still hold the failed call's value, so nothing that may change errno may run
    // between that call and this one.
    return errno == ENOENT ? MissingError(hostPath) : WinErrorFromErrno(errno);
}

} // namespace detail

bool IsHostPath(std::string_view path) {
    // A leading "/" alone decides, so "//server/share" counts as a host path, not a share.
    return !path.empty() && path[0] == '/';
}

size_t NameStart(std::string_view path) {
    // In a host path only "/" ends a folder, since "\" and ":" may be part of a host name.
    // Example: "C:file" gives 2, and "/a/b\c" gives 3.
    size_t cut = path.find_last_of(IsHostPath(path) ? "/" : "\\/:");
    return cut == std::string_view::npos ? 0 : cut + 1;
}

std::string ResolvePath(const std::string& path) {
    detail::Resolved r = detail::Resolve(path);
    // Set on success too, where the error is 0, so the last error is always fresh after a call.
    SetLastError(r.error);
    return r.host;
}

std::string FullPathName(const std::string& path) {
    if (IsHostPath(path))
        return ToWindowsPath(path);
    // The root that ".." never climbs above: "C:\", "\\server\share\".
    std::string root;
    std::size_t rest = 0;
    // The letter keeps its case as written. Everything after the colon counts as below the root,
    // so "C:..\x" gives "C:\x".
    if (path.size() >= 2 && path[1] == ':') {
        root = path.substr(0, 2) + "\\";
        rest = 2;
    } else if (path.size() >= 2 && detail::IsSeparator(path[0]) && detail::IsSeparator(path[1])) {
        // Server and share each end at the next separator; if either is missing, the whole path
        // becomes the root. Example: "//srv/pub/a/../b" gives root "\\srv\pub\" and the result
        // "\\srv\pub\b".
        std::size_t server = path.find_first_of("\\/", 2);
        std::size_t share =
            server == std::string::npos ? std::string::npos : path.find_first_of("\\/", server + 1);
        root = path.substr(0, share == std::string::npos ? path.size() : share) + "\\";
        std::replace(root.begin(), root.end(), '/', '\\');
        rest = share == std::string::npos ? path.size() : share;
    } else {
        // "\DIR" is on the current drive; anything else is taken from the current folder.
        const std::string here = ToWindowsPath(detail::CurrentFolder());
        // If the current folder lies on no drive, the result stays in host form, which Resolve
        // handles on its own.
        if (IsHostPath(here))
            return detail::AppendRelative(here, path);
        // Keeps only the current drive's "X:" and restarts from its root.
        if (!path.empty() && detail::IsSeparator(path[0]))
            return FullPathName(here.substr(0, 2) + path);
        return FullPathName(here + "\\" + path);
    }
    std::string out = root;
    const std::vector<std::string> parts = detail::Components(path.substr(rest));
    for (std::size_t k = 0; k < parts.size(); ++k)
        out += (k > 0 ? "\\" : "") + parts[k];
    // A name that ended in a separator still names a folder.
    if (!parts.empty() && detail::IsSeparator(path.back()))
        out += '\\';
    return out;
}

std::string ToWindowsPath(const std::string& hostPath) {
    // A relative host path is taken from the current folder.
    std::string absolute =
        IsHostPath(hostPath) ? hostPath : detail::CurrentFolder() + "/" + hostPath;
    // In the Windows form a "\" would part the name in two.
    if (absolute.find('\\') != std::string::npos)
        return absolute;
    std::string normal;
    // Normalized before matching, so "/d/x/../y" is matched as "/d/y" and "//a" as "/a".
    for (const std::string& part : detail::Components(absolute))
        normal += "/" + part;
    if (normal.empty())
        normal = "/";
    const DriveInfo* best = nullptr;
    std::shared_ptr<const detail::DriveTable> table = detail::CurrentDriveTable();
    // The longest drive folder holding the path at a "/" boundary wins. A drive on /home/u/c beats
    // one on "/" for /home/u/c/f, and a folder "/ab" does not hold "/abc".
    for (const auto& drive : table->drives) {
        if (!drive)
            continue;
        const std::string& f = drive->folder;
        bool holds = f == "/" || normal == f ||
                     (normal.compare(0, f.size(), f) == 0 && normal[f.size()] == '/');
        if (holds && (!best || f.size() > best->folder.size()))
            best = &*drive;
    }
    if (!best)
        return hostPath;
    // Example: drive D on /srv/d and normal "/srv/d/a/b" give rest "/a/b", then "\a\b", and the
    // result "D:\a\b". A normal equal to the folder gives "D:\".
    std::string rest = best->folder == "/" ? normal : normal.substr(best->folder.size());
    std::replace(rest.begin(), rest.end(), '/', '\\');
    if (rest.empty() || rest[0] != '\\')
        rest.insert(rest.begin(), '\\');
    return std::string(1, best->letter) + ":" + rest;
}

} // namespace wd::platform
