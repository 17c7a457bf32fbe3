#pragma once
// The settings-file rules on a text in memory, shared by the INI functions and the
// drive table.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wd::platform::detail {

// The read buffer of the Windows callers: values up to 4095 characters.
inline constexpr size_t kIniLimit = 4096;

// The value of key in the first section named section; nothing when either is
// missing. Values are trimmed, unquoted and cut to bufferSize - 1 characters.
std::optional<std::string> IniFind(std::string_view text, std::string_view section,
                                   std::string_view key, size_t bufferSize);

// Whether a section of that name exists.
bool IniHasSection(std::string_view text, std::string_view section);

// Names and values that can be written without breaking the file's lines.
bool IniNamesValid(std::string_view section, std::string_view key, std::string_view value);

// text with key=value set, every other byte kept. Names must be valid.
std::string IniSet(std::string_view text, std::string_view section, std::string_view key,
                   std::string_view value);

} // namespace wd::platform::detail
