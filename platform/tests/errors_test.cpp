/*
 * Checks that host errno values become Windows error numbers, and that the last-error value is
 * kept separately for each thread.
 */
#include "wd/platform/errors.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <thread>

namespace wd::platform {
namespace {

// Several host errors collapse into one Windows number: EACCES, EPERM and EISDIR all become
// ERROR_ACCESS_DENIED, and ENOMEDIUM and ENXIO both mean not ready. Zero maps to success.
TEST(Errors, HostErrorsBecomeWindowsNumbers) {
    const struct {
        int err;
        uint32_t win;
    } cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EROFS, ERROR_WRITE_PROTECT},
        {EBADF, ERROR_INVALID_HANDLE},
        {EEXIST, ERROR_FILE_EXISTS},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {ENOSPC, ERROR_DISK_FULL},
        {ENOMEDIUM, ERROR_NOT_READY},
        {ENXIO, ERROR_NOT_READY},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EXDEV, ERROR_NOT_SAME_DEVICE},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENOEXEC, ERROR_BAD_EXE_FORMAT},
        {EIO, ERROR_GEN_FAILURE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WinErrorFromErrno(c.err), c.win) << "errno " << c.err;
}

TEST(Errors, LastErrorBelongsToItsThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    uint32_t seen = 99;
    // seen starts at 99, so the check fails if the thread never reads. A fresh thread sees
    // ERROR_SUCCESS even though the main thread has just set ERROR_ACCESS_DENIED.
    std::thread([&] { seen = GetLastError(); }).join();
    EXPECT_EQ(seen, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

} // namespace
} // namespace wd::platform
