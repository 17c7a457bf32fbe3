#include "wd/updater/update_settings.h"

#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/settings.h"
#include "wd/updater/net_binding.h"

namespace wd::updater {
namespace {

constexpr char kSection[] = "WDFTP";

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
    if (!firstArgument.empty())
        s.TargetFolder = common::FilePathOf(firstArgument);
    if (s.TargetFolder.empty())
        s.TargetFolder = ownFolder;
    if (!firstArgument.empty())
        s.TargetPath = s.TargetFolder + common::FileNameOf(firstArgument);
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
