/*
 * Turns host errno values into Windows error codes, and keeps the last such code for each thread
 * so that callers can read it back after a call, as GetLastError works on Windows.
 */
#include "wd/platform/errors.h"

#include <cerrno>

namespace wd::platform {
namespace {
// thread_local, so each thread sees only the errors of its own calls and one thread cannot clear
// another's; it starts as ERROR_SUCCESS.
thread_local uint32_t LastError = ERROR_SUCCESS;
}

// Several errno values share one code: ENOTDIR and ELOOP both give ERROR_PATH_NOT_FOUND, and
// ENOSPC, EDQUOT and EFBIG all give ERROR_DISK_FULL; 0 gives success.
uint32_t WinErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return ERROR_NOT_READY;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    // Any errno not listed above, such as EIO, ends up as ERROR_GEN_FAILURE.
    default:
        return ERROR_GEN_FAILURE;
    }
}

uint32_t GetLastError() {
    return LastError;
}
void SetLastError(uint32_t error) {
    LastError = error;
}

} // namespace wd::platform
