#pragma once
// The registry store's text: REGEDIT4 key sections and value lines, read and
// changed line by line so that everything else in the file stays as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wd::platform::detail {

// A key path as components, the first the root's full name ("HKEY_LOCAL_MACHINE");
// HKEY_CLASSES_ROOT is already turned into HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
using KeyPath = std::vector<std::string>;

// Splits "ROOT\a\b" at backslashes (empty parts dropped); nothing when the root is
// not one of the four or a part holds a character that would break the file.
std::optional<KeyPath> ParseKeyPath(std::string_view text);
std::string KeyPathText(const KeyPath& key);

struct RegValue {
    uint32_t type = 0; // REG_SZ, REG_DWORD, or REG_NONE for a kind this store does not read
    std::string text;
    uint32_t number = 0;
};

// A key exists when it is listed or a listed key lies below it.
bool RegTextKeyExists(std::string_view text, const KeyPath& key);

// The first value of that name (without case; "" is the default value "@") in the
// key's sections.
std::optional<RegValue> RegTextFind(std::string_view text, const KeyPath& key,
                                    std::string_view name);

// The value line for a value ("@=..." or "\"name\"=...").
std::string RegValueLine(std::string_view name, const RegValue& value);

// text with the key listed (no change when it exists already).
std::string RegTextAddKey(std::string_view text, const KeyPath& key);
// text with the value set (an existing value keeps its line and the spelling of its
// name), or removed when value is nothing.
std::string RegTextSet(std::string_view text, const KeyPath& key, std::string_view name,
                       const std::optional<RegValue>& value);

} // namespace wd::platform::detail
