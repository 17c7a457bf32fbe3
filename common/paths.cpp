/*
 * Splits, joins and renames paths in two forms: the Windows form, parted by "\" with ":" after a
 * drive, and host paths as IsHostPath finds them, parted only by "/". Each function takes its
 * separator from the path it is given, so a folder and a name are joined in the folder's own form.
 */
#include "wd/common/paths.h"

#include "wd/common/strings.h"
#include "wd/platform/drives.h"

namespace wd::common {
namespace {

namespace pf = wd::platform;

// A host path's names may hold "\" and ":": there only "/" parts them.
char SeparatorOf(std::string_view path) {
    return pf::IsHostPath(path) ? '/' : '\\';
}

// Index just past the last separator ("\" or ":" in the Windows form), 0 when there is none.
std::size_t FolderEnd(std::string_view path) {
    // "C:\WD\CONS.EXE" gives 6, so FilePathOf is "C:\WD\" and FileNameOf is "CONS.EXE";
    // "C:CONS.EXE" gives 2.
    const std::size_t pos = path.find_last_of(pf::IsHostPath(path) ? "/" : "\\:");
    return pos == std::string_view::npos ? 0 : pos + 1;
}

} // namespace

std::string AddBackslash(std::string_view s) {
    std::string out(s);
    const char separator = SeparatorOf(s);
    // The separator is added only when it is missing, so an existing one is never doubled.
    if (LastChar(out) != separator)
        out += separator;
    return out;
}

void AppendBackslash(std::string& s) {
    s = AddBackslash(s);
}

std::string DelBackslash(std::string_view s) {
    // A root keeps its separator: "C:\", and a host path's "/".
    if (pf::IsHostPath(s) ? s == "/" : s.size() == 3 && s[1] == ':')
        return std::string(s);
    // Only one trailing separator is removed: "C:\WD\" becomes "C:\WD".
    if (LastChar(s) == SeparatorOf(s))
        s.remove_suffix(1);
    return std::string(s);
}

void RemoveBackslash(std::string& s) {
    s = DelBackslash(s);
}

std::string FilePathOf(std::string_view path) {
    return std::string(path.substr(0, FolderEnd(path)));
}

std::string FileNameOf(std::string_view path) {
    return std::string(path.substr(FolderEnd(path)));
}

std::string NameInFolder(std::string_view folder, std::string_view name) {
    // A host folder, or a name without "\", is joined as it stands.
    if (pf::IsHostPath(folder) || name.find('\\') == std::string_view::npos)
        return AddBackslash(folder) + std::string(name);
    // In the Windows form the "\" would part the name in two: the host path names it.
    const std::string host = pf::ResolvePath(std::string(folder));
    // When the folder cannot be resolved to a host path, the plain join is used.
    if (host.empty())
        return AddBackslash(folder) + std::string(name);
    return AddBackslash(host) + std::string(name);
}

std::string WithExtension(std::string_view path, std::string_view ext) {
    const std::size_t folderEnd = FolderEnd(path);
    const std::size_t dot = path.rfind('.');
    // A dot counts only inside the last name. "C:\V1.2\CONS" becomes "C:\V1.2\CONS.MSG", since its
    // dot lies at 4 and the folder ends at 8, while "CONS.EXE" becomes "CONS.MSG".
    const bool hasExt = dot != std::string_view::npos && dot >= folderEnd;
    std::string out(path.substr(0, hasExt ? dot : path.size()));
    out += '.';
    out += ext;
    return out;
}

std::string FullPathOf(std::string_view path) {
    return pf::FullPathName(std::string(path));
}

std::string ExeRelPathFor(std::string_view programPath, std::string_view name) {
    // The name is taken relative to the program's folder and then made a full path.
    return FullPathOf(FilePathOf(programPath) + std::string(name));
}

std::string ExeWithExtFor(std::string_view programPath, std::string_view ext) {
    // The extension is cut to four characters: "MSGX1" gives ".MSGX".
    return WithExtension(programPath, ext.substr(0, 4));
}

std::string FirstParameter(std::string_view commandLine) {
    std::size_t i = 0;
    while (i < commandLine.size() && static_cast<unsigned char>(commandLine[i]) <= ' ')
        ++i;
    std::string out;
    bool quoted = false;
    for (; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        // Quotes switch quoting on and off and are dropped, so a blank inside them stays:
        // "\"C:\Program Files\WD.EXE\" /X" gives C:\Program Files\WD.EXE.
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && static_cast<unsigned char>(c) <= ' ')
            break;
        else
            out += c;
    }
    return out;
}

} // namespace wd::common
