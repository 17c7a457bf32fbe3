#pragma once
// The macro pattern table of the Office fuzz targets: the patterns their seeds carry,
// loaded into the library as the table load would, with its index.
#include "library_state.h"
#include "macro_table.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace wd::engine::test {

// Each pair: 24 pattern bytes, a name.
inline void LoadFuzzPatterns(const std::vector<std::pair<std::string, std::string>>& patterns) {
    TableSet& set = Library.Tables;
    const auto count = static_cast<uint16_t>(patterns.size());
    if (!set.MacroTable.Allocate(count * kMacroEntrySize))
        std::abort();
    auto* entries = reinterpret_cast<MacroPattern*>(set.MacroTable.data());
    for (uint16_t i = 0; i < count; ++i) {
        std::memcpy(entries[i].Pattern, patterns[i].first.data(), kMacroPatternLength);
        std::strncpy(entries[i].Name, patterns[i].second.c_str(), sizeof entries[i].Name);
        entries[i].End = '\0';
    }
    set.MacroIndex.Build(set.MacroTable.data(), kMacroEntrySize, count);
    set.MacroCount = count;
}

} // namespace wd::engine::test
