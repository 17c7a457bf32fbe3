/*
 * Maps Windows file attributes onto a host file. Read-only is the owner-write bit, directory comes
 * from the mode, and hidden, system and archive are stored as decimal text in one extended
 * attribute. Reading combines the stored bits, a leading-dot name and the mode. Writing stores the
 * bits, or removes the attribute when they equal the file's default, and then sets the mode. The
 * exported calls resolve the path first and report the outcome through SetLastError.
 */
#include "attributes.h"

#include "folders.h"
#include "paths.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/xattr.h>

namespace wd::platform {
namespace detail {
namespace {

constexpr const char* kXattr = "user.wd.attributes";
constexpr uint32_t kStoredBits =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// On the host a name beginning with "." is hidden ("." and ".." themselves are not).
bool HiddenByName(const std::string& host) {
    const std::string name = LastComponent(host);
    // "." fails the size test and ".." is excluded by name, so ".x" is hidden but neither
    // directory link is.
    return name.size() > 1 && name[0] == '.' && name != "..";
}

// What a file without the extended attribute has: new files count as changed.
uint32_t DefaultStored(const std::string& host, const struct stat& st) {
    // Example: a regular file ".profile" without the attribute reads as ARCHIVE|HIDDEN, and a
    // directory "src" reads as 0.
    return (S_ISDIR(st.st_mode) ? 0 : FILE_ATTRIBUTE_ARCHIVE) |
           (HiddenByName(host) ? FILE_ATTRIBUTE_HIDDEN : 0);
}

uint32_t StoredBits(const std::string& host, const struct stat& st) {
    char buf[16];
    // One byte is kept back for the terminator. A missing or empty attribute, or one longer than
    // 15 bytes, gives n <= 0 and so the default.
    ssize_t n = getxattr(host.c_str(), kXattr, buf, sizeof buf - 1);
    if (n <= 0)
        return DefaultStored(host, st);
    buf[n] = 0;
    // The mask drops any bits other than hidden, system and archive that the stored text may hold.
    return uint32_t(std::strtoul(buf, nullptr, 10)) & kStoredBits;
}

} // namespace

bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

uint32_t AttributesOf(const std::string& host, const struct stat& st) {
    uint32_t attrs = StoredBits(host, st);
    if (HiddenByName(host))
        attrs |= FILE_ATTRIBUTE_HIDDEN;
    if (IsReadOnly(st))
        attrs |= FILE_ATTRIBUTE_READONLY;
    if (S_ISDIR(st.st_mode))
        attrs |= FILE_ATTRIBUTE_DIRECTORY;
    // A result with no bit at all is reported as NORMAL, so NORMAL never appears together with
    // another bit.
    return attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
}

namespace {

int StoreBits(const std::string& host, const struct stat& st, uint32_t attributes) {
    uint32_t stored = attributes & kStoredBits;
    // Default bits remove the attribute, so the file reads like one never touched. An attribute
    // that is already absent (ENODATA) or a file system without extended attributes (ENOTSUP) is
    // not a failure here.
    if (stored == DefaultStored(host, st)) {
        if (removexattr(host.c_str(), kXattr) != 0 && errno != ENODATA && errno != ENOTSUP)
            return errno;
    } else {
        std::string text = std::to_string(stored);
        if (setxattr(host.c_str(), kXattr, text.data(), text.size(), 0) != 0)
            return errno;
    }
    return 0;
}

} // namespace

int StoreAttributes(const std::string& host, const struct stat& st, uint32_t attributes) {
    // Example: 0644 made read-only becomes 0444, with all write bits cleared; 0444 made writable
    // becomes 0644, with only owner write added. Bits above 0777 are kept.
    mode_t mode = st.st_mode & 07777;
    mode_t wanted =
        (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    // Only root may change the extended attribute of a file it cannot write: the owner
    // makes a read-only file writable for the change, then sets the final mode.
    bool opened = IsReadOnly(st) && chmod(host.c_str(), mode | S_IWUSR) == 0;
    if (int err = StoreBits(host, st, attributes); err != 0) {
        if (opened)
            chmod(host.c_str(), mode);
        return err;
    }
    // After a temporary write bit, the mode is set again even when wanted equals the old mode, so
    // that the temporary bit is taken away.
    if ((wanted != mode || opened) && chmod(host.c_str(), wanted) != 0)
        return errno;
    return 0;
}

void CopyAttributes(const std::string& from, const std::string& to) {
    struct stat st;
    if (stat(from.c_str(), &st) != 0)
        return;
    // The attribute first: once the mode is read-only, only root could still set it.
    char buf[16];
    ssize_t n = getxattr(from.c_str(), kXattr, buf, sizeof buf);
    if (n > 0)
        setxattr(to.c_str(), kXattr, buf, size_t(n), 0);
    chmod(to.c_str(), st.st_mode & 07777);
}

} // namespace detail

uint32_t GetFileAttributes(const std::string& path) {
    detail::Resolved r = detail::Resolve(path);
    struct stat st;
    if (r.error) {
        SetLastError(r.error);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (stat(r.host.c_str(), &st) != 0) {
        SetLastError(detail::HostCallError(r.host));
        return INVALID_FILE_ATTRIBUTES;
    }
    SetLastError(ERROR_SUCCESS);
    return detail::AttributesOf(r.host, st);
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
    detail::Resolved r = detail::Resolve(path);
    struct stat st;
    if (r.error) {
        SetLastError(r.error);
        return false;
    }
    if (stat(r.host.c_str(), &st) != 0) {
        SetLastError(detail::HostCallError(r.host));
        return false;
    }
    int err = detail::StoreAttributes(r.host, st, attributes);
    SetLastError(WinErrorFromErrno(err));
    return err == 0;
}

} // namespace wd::platform
