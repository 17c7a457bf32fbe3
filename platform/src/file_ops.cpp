// Deleting, moving, copying files and making and removing folders.
#include "attributes.h"
#include "folders.h"
#include "last_error.h"
#include "paths.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wd::platform {
namespace {

using detail::FalseWithLastError;
using detail::TrueWithLastErrorCleared;

// Identity by device and inode, so two paths to one file, such as a hard link or a name in another
// case, compare equal though the names differ.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Copies the bytes, times and attributes of one file into a new file beside the target,
// then renames it over the target: a copy that fails part-way leaves the target as it
// was and no half-written file behind.
uint32_t CopyContents(const std::string& from, const std::string& to, const struct stat& st) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return WinErrorFromErrno(errno);
    // mkostemp replaces the six X's with a unique suffix; being in the target's own folder, the
    // temp file stays on the target's file system, so the final rename cannot fail across devices.
    std::string temp = to + ".wdcopy-XXXXXX";
    int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        // The error is reported for the target's path, not for the temporary name.
        uint32_t err = detail::HostCallError(to);
        close(in);
        return err;
    }
    // 07777 keeps the permission, setuid, setgid and sticky bits of the source and drops the
    // file-type bits of st_mode.
    fchmod(out, st.st_mode & 07777);
    char buf[65536];
    uint32_t err = ERROR_SUCCESS;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 is the end of the source and ends the copy with success; a negative read
        // other than EINTR ends it with that error.
        if (n <= 0) {
            err = n < 0 ? WinErrorFromErrno(errno) : ERROR_SUCCESS;
            break;
        }
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(out, buf + off, size_t(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                // A write that returns 0 bytes is taken as a full disk.
                err = w < 0 ? WinErrorFromErrno(errno) : ERROR_DISK_FULL;
                break;
            }
            off += w;
        }
        if (err)
            break;
    }
    // The times are set after the last write, since every write would move the modification time
    // again.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    // A close error counts only when nothing failed before, so the first error is the one
    // returned.
    if (close(out) != 0 && !err)
        err = WinErrorFromErrno(errno);
    close(in);
    if (!err) {
        // Attributes go onto the temp file before the rename, so the target never appears under
        // its name without them.
        detail::CopyAttributes(from, temp);
        if (rename(temp.c_str(), to.c_str()) != 0)
            err = detail::HostCallError(to);
    }
    // On any failure the temp file is removed and the target keeps its old contents.
    if (err)
        unlink(temp.c_str());
    return err;
}

// A target that may be overwritten: a file that is neither read-only nor a folder.
uint32_t ReplaceRefusal(const std::string& host, const struct stat& st) {
    // Folders and read-only files are refused first; a file with the hidden or system attribute is
    // refused next, both with ERROR_ACCESS_DENIED.
    if (S_ISDIR(st.st_mode) || detail::IsReadOnly(st))
        return ERROR_ACCESS_DENIED;
    uint32_t attrs = detail::AttributesOf(host, st);
    return (attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ? ERROR_ACCESS_DENIED
                                                                     : ERROR_SUCCESS;
}

} // namespace

bool DeleteFile(const std::string& path) {
    detail::Resolved r = detail::Resolve(path);
    struct stat st;
    if (r.error)
        return FalseWithLastError(r.error);
    // lstat, so a link is judged as itself and unlink removes the link, never its target.
    if (lstat(r.host.c_str(), &st) != 0)
        return FalseWithLastError(detail::HostCallError(r.host));
    // A link is deleted even when its mode bits look read-only; a folder always gets
    // ERROR_ACCESS_DENIED, as on Windows.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && detail::IsReadOnly(st)))
        return FalseWithLastError(ERROR_ACCESS_DENIED);
    return unlink(r.host.c_str()) == 0 ? TrueWithLastErrorCleared()
                                       : FalseWithLastError(WinErrorFromErrno(errno));
}

