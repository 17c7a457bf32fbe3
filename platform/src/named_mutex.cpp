#include "wd/platform/named_mutex.h"

#include "channel_names.h"
#include "wd/platform/errors.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace wd::platform {

MutexOutcome CreateNamedMutex(const std::string& name) {
    const std::string folder = detail::ChannelFolder();
    if (folder.empty())
        return MutexOutcome::Failed;
    const std::string stem = detail::ChannelStem(name, NAME_MAX - 5);
    const std::string path = folder + "/" + stem + ".lock";
    // Close-on-exec: a program this one starts must not keep the mutex after it ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return MutexOutcome::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return MutexOutcome::AlreadyExists;
        }
        SetLastError(WinErrorFromErrno(err));
        return MutexOutcome::Failed;
    }
    // The descriptor stays open, and the lock held, until the process ends.
    SetLastError(ERROR_SUCCESS);
    return MutexOutcome::Owned;
}

} // namespace wd::platform
