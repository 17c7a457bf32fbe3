// GLOBAL.INI lookups with the message table as fallback, and the interface settings.
#include "wd/common/settings.h"

#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/strings.h"
#include "wd/platform/ini.h"
#include "wd/platform/registry.h"

namespace wd::common {
namespace {

namespace plat = wd::platform;

constexpr char kFontAssocKey[] =
    "system\\CurrentControlSet\\control\\FontAssoc\\Associated DefaultFonts";
// The value is read into a buffer of this many bytes, its terminating zero included; a
// longer value cannot be read and leaves the font from the settings.
constexpr std::size_t kFontPackageBuffer = 255;

} // namespace

std::string InterfaceFont;
bool InterfaceJapanese = false;
bool InterfaceHebrew = false;

std::string IniReadString(const std::string& fileName, const std::string& section,
                          const std::string& key) {
    return plat::ReadIniString(fileName, section, key, "", plat::kIniBufferSize);
}

std::string LocalText(std::string_view section, std::string_view key) {
    std::string text =
        IniReadString(ExeRelPath("GLOBAL.INI"), std::string(section), std::string(key));
    if (text.empty())
        MsgText(key, text);
    return text;
}

std::string SuiteFileName(const std::string& ext) {
    const std::string key = ext + "FN";
    std::string value = ShortStr(LocalText("Files", key));
    if (value == key)
        value = "WARDMERE." + ext;
    return ProgramPath(value);
}

std::string InterfaceFontName(FontSource source) {
    std::string font =
        ShortStr(source == FontSource::SharedSettings ? LocalText("Interface", "Interface Font")
                                                      : MsgText("Interface Font"));
    if (font.empty() || font == "Interface Font")
        font = "MS Sans Serif";

    plat::HKEY key = 0;
    if (plat::RegOpenKey(plat::HKEY_LOCAL_MACHINE, kFontAssocKey, key) == 0) {
        std::string package;
        if (plat::RegQueryString(key, "FontPackage", package) == 0 &&
            package.size() < kFontPackageBuffer)
            font = package.substr(0, package.find('\0'));
        plat::RegCloseKey(key);
    }
    return font;
}

} // namespace wd::common
