/*
 * Parses settings text into classified lines that keep byte offsets into the original, then finds
 * the first section of a given name and, in it, the first entry of a key, comparing names without
 * case. IniFind and IniSet both go through SplitLines and Locate, so they agree on which entry
 * counts. IniFind unquotes the value and cuts it to the caller's buffer; IniSet builds a new text
 * by copying the original bytes around a replaced line or an inserted entry, and appends a new
 * section at the end when none matches.
 */
#include "ini_text.h"

#include "ascii.h"
#include "text_lines.h"

#include <vector>

namespace wd::platform::detail {
namespace {

enum class LineKind { Blank, Comment, Section, Entry };

struct Line {
    size_t begin = 0;  // first byte of the line
    size_t length = 0; // without its line end
    // Bytes of the line break after the line, zero for a final line without one; IniSet cuts after
    // the line with it and adds a break when it is zero.
    size_t eolLength = 0;
    LineKind kind = LineKind::Blank;
    // Views into the text given to Classify, so they are valid only while that text lives.
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // entry value, trimmed
};

Line Classify(std::string_view text, size_t begin, size_t length, size_t eolLength) {
    Line line;
    line.begin = begin;
    line.length = length;
    line.eolLength = eolLength;
    std::string_view t = TrimBlanks(text.substr(begin, length));
    if (t.empty())
        return line;
    if (t.front() == ';') {
        line.kind = LineKind::Comment;
        return line;
    }
    // A '[' with no ']' anywhere is not a header and falls through to be read as an entry named by
    // the whole line.
    if (t.front() == '[') {
        // The last ']' closes the header, so "[a]b]" names "a]b" and anything after the last ']'
        // is ignored.
        size_t close = t.rfind(']');
        if (close != std::string_view::npos) {
            line.kind = LineKind::Section;
            line.name = TrimBlanks(t.substr(1, close - 1));
            return line;
        }
    }
    line.kind = LineKind::Entry;
    // Without '=', substr(0, npos) takes the whole trimmed line as the key and the value stays
    // empty.
    size_t eq = t.find('=');
    line.name = TrimBlanks(t.substr(0, eq));
    if (eq != std::string_view::npos)
        line.value = TrimBlanks(t.substr(eq + 1));
    return line;
}

std::vector<Line> SplitLines(std::string_view text) {
    return SplitTextLines<Line>(text, Classify);
}

std::string Unquote(std::string_view v) {
    // Only one pair of matching quotes is removed: 'x' gives x, but "x' and a lone quote of size 1
    // are kept as they are.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

struct Place {
    std::optional<size_t> section; // index of the section line
    std::optional<size_t> entry;   // index of the entry line
    // Starts at the header so an entry inserted into a section with no entries lands right after
    // the header; blank and comment lines after the last entry are not counted.
    size_t lastInSection = 0;      // last entry line of the section, or its header
};

// The first section of that name and, in it, the first entry of that key.
Place Locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Place place;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Section) {
            // The first header after a matched section ends the search, so later sections of the
            // same name are never looked at.
            if (place.section)
                break;
            if (SameNoCase(line.name, section)) {
                place.section = i;
                place.lastInSection = i;
            }
        } else if (place.section && line.kind == LineKind::Entry) {
            place.lastInSection = i;
            if (!place.entry && SameNoCase(line.name, key))
                place.entry = i;
        }
    }
    return place;
}

} // namespace

std::optional<std::string> IniFind(std::string_view text, std::string_view section,
                                   std::string_view key, size_t bufferSize) {
    std::vector<Line> lines = SplitLines(text);
    Place place = Locate(lines, section, key);
    if (!place.entry)
        return std::nullopt;
    std::string value = Unquote(lines[*place.entry].value);
    // One character is kept back as room for a terminator: a size of 4096 keeps at most 4095
    // characters, and a size of 0 gives an empty value.
    size_t limit = bufferSize ? bufferSize - 1 : 0;
    if (value.size() > limit)
        value.resize(limit);
    return value;
}

bool IniHasSection(std::string_view text, std::string_view section) {
    // An empty key suffices here since only the section index is read.
    return Locate(SplitLines(text), section, {}).section.has_value();
}

bool IniNamesValid(std::string_view section, std::string_view key, std::string_view value) {
    auto breaksLine = [](std::string_view s) {
        return s.find_first_of("\r\n") != std::string_view::npos;
    };
    std::string_view k = TrimBlanks(key);
    // A line break in any part would split the written line and change how the file reads back.
    if (breaksLine(section) || breaksLine(key) || breaksLine(value))
        return false;
    if (section.find(']') != std::string_view::npos)
        return false;
    // The trimmed key must be non-empty and must not hold '=' or start with ';' or '[', since
    // Classify would otherwise read the written line as a different key, a comment or a header.
    return !k.empty() && k.find('=') == std::string_view::npos && k.front() != ';' &&
           k.front() != '[';
}

std::string IniSet(std::string_view text, std::string_view section, std::string_view key,
                   std::string_view value) {
    std::vector<Line> lines = SplitLines(text);
    Place place = Locate(lines, section, key);
    // Every line break this function adds is this string, from FirstLineEnd given "\r\n".
    std::string eol(FirstLineEnd(text, lines, "\r\n"));
    std::string out;
    if (place.entry) {
        // Same key spelling and indentation, new value, same line end.
        const Line& line = lines[*place.entry];
        std::string_view content = text.substr(line.begin, line.length);
        size_t indent = content.find_first_not_of(" \t");
        out.append(text.substr(0, line.begin));
        out.append(content.substr(0, indent));
        // line.name comes from the file, so its spelling is kept: setting "width" on "Width=1"
        // writes "Width=" plus the new value; the old value and the text around '=' are replaced.
        out.append(line.name).append("=").append(value);
        // The rest of the text, starting with this line's own break, is copied unchanged.
        out.append(text.substr(line.begin + line.length));
        return out;
    }
    std::string entry = std::string(TrimBlanks(key)) + "=" + std::string(value);
    if (place.section) {
        const Line& after = lines[place.lastInSection];
        // The cut falls after the line break of the section's last entry or header, so the new
        // entry becomes the next line.
        size_t cut = after.begin + after.length + after.eolLength;
        out.append(text.substr(0, cut));
        // That line ends the text without a break, so one is added before the new entry.
        if (after.eolLength == 0)
            out.append(eol);
        out.append(entry).append(eol);
        out.append(text.substr(cut));
        return out;
    }
    out.append(text);
    // Existing text not ending in a break gets one so the new header starts its own line.
    if (!out.empty() && out.back() != '\n' && out.back() != '\r')
        out.append(eol);
    // A blank line goes before the new header only when text remains past the position SkipBom
    // returns, so an empty text starts directly with the header.
    if (SkipBom(out) < out.size())
        out.append(eol);
    out.append("[").append(section).append("]").append(eol);
    out.append(entry).append(eol);
    return out;
}

} // namespace wd::platform::detail
