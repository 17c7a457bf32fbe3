#pragma once
// Path resolution with what the file functions need beyond the host path.
#include <cstdint>
#include <optional>
#include <string>

namespace wd::platform::detail {

struct Resolved {
    std::string host;       // empty on failure
    uint32_t error = 0;     // 3, 21, 53, 123 on failure
    bool driveRoot = false; // the path names a drive's root folder (or "/")
};

Resolved Resolve(const std::string& path);

// A relative Windows-form path behind a folder: with "\" behind a Windows-form folder;
// behind a host folder (one no drive holds, or whose names hold a "\") with its
// separators as "/", since there "\" would be part of a name.
std::string AppendRelative(const std::string& folder, const std::string& relative);

// The entry of a host folder whose name equals name without regard to case (the
// exact spelling first); nothing when there is none.
std::optional<std::string> FindNoCase(const std::string& folder, const std::string& name);

// For a failed host call with ENOENT: 3 when the folder of hostPath is missing.
uint32_t MissingError(const std::string& hostPath);
// The Windows error of a host call on hostPath that failed with errno: 2 or 3 for a
// missing name, as MissingError tells them apart.
uint32_t HostCallError(const std::string& hostPath);

} // namespace wd::platform::detail
