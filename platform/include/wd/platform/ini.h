#pragma once
// Windows settings files ("[Section]" lines and "key=value" lines), read and written
// the way the Windows profile functions do it:
//  - section and key names compared without regard to ASCII case, blanks around them
//    ignored; the first matching section and, in it, the first matching key win;
//  - values trimmed of blanks and tabs, one pair of enclosing quotes (" or ') removed;
//  - lines beginning with ';' are comments; "\r\n", "\n" and "\r" all end a line;
//  - a value longer than bufferSize - 1 characters is cut there (4095 by default,
//    the 4096-byte buffer of the callers).
// The writer changes one value and keeps every other byte of the file; the new file
// is written beside the old one and renamed over it, with its attributes.
#include <cstddef>
#include <string>

namespace wd::platform {

inline constexpr size_t kIniBufferSize = 4096;

// The value, or def (trailing blanks removed) when the file, section or key is
// missing. A missing file leaves error 2 in GetLastError(), else 0.
std::string ReadIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& def = "",
                          size_t bufferSize = kIniBufferSize);

// Writes key=value into section, creating the file, section or key when missing.
// Fails with 87 for a name or value that would break the file's lines (line breaks,
// "]" in a section, "=" in a key, an empty key), 5 for a read-only file, 3 when the
// folder is missing.
bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);

// The same rules on a text in memory.
std::string IniTextValue(const std::string& text, const std::string& section,
                         const std::string& key, const std::string& def = "",
                         size_t bufferSize = kIniBufferSize);
// The text with key=value set; false (text unchanged) for invalid names or value.
bool IniTextSet(std::string& text, const std::string& section, const std::string& key,
                const std::string& value);

} // namespace wd::platform
