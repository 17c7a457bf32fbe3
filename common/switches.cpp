#include "wd/common/switches.h"

#include "wd/common/strings.h"

namespace wd::common {

std::unique_ptr<TSwitchesClass> Switches;

bool TSwitchesClass::Find(std::string_view name, std::string& value) const {
    value.clear();
    const std::string wanted = UpCaseAscii(name.substr(0, 40));
    // The text before the first "/" is the program path; it is never a switch.
    std::size_t slash = CommandText.find('/');
    while (slash != std::string::npos) {
        const std::size_t next = CommandText.find('/', slash + 1);
        const std::string_view segment =
            std::string_view(CommandText)
                .substr(slash + 1,
                        next == std::string::npos ? std::string::npos : next - slash - 1);
        slash = next;

        if (segment.size() < wanted.size() ||
            !SameTextAscii(segment.substr(0, wanted.size()), wanted))
            continue;
        if (segment.size() > wanted.size() && segment[wanted.size()] != ' ' &&
            segment[wanted.size()] != '=')
            continue;

        std::string_view rest = segment.substr(wanted.size());
        if (!rest.empty() && rest.front() == '=')
            rest.remove_prefix(1);
        value = TrimStr(rest);
        if (value.size() > valueLimit_)
            value.resize(valueLimit_);
        return true;
    }
    return false;
}

} // namespace wd::common
