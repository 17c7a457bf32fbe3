// Directory searches: the folder is listed once at FindFirst, then handed out entry
// by entry.
#include "wd/platform/find.h"

#include "ascii.h"
#include "attributes.h"
#include "last_error.h"
#include "paths.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace wd::platform {

// Shared by every copy of a SearchRec from one search; each stored entry has an empty state, and
// next indexes the entry to hand out next.
struct FindState {
    std::vector<SearchRec> entries; // state left empty
    size_t next = 0;
};

namespace {

// Entries whose hidden, system or folder bit is not asked for are left out; the
// other bits never exclude.
bool Qualifies(uint32_t attr, uint32_t filter) {
    // With filter FILE_ATTRIBUTE_DIRECTORY, an entry with the directory and hidden bits is
    // excluded, as hidden was not asked for; read-only or archive bits never exclude.
    uint32_t excluded =
        ~filter & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY);
    return (attr & excluded) == 0;
}

bool Describe(const std::string& host, const std::string& name, SearchRec& rec) {
    struct stat st;
    // stat first so a link describes its target; a broken link falls back to lstat and describes
    // the link; when both fail the name is skipped.
    if (stat(host.c_str(), &st) != 0 && lstat(host.c_str(), &st) != 0)
        return false;
    rec.Name = name;
    rec.Attr = detail::AttributesOf(host, st);
    // Folders report size 0.
    rec.Size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    rec.LastWrite = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

// Names in the order a case-blind file system gives them; "." and ".." first.
bool ListOrder(const std::string& a, const std::string& b) {
    std::string ua = detail::UpperAscii(a), ub = detail::UpperAscii(b);
    // Upper-cased names decide and exact bytes break ties, so "a" comes before "B", and "B" before
    // "b".
    return ua != ub ? ua < ub : a < b;
}

// Copies the search's next entry into rec; 18 when none is left.
uint32_t HandOutNext(SearchRec& rec) {
    FindState& s = *rec.state;
    // Past the last entry, rec is left as it was and ERROR_NO_MORE_FILES is returned.
    if (s.next >= s.entries.size())
        return detail::ReturnLastError(ERROR_NO_MORE_FILES);
    // The entry copied in has an empty state, so the search's state is held here and put back;
    // otherwise the copy would drop rec's reference to its own search.
    std::shared_ptr<FindState> keep = rec.state;
    rec = s.entries[s.next++];
    rec.state = keep;
    return detail::ReturnLastError(ERROR_SUCCESS);
}

} // namespace

uint32_t FindFirst(const std::string& pattern, uint32_t attrFilter, SearchRec& rec) {
    // rec is reset first, so every failure leaves it with no state and FindNext on it gives
    // ERROR_INVALID_HANDLE.
    rec = SearchRec{};
    size_t cut = NameStart(pattern);
    // A pattern with no folder part searches the current folder.
    std::string folder = cut == 0 ? "." : pattern.substr(0, cut);
    std::string mask = pattern.substr(cut);
    // A pattern whose name part is empty matches nothing.
    if (mask.empty())
        return detail::ReturnLastError(ERROR_FILE_NOT_FOUND);
    detail::Resolved r = detail::Resolve(folder);
    if (r.error)
        return detail::ReturnLastError(r.error);
    DIR* dir = opendir(r.host.c_str());
    // Only EACCES is told apart; any other opendir failure is reported as ERROR_PATH_NOT_FOUND.
    if (!dir)
        return detail::ReturnLastError(errno == EACCES ? ERROR_ACCESS_DENIED
                                                       : ERROR_PATH_NOT_FOUND);
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // "." and ".." are listed in every folder except a drive root.
        if ((name != "." && name != "..") || !r.driveRoot)
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), ListOrder);

    auto state = std::make_shared<FindState>();
    bool matched = false;
    // At the host root the base is empty, so names join as "/name" rather than "//name".
    std::string base = r.host == "/" ? "" : r.host;
    for (const std::string& name : names) {
        SearchRec entry;
        if (!MatchesWildcard(mask, name) || !Describe(base + "/" + name, name, entry))
            continue;
        // matched is set before the attribute filter: if every match is filtered out, the search
        // still succeeds here and the first HandOutNext gives ERROR_NO_MORE_FILES rather than
        // ERROR_FILE_NOT_FOUND.
        matched = true;
        if (Qualifies(entry.Attr, attrFilter))
            state->entries.push_back(std::move(entry));
    }
    if (!matched)
        return detail::ReturnLastError(ERROR_FILE_NOT_FOUND);
    rec.state = state;
    return HandOutNext(rec);
}

uint32_t FindNext(SearchRec& rec) {
    // A record never found or already closed has no state.
    if (!rec.state)
        return detail::ReturnLastError(ERROR_INVALID_HANDLE);
    return HandOutNext(rec);
}

void FindClose(SearchRec& rec) {
    // Drops only this record's reference; the listing is freed once no copy holds it.
    rec.state.reset();
}

} // namespace wd::platform
