#pragma once
// The lines of an INI or registry text: each line knows where it begins, its length
// without its line end, and the length of that end ("\r\n", "\r" or "\n"; 0 for a last
// line without one), so that an edit can give back every other byte as it was.
#include <string_view>
#include <vector>

namespace wd::platform::detail {

// A UTF-8 byte-order mark at the start is no part of the first line.
inline size_t SkipBom(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// Classify(text, begin, length, eolLength) makes each Line.
template <class Line, class Classify>
std::vector<Line> SplitTextLines(std::string_view text, Classify classify) {
    std::vector<Line> lines;
    size_t pos = SkipBom(text);
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back(classify(text, pos, text.size() - pos, 0));
            break;
        }
        size_t eol = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        lines.push_back(classify(text, pos, end - pos, eol));
        pos = end + eol;
    }
    return lines;
}

// The line end the text already uses, for the lines an edit adds; the fallback in a
// text without one.
template <class Line>
std::string_view FirstLineEnd(std::string_view text, const std::vector<Line>& lines,
                              std::string_view fallback) {
    for (const Line& line : lines)
        if (line.eolLength)
            return text.substr(line.begin + line.length, line.eolLength);
    return fallback;
}

} // namespace wd::platform::detail
