/*
 * Implements the shared test helpers around the drive table file that WD_DRIVES names. Each
 * UseDriveTable call replaces that file whole. A ScratchDrive writes its T: entry on construction
 * and an empty table on destruction, so it clears any table written after it.
 */
#include "platform_test.h"

#include <cstdlib>

#include "other_user.h"

namespace wd::platform::test {

void UseDriveTable(const std::string& text) {
    wd::test::WriteFile(std::getenv("WD_DRIVES"), text);
}

ScratchDrive::ScratchDrive(const std::string& extraTable) {
    UseDriveTable("[T:]\nFolder=" + dir_.path().string() + "\nType=fixed\nLabel=SCRATCH\n" +
                  extraTable);
}

ScratchDrive::~ScratchDrive() {
    UseDriveTable("");
}

int RunProbeAsOtherUser(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env) {
    // Test programs and the probe are built side by side.
    std::vector<std::string> argv = {
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "wdplat_probe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The probe is given a ten-second limit.
    return wd::test::RunAsOtherUser(argv, {.env = env, .timeLimitSeconds = 10});
}

} // namespace wd::platform::test
