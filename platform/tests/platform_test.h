#pragma once
// What the platform tests share: a drive table of the test's own and paths on it.
#include "test_env.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace wd::platform::test {

// Writes the drive table that WD_DRIVES names (each test program has its own).
void UseDriveTable(const std::string& text);

// A scratch folder mapped as drive T: (fixed) for the time of a test.
class ScratchDrive {
public:
    explicit ScratchDrive(const std::string& extraTable = "");
    ~ScratchDrive();
    const std::filesystem::path& host() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

private:
    wd::test::TempDir dir_;
};

// Runs the platform probe (other_user_probe.cpp) with args as the user "nobody"; its
// exit code. env is set over the test's own variables.
int RunProbeAsOtherUser(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {});

} // namespace wd::platform::test
