#include "wd/updater/update_settings.h"

#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/settings.h"
#include "wd/platform/drives.h"
#include "wd/updater/net_binding.h"

namespace wd::updater {
namespace {

namespace pf = wd::platform;

constexpr char kSection[] = "WDFTP";

// The folder part (with its separator) and the name of the program to update. An argument
// with a "/" is a host path, a relative one from the working folder, and parts at its last
// "/" as the system parts it: a trailing "/" names a folder, as a trailing "\" does. Its
// folder is the one the platform takes it for: its Windows form through the drive table,
// or, when no drive holds it, the host path itself.
std::pair<std::string, std::string> SplitTarget(const std::string& argument) {
    const size_t slash = argument.rfind('/');
    if (slash == std::string::npos)
        return {common::FilePathOf(argument), common::FileNameOf(argument)};
    const std::string folder = slash == 0 ? "/" : argument.substr(0, slash);
    return {common::AddBackslash(pf::ToWindowsPath(folder)), argument.substr(slash + 1)};
}

} // namespace

void ReadSettingsSites(const std::string& iniFile, const std::string& prefix,
                       std::vector<std::string>& sites) {
    for (int n = 1;; ++n) {
        const std::string value =
            common::IniReadString(iniFile, kSection, prefix + std::to_string(n));
        if (value.empty())
            return;
        sites.push_back(NormalizeSiteFolder(value));
    }
}

void ReadTableSites(const std::string& prefix, std::vector<std::string>& sites) {
    for (int n = 1;; ++n) {
        const std::string key = prefix + std::to_string(n);
        const std::string text = common::MsgText(key);
        if (text == key || text.empty())
            return;
        sites.push_back(NormalizeSiteFolder(text));
    }
}

std::string FileNameSetting(const std::string& iniFile, const std::string& key,
                            const std::string& defaultName) {
    std::string name = common::IniReadString(iniFile, kSection, key);
    if (name.empty())
        name = common::MsgText(key);
    return name == key ? defaultName : name;
}

UpdateSettings ReadUpdateSettings(const std::string& programPath,
                                  const std::string& firstArgument) {
    UpdateSettings s;
    const std::string ini = common::ExeRelPathFor(programPath, "GLOBAL.INI");
    ReadSettingsSites(ini, "UpdateHttp", s.HttpSites);
    ReadSettingsSites(ini, "UpdateFtp", s.FtpSites);
    s.NoticeName = FileNameSetting(ini, "UpdateHttpFile", "update.txt");
    s.UpdateProgramName = FileNameSetting(ini, "UpdateFtpFile", "update.exe");
    // Both lists grow here, also the one that was not empty; the settings' sites stay
    // in front.
    if (s.HttpSites.empty() || s.FtpSites.empty()) {
        ReadTableSites("UpdateHttp", s.HttpSites);
        ReadTableSites("UpdateFtp", s.FtpSites);
    }

    const std::string ownFolder = common::FilePathOf(programPath);
    s.ProgramFolder = ownFolder;
    const auto [folder, name] = SplitTarget(firstArgument);
    s.TargetFolder = folder.empty() ? ownFolder : folder;
    if (!firstArgument.empty())
        s.TargetPath = s.TargetFolder + name;
    else
        s.TargetPath = s.TargetFolder + (IsWindowsNT() ? "wdntupd.exe" : "wd95upd.exe");

    if (!GetFileDate(s.TargetPath, s.LocalDate)) {
        s.LocalDate = SystemTime{};
        if (common::HasMsgText("UpdateCompare") &&
            !GetFileDate(ownFolder + common::MsgText("UpdateCompare"), s.LocalDate))
            s.LocalDate = SystemTime{};
    }
    return s;
}

} // namespace wd::updater