bool MoveFile(const std::string& from, const std::string& to, uint32_t flags) {
    detail::Resolved src = detail::Resolve(from);
    detail::Resolved dst = detail::Resolve(to);
    struct stat sst, dstat;
    if (src.error || dst.error)
        return FalseWithLastError(src.error ? src.error : dst.error);
    // Both ends are read with lstat, so a link is moved as a link and not as the file it points
    // to.
    if (lstat(src.host.c_str(), &sst) != 0)
        return FalseWithLastError(detail::HostCallError(src.host));
    if (lstat(dst.host.c_str(), &dstat) == 0) {
        if (SameFile(dstat, sst)) {
            // The same file under another case: rename to the case given.
            dst.host = detail::ParentFolder(dst.host) + "/" + to.substr(NameStart(to));
        } else if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
            // Without MOVEFILE_REPLACE_EXISTING, an existing target that is not the source itself
            // fails with ERROR_ALREADY_EXISTS.
            return FalseWithLastError(ERROR_ALREADY_EXISTS);
        } else if (uint32_t refusal = ReplaceRefusal(dst.host, dstat)) {
            return FalseWithLastError(refusal);
        }
    }
    // rename replaces a permitted target in one step and also moves folders within one file
    // system.
    if (rename(src.host.c_str(), dst.host.c_str()) == 0)
        return TrueWithLastErrorCleared();
    // Only a cross-device failure falls back to copying; any other rename error is returned for
    // the target's path.
    if (errno != EXDEV)
        return FalseWithLastError(detail::HostCallError(dst.host));
    // Folders are not copied between devices.
    if (S_ISDIR(sst.st_mode))
        return FalseWithLastError(ERROR_NOT_SAME_DEVICE);
    // The source is removed only after a whole copy has replaced the target; if that unlink fails,
    // the file exists at both paths and false is returned.
    if (uint32_t err = CopyContents(src.host, dst.host, sst))
        return FalseWithLastError(err);
    return unlink(src.host.c_str()) == 0 ? TrueWithLastErrorCleared()
                                         : FalseWithLastError(WinErrorFromErrno(errno));
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
    detail::Resolved src = detail::Resolve(from);
    detail::Resolved dst = detail::Resolve(to);
    struct stat sst, dstat;
    if (src.error || dst.error)
        return FalseWithLastError(src.error ? src.error : dst.error);
    // stat follows links, so copying a link copies the file it points to.
    if (stat(src.host.c_str(), &sst) != 0)
        return FalseWithLastError(detail::HostCallError(src.host));
    if (S_ISDIR(sst.st_mode))
        return FalseWithLastError(ERROR_ACCESS_DENIED);
    if (stat(dst.host.c_str(), &dstat) == 0) {
        // failIfExists is checked before the same-file test, so copying a file onto itself with
        // failIfExists set gives ERROR_FILE_EXISTS.
        if (failIfExists)
            return FalseWithLastError(ERROR_FILE_EXISTS);
        // A file copied onto itself, under any of its names, fails with a sharing violation before
        // any bytes move.
        if (SameFile(dstat, sst))
            return FalseWithLastError(ERROR_SHARING_VIOLATION);
        if (uint32_t refusal = ReplaceRefusal(dst.host, dstat))
            return FalseWithLastError(refusal);
    }
    uint32_t err = CopyContents(src.host, dst.host, sst);
    return err ? FalseWithLastError(err) : TrueWithLastErrorCleared();
}

bool CreateDirectory(const std::string& path) {
    detail::Resolved r = detail::Resolve(path);
    if (r.error)
        return FalseWithLastError(r.error);
    // Only the last component is made, with 0777 narrowed by the umask; missing parents are not
    // created.
    if (mkdir(r.host.c_str(), 0777) == 0)
        return TrueWithLastErrorCleared();
    if (errno == EEXIST)
        return FalseWithLastError(ERROR_ALREADY_EXISTS);
    // A missing parent gives ENOENT, reported as ERROR_PATH_NOT_FOUND rather than the
    // ERROR_FILE_NOT_FOUND that WinErrorFromErrno would give.
    return FalseWithLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno));
}

bool RemoveDirectory(const std::string& path) {
    detail::Resolved r = detail::Resolve(path);
    struct stat st;
    if (r.error)
        return FalseWithLastError(r.error);
    // lstat, so a link to a folder is not a folder here and fails with ERROR_DIRECTORY instead of
    // removing anything.
    if (lstat(r.host.c_str(), &st) != 0)
        return FalseWithLastError(detail::HostCallError(r.host));
    if (!S_ISDIR(st.st_mode))
        return FalseWithLastError(ERROR_DIRECTORY);
    if (detail::IsReadOnly(st))
        return FalseWithLastError(ERROR_ACCESS_DENIED);
    if (rmdir(r.host.c_str()) == 0)
        return TrueWithLastErrorCleared();
    // rmdir may report a non-empty folder as ENOTEMPTY or as EEXIST; both give
    // ERROR_DIR_NOT_EMPTY.
    return FalseWithLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                                    : WinErrorFromErrno(errno));
}

} // namespace wd::platform
