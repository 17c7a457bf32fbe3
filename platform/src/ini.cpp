// Settings files on disk (the rules are in ini_text.cpp).
#include "wd/platform/ini.h"

#include "ascii.h"
#include "attributes.h"
#include "ini_text.h"
#include "paths.h"
#include "wd/platform/errors.h"
#include "wd/platform/whole_file.h"

#include <cerrno>
#include <sys/stat.h>

namespace wd::platform {
namespace {

// Windows drops trailing blanks of the default.
std::string TrimmedDefault(const std::string& def) {
    // For "abc  " the last non-blank is at 2, so "abc" is returned; an empty or all-space default
    // has no such position and becomes an empty string. Only spaces are dropped, tabs stay.
    size_t end = def.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : def.substr(0, end + 1);
}

} // namespace

std::string IniTextValue(const std::string& text, const std::string& section,
                         const std::string& key, const std::string& def, size_t bufferSize) {
    // The default is used only when section or key is absent, so a key present with an empty value
    // returns "" rather than the default.
    auto value = detail::IniFind(text, section, key, bufferSize);
    return value ? *value : TrimmedDefault(def);
}

bool IniTextSet(std::string& text, const std::string& section, const std::string& key,
                const std::string& value) {
    // Names that fail the check leave text untouched and report false.
    if (!detail::IniNamesValid(section, key, value))
        return false;
    text = detail::IniSet(text, section, key, value);
    return true;
}

std::string ReadIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& def, size_t bufferSize) {
    detail::Resolved r = detail::Resolve(file);
    // A resolve error skips the read entirely; a failed read leaves errno for the mapping below.
    std::optional<std::string> text = r.error ? std::nullopt : ReadWholeFile(r.host);
    if (!text) {
        // The resolve error takes precedence; otherwise the read's errno is mapped to a Windows
        // code.
        SetLastError(r.error ? r.error : WinErrorFromErrno(errno));
        return TrimmedDefault(def);
    }
    // A readable file counts as success even when the key is missing and the default comes back.
    SetLastError(ERROR_SUCCESS);
    return IniTextValue(*text, section, key, def, bufferSize);
}

bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
    if (!detail::IniNamesValid(section, key, value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    detail::Resolved r = detail::Resolve(file);
    if (r.error) {
        SetLastError(r.error);
        return false;
    }
    struct stat st;
    std::string text;
    // A file that does not exist is not an error: text stays empty and IniSet builds new content
    // holding just the section header and the entry.
    if (stat(r.host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || detail::IsReadOnly(st)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        auto old = ReadWholeFile(r.host);
        if (!old) {
            SetLastError(WinErrorFromErrno(errno));
            return false;
        }
        text = *old;
    }
    std::string changed = detail::IniSet(text, section, key, value);
    // When the key already held exactly this value and the file had content, the write is skipped
    // and success reported.
    uint32_t err =
        changed == text && !text.empty() ? ERROR_SUCCESS : WriteWholeFile(r.host, changed);
    SetLastError(err);
    return err == ERROR_SUCCESS;
}

} // namespace wd::platform
