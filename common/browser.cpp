// Opening a web page in the browser registered for ".html".
#include "wd/common/registry_values.h"
#include "wd/common/strings.h"
#include "wd/platform/process.h"

namespace wd::common {
namespace {

bool IsWebAddress(std::string_view url) {
    return SameTextAscii(url.substr(0, 7), "http://") ||
           SameTextAscii(url.substr(0, 8), "https://");
}

} // namespace

bool OpenUrl(std::string_view url) {
    if (!IsWebAddress(url))
        return false;
    const std::string fileClass = RegReadString(HKEY_CLASSES_ROOT, ".html", "");
    if (fileClass.empty())
        return false;
    std::string command =
        RegReadString(HKEY_CLASSES_ROOT, fileClass + "\\shell\\open\\command", "");
    if (command.empty())
        return false;
    DeleteChars(command, CharSet("\""));
    // The browser's own arguments (such as its placeholder for the document) are dropped.
    const std::size_t exe = UpCaseAscii(command).find(".EXE");
    if (exe == std::string::npos)
        return false;
    command.resize(exe + 4);
    // The program and the address go as two arguments, so no character of the address
    // can start another command or option.
    return wd::platform::StartDetached({command, std::string(url)});
}

} // namespace wd::common
