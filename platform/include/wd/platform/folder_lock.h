#pragma once
// An exclusive lock on a folder for as long as the object lives: one holder at a time
// among all the processes that lock the same folder.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>

#include "wd/platform/descriptor.h"

namespace wd::platform {

class FolderLock {
public:
    // HostFolder is a host path. Anyone who may read a folder may lock it, for as long as
    // they like: so a holder is waited for at most Wait (zero: not at all), and a lock
    // still held then is Busy.
    FolderLock(const std::string& hostFolder, std::chrono::milliseconds wait)
        : fd_(open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_.get() < 0) {
            error_ = errno;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        auto pause = std::chrono::milliseconds(1);
        while (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (errno != EWOULDBLOCK || left.count() <= 0) {
                error_ = errno;
                return;
            }
            std::this_thread::sleep_for(std::min(pause, left));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
        error_ = 0;
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return error_ == 0; }
    // Another still held it when the wait ended.
    bool Busy() const { return error_ == EWOULDBLOCK; }
    // The errno of why it is not held.
    int Error() const { return error_; }

private:
    Descriptor fd_;
    int error_ = 0;
};

} // namespace wd::platform
