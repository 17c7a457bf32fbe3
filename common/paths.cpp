#include "wd/common/paths.h"

#include <vector>

#include "wd/common/strings.h"

namespace wd::common {
namespace {

// Index just past the last "\" or ":", 0 when there is none.
std::size_t FolderEnd(std::string_view path) {
    const std::size_t pos = path.find_last_of("\\:");
    return pos == std::string_view::npos ? 0 : pos + 1;
}

} // namespace

std::string AddBackslash(std::string_view s) {
    std::string out(s);
    if (LastChar(out) != '\\')
        out += '\\';
    return out;
}

void AppendBackslash(std::string& s) {
    s = AddBackslash(s);
}

std::string DelBackslash(std::string_view s) {
    if (s.size() == 3 && s[1] == ':')
        return std::string(s);
    if (LastChar(s) == '\\')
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

std::string WithExtension(std::string_view path, std::string_view ext) {
    const std::size_t folderEnd = FolderEnd(path);
    const std::size_t dot = path.rfind('.');
    const bool hasExt = dot != std::string_view::npos && dot >= folderEnd;
    std::string out(path.substr(0, hasExt ? dot : path.size()));
    out += '.';
    out += ext;
    return out;
}

std::string FullPathOf(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '/')
            c = '\\';

    // The root that ".." never climbs above: "C:\", "\\server\share\" or "\".
    std::string root;
    std::size_t rest = 0;
    if (p.size() >= 2 && p[1] == ':') {
        root = p.substr(0, 2) + "\\";
        rest = 2;
    } else if (p.rfind("\\\\", 0) == 0) {
        std::size_t server = p.find('\\', 2);
        std::size_t share =
            server == std::string::npos ? std::string::npos : p.find('\\', server + 1);
        root = p.substr(0, share == std::string::npos ? p.size() : share) + "\\";
        rest = share == std::string::npos ? p.size() : share;
    } else if (!p.empty() && p[0] == '\\') {
        root = "\\";
    }

    std::vector<std::string> parts;
    std::size_t i = rest;
    while (i < p.size()) {
        std::size_t next = p.find('\\', i);
        if (next == std::string::npos)
            next = p.size();
        std::string part = p.substr(i, next - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = next + 1;
    }

    std::string out = root;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0)
            out += '\\';
        out += parts[k];
    }
    // A name that ended in a separator still names a folder.
    const bool trailing = !p.empty() && p.back() == '\\';
    if (trailing && !parts.empty())
        out += '\\';
    return out;
}

std::string ExeRelPathFor(std::string_view programPath, std::string_view name) {
    return FullPathOf(FilePathOf(programPath) + std::string(name));
}

std::string ExeWithExtFor(std::string_view programPath, std::string_view ext) {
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
