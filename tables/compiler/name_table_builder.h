#pragma once
// The name tables and the macro table of a set: their sections and records, scrambled and
// checked as the library reads them. The pieces are open to tests, which put together
// files with odd section layouts from them.
#include "table_source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wd::tables {

// A 48-byte section header. sectionSize 0 means the header plus count records.
std::string SectionHeader(uint32_t type, uint32_t recordSize, uint32_t count,
                          uint32_t sectionSize = 0);

// One name record as stored: position j of its section, check word set, scrambled. The
// name is padded with spaces to 20 characters.
std::string NameRecordBytes(const VandalSource& entry, uint32_t position);

// A name-table file: one names section with the entries in the order given.
std::string NameTableFile(const std::vector<VandalSource>& entries);

// The macro table's records as stored, the keys running on from the first to the last.
std::string MacroRecordsBytes(const std::vector<MacroSource>& patterns);

// A macro-table file: one macro-pattern section.
std::string MacroTableFile(const std::vector<MacroSource>& patterns);

} // namespace wd::tables
