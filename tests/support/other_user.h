#pragma once
// Runs a program as the unprivileged user "nobody" (through setpriv), for tests of what
// another user's process may and may not do. Only root may.
#include <string>
#include <sys/types.h>
#include <vector>

#include "test_env.h"

namespace wd::test {

inline constexpr uid_t kOtherUid = 65534;
inline constexpr gid_t kOtherGid = 65534;

// As RunProgram, from a copy of the program and the build's libraries it loads in a folder
// open to others; the files it is given must be open to them. A program that could not
// start fails the test (and answers -1) rather than pass for a refusal.
int RunAsOtherUser(const std::vector<std::string>& argv, const RunOptions& options = {});

// Whether this process may act as another user (run as it, give it a file): only root
// may, so the tests that need it skip in an ordinary user's run.
bool MayActAsOtherUser();

} // namespace wd::test
