#pragma once
// Registry and browser helpers of the console.
#include <string>
#include <string_view>

#include "wd/platform/registry.h"

namespace wd::common {

using wd::platform::HKEY;
using wd::platform::HKEY_CLASSES_ROOT;
using wd::platform::HKEY_CURRENT_USER;
using wd::platform::HKEY_LOCAL_MACHINE;
using wd::platform::HKEY_USERS;

// The string value ValueName ("" for the key's default value) of an existing key; empty
// when the key cannot be opened or the value is not a readable string.
std::string RegReadString(HKEY root, const std::string& keyPath, const std::string& valueName);

// Writes a string value, creating the key when missing; false when the key cannot be
// opened or created or the write fails.
bool RegWriteString(HKEY root, const std::string& keyPath, const std::string& valueName,
                    const std::string& value);

// Starts the browser registered for ".html" on an http or https address, the address as
// one argument of its own (never read by a shell). False, and nothing started, for any
// other address, when no browser command with ".EXE" is registered, or when the start
// fails.
bool OpenUrl(std::string_view url);

} // namespace wd::common
