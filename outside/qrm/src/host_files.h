#pragma once
// What the stand-in asks of the platform layer for file requests: where a path lives
// (through the drive table), the Windows error number of a failure, and a file's
// Windows attributes. The files themselves it opens on its own, since a reopen for
// writing must refuse links and check the file's identity.
#include <cstdint>
#include <string>

namespace wd::outside::qrm {

namespace err {
inline constexpr int32_t kInvalidFunction = 1;
inline constexpr int32_t kFileNotFound = 2;
inline constexpr int32_t kPathNotFound = 3;
inline constexpr int32_t kTooManyOpenFiles = 4;
inline constexpr int32_t kAccessDenied = 5;
inline constexpr int32_t kInvalidHandle = 6;
inline constexpr int32_t kNotEnoughMemory = 8;
inline constexpr int32_t kInvalidData = 13;
inline constexpr int32_t kNotReady = 21;
inline constexpr int32_t kGeneralFailure = 31;
inline constexpr int32_t kInvalidParameter = 87;
inline constexpr int32_t kNegativeSeek = 131;
inline constexpr int32_t kFilenameTooLong = 206;
inline constexpr int32_t kFileTooLarge = 223;
inline constexpr int32_t kInvalidAddress = 487;
inline constexpr int32_t kNoAccess = 998; // a null or unusable buffer
} // namespace err

inline constexpr uint32_t kAttrReadOnly = 0x01;

int32_t ErrorFromErrno(int error);

// A Windows-form path ("C:\DIR\X.COM", through the drive table) or an absolute host
// path to the host path; 0 or a Windows error.
int32_t ResolveHostPath(const char* path, std::string* hostPath);

// The file's Windows attributes; 0 or a Windows error.
int32_t GetAttributes(const std::string& hostPath, uint32_t* attributes);
int32_t SetAttributes(const std::string& hostPath, uint32_t attributes);

} // namespace wd::outside::qrm
