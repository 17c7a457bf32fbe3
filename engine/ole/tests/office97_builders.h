#pragma once
// Office 97 and Excel 5/95 documents for the tests: a Word 97 macro table in the table
// stream, patterns put into the tails of real VBA modules, and an Excel 5/95 workbook
// with a code-name record, a name record that carries a pattern, and a VBA storage of
// module streams.
#include "compound_file_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wd::engine::test {

// Word 97 macros: "PROJECT.MODULE.MACRO" names in the table's name list.
struct Word97TablePlan {
    uint8_t version = 1; // 2 and 3 put a record of that type in front of the entries
    std::vector<std::string> names;
};

std::string BuildWord97Table(const Word97TablePlan& plan);

// Puts the table at the end of 1Table and points FIB 346 and 350 at it; with tableInMini
// the document is rebuilt so that 1Table lies in the mini stream.
std::string InjectWord97Table(const std::string& document, const Word97TablePlan& plan,
                              bool tableInMini = false);
// The same with the table's bytes as given.
std::string InjectWord97TableBytes(const std::string& document, const std::string& table,
                                   bool tableInMini = false);

// Replaces (or adds, under the storage of an existing entry's path) a stream's bytes.
std::string ReplaceStream(const std::string& document, const std::string& path,
                          const std::string& bytes);
std::string StreamOf(const std::string& document, const std::string& path);

// Writes pattern into the tail of the VBA module stream at path, count bytes after the
// p-code; the tail's first bytes stay.
std::string InjectTailPattern(const std::string& document, const std::string& path,
                              const std::string& pattern, size_t into = 32);
// Where the p-code of a real module ends (its tail begins).
size_t ModuleTailOffset(const std::string& module);

// An Excel 5/95 module stream: line records, and code that may carry a pattern.
std::string BuildModule95(const std::string& code, uint16_t records = 3);

struct Excel95Plan {
    // 34 characters that a hidden name record of 50 bytes carries (its name and a string
    // constant); none when empty.
    std::string namePattern;
    std::vector<std::string> modules; // module code, under nine-hex-digit names
};

// The Book stream of the base gains a code-name record after its first record and a name
// record after its own first name record; the sheet offsets move with them.
std::string BuildExcel95(const std::string& base, const Excel95Plan& plan);

// The bytes of the name record that BuildExcel95 puts in (34 characters), from which
// tests cut a pattern.
std::string Excel95NameRecord(const std::string& text);

} // namespace wd::engine::test
