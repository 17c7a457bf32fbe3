#pragma once
// Runs a program as the unprivileged user "nobody" (through setpriv), for tests of what
// another user's process may and may not do. The tests run as root.
#include <string>
#include <sys/types.h>
#include <vector>

#include "test_env.h"

namespace wd::test {

inline constexpr uid_t kOtherUid = 65534;
inline constexpr gid_t kOtherGid = 65534;

// As RunProgram, with the program and whatever it reaches needing to be open to others.
int RunAsOtherUser(const std::vector<std::string>& argv, const RunOptions& options = {});

} // namespace wd::test
