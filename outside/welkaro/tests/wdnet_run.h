#pragma once
// Runs tools/wdnet from the product folder and reads what it printed.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wd::test {

struct Notice {
    uint32_t code;
    int32_t value;
    bool operator==(const Notice&) const = default;
};

struct WdnetRun {
    int exitCode = -1;
    std::vector<std::string> lines; // standard output
    std::string errors;             // standard error
    uint32_t handle = 0;            // from "begin handle=N"
    std::vector<Notice> notices;    // every "notify" line, in order
    int endedMs = -1;               // from "ended ms=N"
    std::vector<Notice> afterEnded; // notices printed after "ended"
    std::vector<int32_t> Values(uint32_t code) const;
};

WdnetRun RunWdnet(const std::vector<std::string>& args);

} // namespace wd::test
