#pragma once
// Whole-file reads and replacements for the settings files and the registry store.
#include <cstdint>
#include <optional>
#include <string>

namespace wd::platform::detail {

// The file's bytes; nothing (with errno set) when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& host);

// Writes text to a new file beside host and renames it over host, so readers see the
// old or the new file, never half of one. The new file keeps the old one's mode and
// attributes. 0 or a Windows error number.
uint32_t ReplaceFile(const std::string& host, const std::string& text);

} // namespace wd::platform::detail
