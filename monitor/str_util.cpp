/*
 * Splits separator-delimited text into fields, keeps list items to a bounded length, joins lists
 * with commas, trims spaces and builds paths beside the running program. SplitList and
 * SplitCommaList build on SplitFields, and JoinCommaList is their inverse for comma lists.
 */
#include "wd/monitor/str_util.h"

#include "wd/common/paths.h"
#include "wd/platform/system.h"

namespace wd::monitor {

void SplitFields(std::string_view text, char separator, std::vector<std::string_view>& fields) {
    std::size_t start = 0;
    // Empty text yields no field, and a trailing separator gives no empty last one: "a,b," ends
    // the loop at start 4 with {"a","b"}, while "a,,b" keeps the empty middle field.
    while (start < text.size()) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

void SplitList(std::string_view text, char separator, StringList& list) {
    std::vector<std::string_view> fields;
    SplitFields(text, separator, fields);
    for (std::string_view field : fields)
        list.emplace_back(field.substr(0, kMaxItemLength));
}

void SplitCommaList(const char* text, StringList& list) {
    if (text)
        SplitList(text, ',', list);
}

std::string JoinCommaList(const StringList& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        out += list[i];
    }
    return out;
}

std::string TrimBlanks(std::string_view text) {
    // Only the space character is trimmed; tabs stay.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string ProgramDirFile(std::string_view name) {
    return common::FilePathOf(platform::ProgramFileName()) + std::string(name);
}

} // namespace wd::monitor
