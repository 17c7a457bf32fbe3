/*
 * Thin wrappers that turn platform-layer results into the 0-or-Windows-error form the file
 * requests return: errno translation, path resolution through the drive table, and getting and
 * setting attributes.
 */
#include "host_files.h"

#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"

namespace wd::outside::qrm {

namespace platform = wd::platform;

int32_t ErrorFromErrno(int error) {
    return static_cast<int32_t>(platform::WinErrorFromErrno(error));
}

int32_t ResolveHostPath(const char* path, std::string* hostPath) {
    if (path == nullptr)
        return err::kNoAccess;
    std::string resolved = platform::ResolvePath(path);
    // An empty result is the platform's failure sign; when it left no last error, the path is
    // reported as not found (3).
    if (resolved.empty()) {
        auto error = static_cast<int32_t>(platform::GetLastError());
        return error != 0 ? error : err::kPathNotFound;
    }
    *hostPath = std::move(resolved);
    return 0;
}

int32_t GetAttributes(const std::string& hostPath, uint32_t* attributes) {
    uint32_t a = platform::GetFileAttributes(hostPath);
    if (a == platform::INVALID_FILE_ATTRIBUTES)
        return static_cast<int32_t>(platform::GetLastError());
    *attributes = a;
    return 0;
}

int32_t SetAttributes(const std::string& hostPath, uint32_t attributes) {
    return platform::SetFileAttributes(hostPath, attributes)
               ? 0
               : static_cast<int32_t>(platform::GetLastError());
}

} // namespace wd::outside::qrm
