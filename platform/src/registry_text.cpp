/*
 * Reads and edits registry text held as one string, in the form of the store's default text. Each
 * call splits the text into classified lines (key headers, value lines, other lines), locates a
 * key's first section and a value within the key's sections, then rebuilds the string by splicing
 * at byte offsets. Lines that are not edited, including comments and their line ends, are kept.
 * New lines use the ending FirstLineEnd picks from the text, with "\n" as the fallback. Key and
 * value names compare without regard to case, and nothing here reads or writes files.
 */
#include "registry_text.h"

#include "ascii.h"
#include "text_lines.h"
#include "wd/platform/registry.h"

#include <cstdio>
#include <cstdlib>

namespace wd::platform::detail {
namespace {

enum class LineKind { Other, Key, Value };

struct Line {
    // begin and length place the line without its end, and eolLength is that end's size, 0 on a
    // last line that has none. So begin + length + eolLength is where the next line starts.
    size_t begin = 0;
    size_t length = 0;
    size_t eolLength = 0;
    LineKind kind = LineKind::Other;
    std::optional<KeyPath> key; // for Key lines
    std::string name;           // for Value lines
    // Points into the text given to Classify, so a Line is only usable while that string lives.
    std::string_view data;      // what follows the '=' of a value line
};

// A quoted text with \\ and \" escapes; the position after its closing quote.
std::optional<std::pair<std::string, size_t>> Unescape(std::string_view s, size_t pos) {
    if (pos >= s.size() || s[pos] != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        if (s[i] == '"')
            return std::make_pair(out, i + 1);
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"'))
            ++i;
        out += s[i];
    }
    return std::nullopt;
}

std::string Escape(std::string_view s) {
    // Each backslash and quote gets a backslash before it, so Unescape of the result gives s back.
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

Line Classify(std::string_view text, size_t begin, size_t length, size_t eolLength) {
    Line line;
    line.begin = begin;
    line.length = length;
    line.eolLength = eolLength;
    std::string_view t = TrimBlanks(text.substr(begin, length));
    // A header starts with "[" and has a "]" after it, and the key is the text up to the last "]".
    // Headers starting "[-" and unparsable ones still count as Key lines, ending the previous
    // section, but carry no key, so nothing matches them.
    if (t.size() >= 2 && t.front() == '[') {
        size_t close = t.rfind(']');
        // Every header ends the section before it; only a readable one starts a key.
        if (close != std::string_view::npos) {
            line.kind = LineKind::Key;
            if (t[1] != '-')
                line.key = ParseKeyPath(t.substr(1, close - 1));
        }
        return line;
    }
    size_t after = 0;
    // A value line starts with @ (the unnamed value, kept under an empty name) or a quoted name,
    // followed by "=" after optional blanks. Example: "Path" = "x" gives the name Path and the
    // data "x".
    if (!t.empty() && t.front() == '@') {
        after = 1;
    } else if (auto name = Unescape(t, 0)) {
        line.name = name->first;
        after = name->second;
    } else {
        return line;
    }
    std::string_view rest = TrimBlanks(t.substr(after));
    if (rest.empty() || rest.front() != '=')
        return line;
    line.kind = LineKind::Value;
    line.data = TrimBlanks(rest.substr(1));
    return line;
}

std::vector<Line> SplitLines(std::string_view text) {
    return SplitTextLines<Line>(text, Classify);
}

bool SameKey(const KeyPath& a, const KeyPath& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameNoCase(a[i], b[i]))
            return false;
    return true;
}

bool IsBelowOrSame(const KeyPath& inner, const KeyPath& outer) {
    if (inner.size() < outer.size())
        return false;
    for (size_t i = 0; i < outer.size(); ++i)
        if (!SameNoCase(inner[i], outer[i]))
            return false;
    return true;
}

std::optional<RegValue> ParseData(std::string_view data) {
    RegValue v;
    if (auto s = Unescape(data, 0)) {
        // A quoted text with more than blanks after it gives a RegValue left at its defaults, as
        // does a malformed dword.
        if (!TrimBlanks(data.substr(s->second)).empty())
            return v;
        v.type = REG_SZ;
        v.text = s->first;
        return v;
    }
    if (data.size() > 6 && SameNoCase(data.substr(0, 6), "dword:")) {
        std::string digits(data.substr(6));
        char* end = nullptr;
        unsigned long n = std::strtoul(digits.c_str(), &end, 16);
        // One to eight hex digits and nothing else. The digit check refuses a sign, a 0x prefix or
        // leading blanks, which strtoul alone would take. Example: "dword:0000002a" gives 42, and
        // nine digits fail on length.
        bool hex = digits.size() <= 8 && *end == 0 &&
                   digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (hex) {
            v.type = REG_DWORD;
            v.number = uint32_t(n);
        }
    }
    return v;
}

struct Place {
    std::optional<size_t> firstSection; // the key's first section line
    size_t lastInSection = 0;           // last value line of that section, or its header
    std::optional<size_t> value;        // the first value line of the name
};

// A key may have several sections. Values are searched in all of them in order, but lastInSection
// follows only the first. Example: with [K] a=, then [X], then [K] b=, value b is found in the
// second section, while a new value goes after a.
Place Locate(const std::vector<Line>& lines, const KeyPath& key, std::string_view name) {
    Place place;
    bool inKey = false;
    bool inFirst = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Key) {
            inKey = line.key && SameKey(*line.key, key);
            inFirst = inKey && !place.firstSection;
            if (inFirst)
                place.firstSection = place.lastInSection = i;
        } else if (inKey && line.kind == LineKind::Value) {
            if (inFirst)
                place.lastInSection = i;
            if (!place.value && SameNoCase(line.name, name))
                place.value = i;
        }
    }
    return place;
}

} // namespace

