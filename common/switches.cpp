#include "wd/common/switches.h"

#include "wd/common/strings.h"

namespace wd::common {

std::unique_ptr<TSwitchesClass> Switches;

namespace {

// Where the switches may begin: after the program path. A Windows-form path holds no
// "/", so the first "/" ends it; a host path (the program's own when no drive holds it,
// or when its names hold a "\") is the whole first parameter, quoted when it holds a
// blank, and its "/" are its own.
std::size_t SwitchesFrom(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return 0;
    const bool quoted = text[first] == '"';
    const std::size_t path = quoted ? first + 1 : first;
    if (path >= text.size() || text[path] != '/')
        return 0;
    const std::size_t end = quoted ? text.find('"', path) : text.find_first_of(" \t", path);
    return end == std::string_view::npos ? text.size() : end;
}

} // namespace

bool TSwitchesClass::Find(std::string_view name, std::string& value) const {
    value.clear();
    const std::string wanted = UpCaseAscii(name.substr(0, 40));
    // The program path is never a switch.
    std::size_t slash = CommandText.find('/', SwitchesFrom(CommandText));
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
