#include "wd/updater/install.h"

#include <sys/stat.h>

#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"
#include "wd/platform/whole_file.h"

namespace wd::updater {
namespace {

namespace pf = wd::platform;
using common::TrailerStatus;

// Both paths name one existing file. A missing file is another file.
bool SameFile(const std::string& a, const std::string& b) {
    const std::string hostA = pf::ResolvePath(a), hostB = pf::ResolvePath(b);
    struct stat sa {
    }, sb{};
    if (hostA.empty() || hostB.empty() || stat(hostA.c_str(), &sa) != 0 ||
        stat(hostB.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes the verified bytes over the target beside it and renames them over it, keeping
// its owner, group and links, and leaves it runnable: a plain copy of a fresh download
// would have the download's mode 0644. Never in place: a half-written program is worse
// than the old one. 0 or a Windows error number.
uint32_t WriteProgramOver(const std::string& target, const std::vector<uint8_t>& bytes) {
    const std::string host = pf::ResolvePath(target);
    if (host.empty())
        return pf::GetLastError();
    pf::WholeFileOptions options;
    options.inPlace = pf::InPlaceFallback::Refused;
    options.newFileMode = 0777;
    const uint32_t error = pf::WriteWholeFile(
        host, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
    if (error != 0)
        return error;
    struct stat st {};
    // Execute where read is allowed; stat follows a link to the file that was written.
    if (stat(host.c_str(), &st) == 0)
        chmod(host.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
    return 0;
}

InstallResult Refuse(const std::string& download, TrailerStatus reason) {
    pf::DeleteFile(download);
    return {InstallOutcome::Refused, reason, 0};
}

} // namespace

InstallResult InstallDownload(const std::string& download, const std::string& target,
                              const common::UpdateKey& key) {
    TrailerStatus why = TrailerStatus::Unreadable;
    const auto bytes = common::ReadUpdateFile(download, &why);
    if (!bytes)
        return Refuse(download, why);
    const bool same = SameFile(download, target);
    const common::TrailerCheck check = same ? common::VerifyUpdateProgram(*bytes, key)
                                            : common::CheckUpdateFor(*bytes, target, key);
    if (!check.Ok())
        return Refuse(download, check.status);
    if (same)
        return {InstallOutcome::SameFile, TrailerStatus::Valid, 0};

    // A read-only target stays, as a copy over it would fail.
    const uint32_t attributes = pf::GetFileAttributes(target);
    if (attributes != pf::INVALID_FILE_ATTRIBUTES && (attributes & pf::FILE_ATTRIBUTE_READONLY))
        return {InstallOutcome::CopyFailed, TrailerStatus::Valid, pf::ERROR_ACCESS_DENIED};
    const uint32_t error = WriteProgramOver(target, *bytes);
    if (error != 0)
        return {InstallOutcome::CopyFailed, TrailerStatus::Valid, error};
    pf::DeleteFile(download);
    return {InstallOutcome::Installed, TrailerStatus::Valid, 0};
}

} // namespace wd::updater
