#pragma once
// Directory searches with the Windows wildcard rules and attribute filter.
//
// Wildcards (letters compared without regard to case): "*" any run of characters;
// "?" one character, or none at the end of the name or before a dot; "*.*" every
// name, with or without a dot; "X.*" also "X"; "*." only names without a dot; a
// "*" right before a dot does not run past the name's last dot.
//
// Filter: plain files, read-only and archived ones always qualify; hidden, system
// and folder entries only when their bit is in the filter (an entry with several of
// these bits needs all of them). A folder other than a drive root also lists "." and
// "..", as Windows does.
//
// Results: 0 on success; 2 when nothing matched the pattern, 18 when matches were
// all filtered out (and at the end of FindNext), 3 when the folder is missing,
// 21 when the drive is not ready. The same number is left in GetLastError().
#include <cstdint>
#include <memory>
#include <string>

namespace wd::platform {

struct FindState;

struct SearchRec {
    std::string Name;       // the entry's name as stored
    uint32_t Attr = 0;      // as GetFileAttributes gives it
    int64_t Size = 0;       // 0 for folders
    uint64_t LastWrite = 0; // FILETIME (files.h)
    std::shared_ptr<FindState> state;
};

uint32_t FindFirst(const std::string& pattern, uint32_t attrFilter, SearchRec& rec);
uint32_t FindNext(SearchRec& rec);
void FindClose(SearchRec& rec);

// The wildcard rule above, for one name.
bool MatchesWildcard(const std::string& pattern, const std::string& name);

} // namespace wd::platform
