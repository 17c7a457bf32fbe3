#pragma once
// Reads the name tables and the macro table of a built set back for the publisher's dump
// and check: every section, every record unscrambled, every fault reported.
#include <ostream>
#include <string>
#include <vector>

namespace wd::tables {

// label: the file's name in the dump and in problems.
void DumpNameTable(const std::string& label, const std::string& bytes, std::ostream& out,
                   std::vector<std::string>& problems);
void DumpMacroTable(const std::string& bytes, std::ostream& out,
                    std::vector<std::string>& problems);

} // namespace wd::tables
