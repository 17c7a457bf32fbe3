#pragma once
// The script that the test variant plays (its format is in welkaro.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wd::outside::welkaro {

struct ScriptStep {
    enum Kind { Fail, Progress, Date, Copy, Sleep, Wait, Done } kind = Fail;
    int32_t value = 0;    // Progress, Sleep (ms), Done
    int32_t date[3] = {}; // Date: year, month, day
    std::string path;     // Copy, Wait
};

// The steps of one line; nothing for a line it cannot read.
std::optional<std::vector<ScriptStep>> ParseScriptLine(std::string_view line);

// The lines of a script that hold steps (no comments, no empty lines).
std::vector<std::string> ScriptLines(std::string_view text);

// A text for the call log: in double quotes, with CR, LF, "\", '"' and every other
// control character as \xHH.
std::string Quoted(std::string_view text);

} // namespace wd::outside::welkaro
