#pragma once
// The drive table: defaults, the parser of the table file, and the table in force.
#include "wd/platform/drives.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wd::platform::detail {

struct DriveTable {
    std::array<std::optional<DriveInfo>, 26> drives; // A: to Z:
    std::vector<std::string> problems;               // what the file got wrong
};

// Z: is /, C: is the data folder's "c", nothing else.
DriveTable DefaultDriveTable();

// Applies a table file's text to table, letter by letter and key by key. Bad
// entries leave the letter as it was and are noted in table.problems.
void ApplyDriveTableText(DriveTable& table, std::string_view text);

// The table in force: the defaults with the file applied, read again when the file
// changes. Problems are reported once per change on stderr.
std::shared_ptr<const DriveTable> CurrentDriveTable();

// The drive a letter maps to, with the table in force.
std::optional<DriveInfo> DriveOf(char letter);

// The file that holds the table.
std::string DriveTableFile();

} // namespace wd::platform::detail
