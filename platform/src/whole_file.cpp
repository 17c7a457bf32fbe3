// Reading files from outside and rewriting files in one piece.
#include "wd/platform/whole_file.h"

#include "folders.h"
#include "paths.h"
#include "wd/platform/descriptor.h"
#include "wd/platform/errors.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace wd::platform {
namespace {

constexpr const char* kTempTag = ".wdsave-";
constexpr std::size_t kTempRandom = 6; // mkostemp's XXXXXX
constexpr int kMaxLinks = 40;          // as the kernel's own bound on a chain of links

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// The process's umask without changing it (umask() would, for a moment, for every
// thread).
mode_t CurrentUmask() {
    auto status = ReadWholeFile("/proc/self/status");
    const std::size_t at = status ? status->find("Umask:") : std::string::npos;
    if (at == std::string::npos)
        return 022;
    return mode_t(std::strtoul(status->c_str() + at + 6, nullptr, 8));
}

// The file a chain of symbolic links ends at (itself when it is no link); a link to
// nothing gives the name it points at, which the write then creates.
std::optional<std::string> FinalTarget(std::string path) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::vector<char> buf(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0 || std::size_t(n) >= buf.size())
            return std::nullopt;
        const std::string link(buf.data(), std::size_t(n));
        path = link[0] == '/' ? link : detail::ParentFolder(path) + "/" + link;
    }
    errno = ELOOP;
    return std::nullopt;
}

std::string TempPrefix(const std::string& target) {
    return "." + detail::LastComponent(target) + kTempTag;
}

// Removes what earlier writes of target left behind when they were killed: a write in
// progress holds a lock on its file.
void RemoveStaleTemps(const std::string& target) {
    const std::string folder = detail::ParentFolder(target);
    const std::string prefix = TempPrefix(target);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + kTempRandom || name.compare(0, prefix.size(), prefix))
            continue;
        Descriptor fd(
            openat(dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() >= 0 && flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

// Every extended attribute of the old file that can be read, given to the new one.
void CopyExtendedAttributes(const std::string& from, int to) {
    const ssize_t size = listxattr(from.c_str(), nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(std::size_t(size) + 1);
    const ssize_t got = listxattr(from.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < got; at += ssize_t(std::string(names.data() + at).size()) + 1) {
        const char* name = names.data() + at;
        const ssize_t n = getxattr(from.c_str(), name, nullptr, 0);
        if (n < 0)
            continue;
        std::vector<char> value(std::size_t(n) + 1);
        const ssize_t m = getxattr(from.c_str(), name, value.data(), value.size());
        if (m >= 0)
            fsetxattr(to, name, value.data(), std::size_t(m), 0);
    }
}

enum class Outcome { Done, Failed, TryInPlace };

// The new file beside target, renamed over it. old is target's stat when it exists.
Outcome Replace(const std::string& target, const struct stat* old, std::string_view bytes,
                const WholeFileOptions& options) {
    std::string temp = detail::ParentFolder(target) + "/" + TempPrefix(target) + "XXXXXX";
    Descriptor fd(mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return errno == EACCES || errno == EPERM || errno == EROFS ? Outcome::TryInPlace
                                                                   : Outcome::Failed;
    flock(fd.get(), LOCK_EX);
    bool ok = WriteAll(fd.get(), bytes);
    Outcome failed = Outcome::Failed;
    if (ok && old) {
        struct stat mine;
        const bool sameOwner =
            fstat(fd.get(), &mine) == 0 && mine.st_uid == old->st_uid && mine.st_gid == old->st_gid;
        if (!sameOwner && fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
            ok = false;
            failed = Outcome::TryInPlace;
        }
        // The attributes before the mode: once it is read-only, only root may set them.
        if (ok)
            CopyExtendedAttributes(target, fd.get());
        ok = ok && fchmod(fd.get(), options.fixedMode.value_or(old->st_mode) & 07777) == 0;
    } else if (ok) {
        const mode_t mode = options.fixedMode.value_or(options.newFileMode & ~CurrentUmask());
        ok = fchmod(fd.get(), mode & 07777) == 0;
    }
    ok = ok && fsync(fd.get()) == 0 && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        const int err = errno;
        unlink(temp.c_str());
        errno = err;
        return failed;
    }
    detail::SyncFolder(detail::ParentFolder(target));
    return Outcome::Done;
}

bool WriteInPlace(const std::string& target, std::string_view bytes) {
    Descriptor fd(OpenRegularFile(target, O_WRONLY));
    return fd.get() >= 0 && WriteAll(fd.get(), bytes) &&
           ftruncate(fd.get(), off_t(bytes.size())) == 0 && fsync(fd.get()) == 0;
}

} // namespace

int OpenRegularFile(const std::string& hostPath, int flags, mode_t mode) {
    // Checked before the open as well, so that nothing is opened that has an effect of
    // its own when opened (a device); checked again on the descriptor for what may
    // have been put in its place since.
    struct stat st;
    if (stat(hostPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EACCES;
        return -1;
    }
    const int fd = open(hostPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<std::string> ReadWholeFile(const std::string& hostPath, std::size_t limit) {
    Descriptor fd(OpenRegularFile(hostPath, O_RDONLY));
    if (fd.get() < 0)
        return std::nullopt;
    std::string text;
    char buf[65536];
    while (text.size() < limit) {
        const ssize_t n = read(fd.get(), buf, std::min(sizeof buf, limit - text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        text.append(buf, std::size_t(n));
    }
    return text;
}

uint32_t WriteWholeFile(const std::string& hostPath, std::string_view bytes,
                        const WholeFileOptions& options) {
    const bool replaceLink = options.link == LinkAtPath::Replaced;
    const std::optional<std::string> target =
        replaceLink ? std::optional<std::string>(hostPath) : FinalTarget(hostPath);
    if (!target)
        return WinErrorFromErrno(errno);
    struct stat st;
    // A link that gives way is no file to take owner, mode or attributes from.
    const bool isLink = replaceLink && lstat(target->c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    const bool exists = !isLink && (replaceLink ? lstat(target->c_str(), &st) == 0
                                                : stat(target->c_str(), &st) == 0);
    if (exists && !S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED;
    if (!exists && !isLink && errno != ENOENT)
        return detail::HostCallError(*target);
    RemoveStaleTemps(*target);
    switch (Replace(*target, exists ? &st : nullptr, bytes, options)) {
    case Outcome::Done:
        return ERROR_SUCCESS;
    case Outcome::Failed:
        return detail::HostCallError(*target);
    case Outcome::TryInPlace:
        break;
    }
    if (!exists || options.inPlace == InPlaceFallback::Refused)
        return ERROR_ACCESS_DENIED;
    return WriteInPlace(*target, bytes) ? ERROR_SUCCESS : WinErrorFromErrno(errno);
}

} // namespace wd::platform
