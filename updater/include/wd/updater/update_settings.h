#pragma once
// What the updater reads once at start: the two site lists and the two file names from
// GLOBAL.INI [WDFTP] with their message-table fallbacks, the target it updates, and the
// target's date that goes with the notice request.
#include <string>
#include <vector>

#include "wd/updater/utils.h"

namespace wd::updater {

struct UpdateSettings {
    std::vector<std::string> HttpSites; // site folders, each NormalizeSiteFolder'd
    std::vector<std::string> FtpSites;
    std::string NoticeName;        // the update notice on the HTTP sites
    std::string UpdateProgramName; // the update program on the FTP sites
    std::string TargetFolder;      // where both downloads go, ends with "\" (or "/")
    std::string TargetPath;        // the program the update replaces
    std::string ProgramFolder;     // the updater's own: the mark of installed builds lies there
    SystemTime LocalDate{};        // the target's date; year, month and day 0 when unknown
};

// The settings for an updater whose own file is ProgramPath (Windows form) and whose
// first command-line argument is FirstArgument (empty when there is none). GLOBAL.INI is
// read from the updater's folder; the message table is the loaded one.
UpdateSettings ReadUpdateSettings(const std::string& programPath, const std::string& firstArgument);

// Site folders from numbered keys Prefix1, Prefix2, ... of [WDFTP] in the settings file,
// up to the first empty value.
void ReadSettingsSites(const std::string& iniFile, const std::string& prefix,
                       std::vector<std::string>& sites);
// Site folders from the message table's Prefix1, Prefix2, ... up to the first key it does
// not hold or whose text is empty.
void ReadTableSites(const std::string& prefix, std::vector<std::string>& sites);

// [WDFTP] Key of the settings file; else the message-table text of Key; a text equal to
// Key (no entry, or the settings file holding the key itself) gives Default.
std::string FileNameSetting(const std::string& iniFile, const std::string& key,
                            const std::string& defaultName);

} // namespace wd::updater
