#pragma once
// The suite's shared settings file GLOBAL.INI in the program folder, with the message
// table as fallback, and the interface font and language read once at start.
#include <string>
#include <string_view>

namespace wd::common {

// The value of a Windows settings file (Windows-form or host path); empty when the file,
// section or key is missing. A value longer than 4095 characters is cut there.
std::string IniReadString(const std::string& fileName, const std::string& section,
                          const std::string& key);

// GLOBAL.INI of the program folder; when that is empty, MsgText(Key), which is the key
// itself when the table has no entry. The section plays no part in the fallback.
std::string LocalText(std::string_view section, std::string_view key);

// The file the shared settings name for an extension ([Files] Ext + "FN", through
// LocalText), else WARDMERE.Ext, in the program's own folder (ProgramPath). The console
// keeps its configuration there, and the protection service, which lives in the same
// folder, finds it by this same rule.
std::string SuiteFileName(const std::string& ext);

// Interface settings, set by StartSharedUnits and not changed later.
extern std::string InterfaceFont;
extern bool InterfaceJapanese;
extern bool InterfaceHebrew;

// Where the first step of InterfaceFontName looks for "Interface Font".
enum class FontSource {
    SharedSettings, // LocalText: GLOBAL.INI, then the message table (console)
    MessageTable,   // MsgText only (updater)
};

// The setting, else "MS Sans Serif"; a readable registry value FontPackage under
// HKEY_LOCAL_MACHINE\system\CurrentControlSet\control\FontAssoc\Associated DefaultFonts
// replaces either.
std::string InterfaceFontName(FontSource source = FontSource::SharedSettings);

} // namespace wd::common
