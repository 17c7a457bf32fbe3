#pragma once
// Named mutexes between processes of one user, for single-instance programs: an flock
// on "<name>.lock" in the per-user folder of the window messages (a name that does not
// fit a file name is hashed; names are compared with case, as Windows does).
#include <string>

namespace wd::platform {

enum class MutexOutcome {
    Owned,         // this process holds it now, until it ends
    AlreadyExists, // another process, or an earlier call of this one, holds it (183)
    Failed,        // no mutex (GetLastError: 5 for a refused folder, or the host's error)
};

// Creates and takes the named mutex. An owned mutex is never released before the
// process ends, and programs the process starts do not inherit it. GetLastError is 0,
// ERROR_ALREADY_EXISTS or the error of the failure.
MutexOutcome CreateNamedMutex(const std::string& name);

} // namespace wd::platform
