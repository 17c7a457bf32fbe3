// What the shared units learn from the system about the running program.
#include "wd/common/paths.h"
#include "wd/common/strings.h"
#include "wd/common/switches.h"
#include "wd/platform/system.h"

namespace wd::common {

std::string ProgramFileName() {
    // When the system reports no program file name, the first parameter of the command line is
    // used instead; either is cut to 255 characters.
    std::string name = ShortStr(wd::platform::ProgramFileName());
    if (name.empty())
        name = ShortStr(FirstParameter(wd::platform::CommandLine()));
    return name;
}

std::string ExeRelPath(std::string_view name) {
    return ExeRelPathFor(ProgramFileName(), name);
}

std::string ProgramPath(std::string_view name) {
    // Unlike ExeRelPath, the result is cut to a short string.
    return ShortStr(ExeRelPath(name));
}

std::string ExeWithExt(std::string_view ext) {
    return ExeWithExtFor(ProgramFileName(), ext);
}

void TSwitchesClass::Parse() {
    // Each call replaces any earlier text with the process's current command line.
    CommandText = wd::platform::CommandLine();
}

} // namespace wd::common
