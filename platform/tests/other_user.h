#pragma once
// Runs the platform probe (other_user_probe.cpp) as the unprivileged user "nobody"
// through setpriv, for tests of what another user's process may and may not do.
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace wd::platform::test {

inline constexpr uid_t kOtherUid = 65534;

// The probe's exit code, or -1 when it did not run. env is set over the test's own.
int RunProbeAsOtherUser(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {});

} // namespace wd::platform::test
