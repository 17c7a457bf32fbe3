#pragma once
// An exclusive lock on a folder for as long as the object lives: one holder at a time
// among all the processes that lock the same folder.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>

#include "wd/platform/descriptor.h"

namespace wd::platform {

class FolderLock {
public:
    // HostFolder is a host path. Wait: until the lock is free; else give up at once when
    // another holds it.
    FolderLock(const std::string& hostFolder, bool wait)
        : fd_(open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        int rc = -1;
        while (fd_.get() >= 0 && (rc = flock(fd_.get(), LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 &&
               errno == EINTR) {
        }
        error_ = fd_.get() < 0 || rc != 0 ? errno : 0;
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return error_ == 0; }
    // The errno of why it is not held.
    int Error() const { return error_; }

private:
    Descriptor fd_;
    int error_ = 0;
};

} // namespace wd::platform