std::optional<KeyPath> ParseKeyPath(std::string_view text) {
    static const char* const kRoots[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS"};
    // "]" is refused so that a path can always be written inside a header, and line breaks so that
    // it stays on one line.
    if (text.find_first_of("\r\n]") != std::string_view::npos)
        return std::nullopt;
    KeyPath parts;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\\', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view part = text.substr(pos, end - pos);
        // Empty parts from doubled or trailing backslashes are dropped.
        if (!part.empty())
            parts.emplace_back(part);
        pos = end + 1;
    }
    if (parts.empty())
        return std::nullopt;
    // Root names match without regard to case and are rewritten in canonical spelling:
    // hkey_classes_root\x becomes HKEY_LOCAL_MACHINE\SOFTWARE\Classes\x. Any other first part
    // fails.
    if (SameNoCase(parts[0], "HKEY_CLASSES_ROOT")) {
        parts[0] = "Classes";
        parts.insert(parts.begin(), {"HKEY_LOCAL_MACHINE", "SOFTWARE"});
        return parts;
    }
    for (const char* root : kRoots) {
        if (SameNoCase(parts[0], root)) {
            parts[0] = root;
            return parts;
        }
    }
    return std::nullopt;
}

std::string KeyPathText(const KeyPath& key) {
    std::string out;
    for (const std::string& part : key)
        out += (out.empty() ? "" : "\\") + part;
    return out;
}

bool RegTextKeyExists(std::string_view text, const KeyPath& key) {
    // A header naming the key or any key below it is enough, so a parent with no section of its
    // own still exists.
    for (const Line& line : SplitLines(text))
        if (line.key && IsBelowOrSame(*line.key, key))
            return true;
    return false;
}

std::optional<RegValue> RegTextFind(std::string_view text, const KeyPath& key,
                                    std::string_view name) {
    std::vector<Line> lines = SplitLines(text);
    Place place = Locate(lines, key, name);
    if (!place.value)
        return std::nullopt;
    return ParseData(lines[*place.value].data);
}

std::string RegValueLine(std::string_view name, const RegValue& value) {
    // An empty name is written as @. A dword gets eight lowercase hex digits, so 42 gives
    // dword:0000002a.
    std::string line = name.empty() ? std::string("@") : Escape(name);
    if (value.type == REG_DWORD) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", value.number);
        return line + "=dword:" + digits;
    }
    return line + "=" + Escape(value.text);
}

std::string RegTextAddKey(std::string_view text, const KeyPath& key) {
    std::vector<Line> lines = SplitLines(text);
    // An existing section leaves the text untouched. Otherwise a missing final line end is added,
    // then a blank line, then the header. Example, with "\n" as the end: "REGEDIT4" becomes
    // "REGEDIT4\n\n[K]\n", while empty text becomes just "[K]\n".
    if (Locate(lines, key, {}).firstSection)
        return std::string(text);
    std::string eol(FirstLineEnd(text, lines, "\n"));
    std::string out(text);
    if (!out.empty() && out.back() != '\n' && out.back() != '\r')
        out += eol;
    if (!out.empty())
        out += eol;
    return out + "[" + KeyPathText(key) + "]" + eol;
}

std::string RegTextSet(std::string_view text, const KeyPath& key, std::string_view name,
                       const std::optional<RegValue>& value) {
    // The section is added first, and every offset below refers to added, not to text.
    std::string added = RegTextAddKey(text, key);
    std::vector<Line> lines = SplitLines(added);
    std::string_view t = added;
    Place place = Locate(lines, key, name);
    std::string eol(FirstLineEnd(t, lines, "\n"));
    std::string out;
    if (place.value) {
        // The value keeps the spelling of its name.
        const Line& old = lines[*place.value];
        out.append(t.substr(0, old.begin));
        // A replaced value keeps its place and its old line end. A deleted one takes its line end
        // with it.
        if (value)
            out.append(RegValueLine(old.name, *value)).append(t.substr(old.begin + old.length));
        else
            out.append(t.substr(old.begin + old.length + old.eolLength));
        return out;
    }
    // Deleting a missing value returns added, which holds the key's section even if it was just
    // created.
    if (!value)
        return added;
    const Line& after = lines[place.lastInSection];
    size_t cut = after.begin + after.length + after.eolLength;
    out.append(t.substr(0, cut));
    // The section's last line ended the text with no line end, so one is added before the new
    // line.
    if (after.eolLength == 0)
        out.append(eol);
    out.append(RegValueLine(name, *value)).append(eol);
    out.append(t.substr(cut));
    return out;
}

} // namespace wd::platform::detail
