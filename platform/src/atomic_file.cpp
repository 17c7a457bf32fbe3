/*
 * Reads a file whole, and replaces a file by writing a temporary file in the same folder and
 * renaming it over the old name, so the name always points at a complete file. The new file keeps
 * the old file's mode and extended attribute, or, when nothing was there, gets the mode a newly
 * created file would get under the umask.
 */
#include "atomic_file.h"

#include "attributes.h"
#include "folders.h"
#include "paths.h"
#include "wd/platform/errors.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wd::platform::detail {
namespace {

// The process's umask without changing it (umask() would, for a moment, for every
// thread).
mode_t CurrentUmask() {
    auto status = ReadWholeFile("/proc/self/status");
    size_t at = status ? status->find("Umask:") : std::string::npos;
    if (at == std::string::npos)
        return 022;
    // "Umask:" is six bytes long; strtoul skips the blanks after it and reads the octal digits. A
    // missing status file or Umask line gives 022.
    return mode_t(std::strtoul(status->c_str() + at + 6, nullptr, 8));
}

} // namespace

std::optional<std::string> ReadWholeFile(const std::string& host) {
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            errno = err;
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buf, size_t(n));
    }
    close(fd);
    return text;
}

uint32_t ReplaceFile(const std::string& host, const std::string& text) {
    std::string folder = ParentFolder(host);
    // The temporary file is in the same folder so the rename never crosses file systems; mkostemp
    // replaces the six X's with a unique suffix.
    std::string temp = folder + "/." + LastComponent(host) + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno);
    size_t done = 0;
    uint32_t err = ERROR_SUCCESS;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 without an error is taken as a full disk, so the loop cannot spin
        // for ever.
        if (n <= 0) {
            err = n < 0 ? WinErrorFromErrno(errno) : ERROR_DISK_FULL;
            break;
        }
        done += size_t(n);
    }
    // fsync comes before the rename so the name never points at bytes that are not yet on disk.
    if (!err && fsync(fd) != 0)
        err = WinErrorFromErrno(errno);
    if (close(fd) != 0 && !err)
        err = WinErrorFromErrno(errno);
    if (!err) {
        struct stat st;
        // mkostemp creates the file with mode 0600, so a file that replaces nothing is given 0666
        // less the umask instead.
        if (stat(host.c_str(), &st) == 0)
            CopyAttributes(host, temp);
        else
            fchmodat(AT_FDCWD, temp.c_str(), 0666 & ~CurrentUmask(), 0);
        if (rename(temp.c_str(), host.c_str()) != 0)
            err = WinErrorFromErrno(errno);
    }
    if (err)
        unlink(temp.c_str());
    return err;
}

} // namespace wd::platform::detail
