/*
 * Runs the wdplat_probe program beside the test binary through setpriv as user and group kOtherUid
 * with no supplementary groups, passing the given arguments and environment, and returns
 * RunProgram's result under a ten-second limit.
 */
#include "other_user.h"

#include <filesystem>

#include "test_env.h"

namespace wd::platform::test {

int RunProbeAsOtherUser(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env) {
    // /proc/self/exe names the running test binary, so the probe is found in the same folder
    // wherever the build lives.
    const auto probe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "wdplat_probe";
    std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kOtherUid),
                                     "--regid=" + std::to_string(kOtherUid), "--clear-groups",
                                     probe.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    wd::test::RunOptions options;
    options.env = env;
    options.timeLimitSeconds = 10;
    return wd::test::RunProgram(argv, options);
}

} // namespace wd::platform::test
