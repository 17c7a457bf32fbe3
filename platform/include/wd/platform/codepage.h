#pragma once
// 8-bit texts of the suite (message tables, settings, file names) are in one code
// page; Qt wants Unicode. The conversion happens only here, at the Qt boundary
// (static library wdplat_qt).
//
// The code page is WD_CODEPAGE when set (an iconv name: "windows-1252",
// "windows-1255", "CP932" ...), else windows-1252; SetCodePage changes it. Bytes
// the code page leaves undefined come through as the Unicode character of the same
// number; characters the code page cannot hold become '?'.
#include <QString>
#include <string>

namespace wd::platform {

QString FromCodePage(const std::string& text);
std::string ToCodePage(const QString& text);

// False (code page unchanged) for a name the host cannot convert.
bool SetCodePage(const std::string& name);
std::string CodePage();

} // namespace wd::platform
