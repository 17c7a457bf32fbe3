/*
 * Reads the test variant's script and formats text for its call log. ScriptLines trims each line
 * and drops blank and "#" lines. ParseScriptLine turns one line's blank- or tab-separated words
 * into ScriptSteps, and refuses the whole line on any unknown word or bad value. Quoted renders
 * arbitrary text for the log.
 */
#include "script.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "split.h"

namespace wd::outside::welkaro {
namespace {

// True only when every byte is consumed as a decimal int32: an empty text, a lone sign, trailing
// bytes or an out-of-range value all fail.
bool Number(std::string_view text, int32_t& value) {
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && at == end;
}

// Strips blanks, tabs and CR from both ends, so CR LF scripts read like LF ones; an all-blank line
// becomes empty.
std::string_view Trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The first two fields end at a dash and the third takes the rest: "1999-3-7" gives {1999, 3, 7},
// "1999-3" fails for want of a second dash, and "1999-3-7-1" fails because "7-1" is no number.
bool ParseDate(std::string_view text, int32_t (&date)[3]) {
    for (int i = 0; i < 3; ++i) {
        const size_t dash = i < 2 ? text.find('-') : text.size();
        if (dash == std::string_view::npos || !Number(text.substr(0, dash), date[i]))
            return false;
        // After the last field dash equals size, and min keeps substr's position from passing the
        // end, which would throw.
        text = text.substr(std::min(text.size(), dash + 1));
    }
    return true;
}

} // namespace

std::optional<std::vector<ScriptStep>> ParseScriptLine(std::string_view line) {
    std::vector<ScriptStep> steps;
    for (const std::string_view word : SplitNonEmpty(line, " \t")) {
        const size_t eq = word.find('=');
        const std::string_view name = word.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? "" : word.substr(eq + 1);
        ScriptStep step;
        bool ok = false;
        if (name == "fail") {
            // "fail" takes no value and is accepted only as the line's first word.
            ok = eq == std::string_view::npos && steps.empty();
        } else if (name == "progress") {
            step.kind = ScriptStep::Progress;
            ok = Number(value, step.value);
        } else if (name == "date") {
            step.kind = ScriptStep::Date;
            ok = ParseDate(value, step.date);
        } else if (name == "copy" || name == "wait") {
            step.kind = name == "copy" ? ScriptStep::Copy : ScriptStep::Wait;
            step.path = std::string(value);
            // An empty path is refused.
            ok = !value.empty();
        } else if (name == "sleep") {
            step.kind = ScriptStep::Sleep;
            ok = Number(value, step.value) && step.value >= 0;
        } else if (name == "done") {
            step.kind = ScriptStep::Done;
            ok = Number(value, step.value);
        }
        if (!ok)
            return std::nullopt;
        steps.push_back(std::move(step));
    }
    return steps;
}

std::vector<std::string> ScriptLines(std::string_view text) {
    std::vector<std::string> lines;
    for (const std::string_view raw : SplitNonEmpty(text, "\n")) {
        const std::string_view line = Trimmed(raw);
        if (!line.empty() && line[0] != '#')
            lines.emplace_back(line);
    }
    return lines;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // The backslash and the quote are escaped too, so a logged field never ends early: a"b
        // logs as "a\x22b".
        if (u < 0x20 || u == 0x7F || c == '\\' || c == '"') {
            // Room for "\x", two hex digits and the terminator.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace wd::outside::welkaro
