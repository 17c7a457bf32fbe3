#pragma once
// Starts the staged protection service for one test and stops it by process id.
#include <filesystem>
#include <string>
#include <vector>

#include "staged_service.h"

namespace wd::test {

class RtpdProcess : public StagedService {
public:
    // Runs build/stage/wdrtpd (or the copy named) with the given arguments and waits
    // until it listens. Its sockets are in this process's per-user folder (the test's
    // XDG_RUNTIME_DIR).
    explicit RtpdProcess(const std::vector<std::string>& args,
                         const std::filesystem::path& copy = {})
        : StagedService(copy.empty() ? "wdrtpd" : copy.string(), args) {}
};

} // namespace wd::test
