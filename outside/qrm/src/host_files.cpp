#include "host_files.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace wd::outside::qrm {
namespace {

// Hidden and system have no place in a POSIX file; they live in this attribute.
constexpr char kAttributeXattr[] = "user.wd.attributes";

} // namespace

int32_t ErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return 0;
    case ENOENT:
        return err::kFileNotFound;
    case ENOTDIR:
        return err::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP:
    case ETXTBSY:
        return err::kAccessDenied;
    case EBADF:
        return err::kInvalidHandle;
    case ENOMEM:
        return err::kNotEnoughMemory;
    case EMFILE:
    case ENFILE:
        return err::kTooManyOpenFiles;
    case EINVAL:
        return err::kInvalidParameter;
    case EFBIG:
        return err::kFileTooLarge;
    case ENOSPC:
        return 112; // disk full
    case ENAMETOOLONG:
        return 206;
    case EEXIST:
        return 80;
    default:
        return err::kGeneralFailure;
    }
}

int32_t ResolveHostPath(const char* path, std::string* hostPath) {
    if (path == nullptr)
        return err::kNoAccess;
    if (path[0] != '/')
        return err::kPathNotFound;
    *hostPath = path;
    return 0;
}

int32_t GetAttributes(const std::string& hostPath, uint32_t* attributes) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0)
        return ErrorFromErrno(errno);
    uint32_t a = 0;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        a |= kAttrReadOnly;
    uint32_t extra = 0;
    if (getxattr(hostPath.c_str(), kAttributeXattr, &extra, sizeof extra) == sizeof extra)
        a |= extra & (kAttrHidden | kAttrSystem | kAttrArchive);
    *attributes = a == 0 ? kAttrNormal : a;
    return 0;
}

int32_t SetAttributes(const std::string& hostPath, uint32_t attributes) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0)
        return ErrorFromErrno(errno);
    mode_t mode = st.st_mode & 07777;
    if (attributes & kAttrReadOnly)
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        mode |= S_IWUSR;
    if (chmod(hostPath.c_str(), mode) != 0)
        return ErrorFromErrno(errno);
    uint32_t extra = attributes & (kAttrHidden | kAttrSystem | kAttrArchive);
    if (setxattr(hostPath.c_str(), kAttributeXattr, &extra, sizeof extra, 0) != 0 &&
        errno != ENOTSUP)
        return ErrorFromErrno(errno);
    return 0;
}

} // namespace wd::outside::qrm
