#pragma once
// A file descriptor closed on every way out of a scope.
#include <cerrno>
#include <unistd.h>

namespace wd::platform {

// Owns Fd (none when negative); closing keeps errno, so that a caller can still say why
// the call it made last failed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            const int err = errno;
            close(fd_);
            errno = err;
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace wd::platform
