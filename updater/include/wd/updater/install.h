#pragma once
// Installing a downloaded update program over its target: only a program whose signature
// trailer verifies, and whose build is older neither than the target's own nor than the
// mark of installed builds (update_mark.h), replaces it, and only in folders that no one
// else may write to.
#include <cstdint>
#include <string>

#include "wd/common/update_trailer.h"

namespace wd::updater {

enum class InstallOutcome {
    Installed,    // the verified bytes replaced the target; the download is deleted
    SameFile,     // the download is the target itself and verifies: nothing to copy
    CopyFailed,   // verified, but the target could not be replaced; the download stays
    Refused,      // did not verify or is older; the download is deleted, the target unchanged
    UnsafeFolder, // others may write a folder the install writes to; nothing is written
    FolderLocked, // another kept the mark's folder locked; the download is deleted
};

struct InstallResult {
    InstallOutcome outcome = InstallOutcome::Refused;
    common::TrailerStatus reason = common::TrailerStatus::Valid; // why it was refused
    uint32_t error = 0;       // Windows error number of a failed copy
    std::string unsafeFolder; // host path of the folder (or link) others may change
    uint32_t markError = 0;   // installed, but the mark could not be raised: why
};

// The host path of the first place on the way to Folder (Windows form or host path) that
// someone else than root and this user may change; empty when there is none. Every folder
// a name of the path, or of a link on it, is looked up in must belong to root or this
// user, and may be written by others only when it carries the sticky bit, so that they
// cannot rename what lies in it; a link in such a folder must belong to root or this user
// too. Folder itself, or the nearest folder above it that exists, may be written by its
// owner only.
std::string FolderOthersMayWrite(const std::string& folder);

// True when Download would name the file Target: the same path without regard to case,
// or the same existing file.
bool NamesTheTarget(const std::string& download, const std::string& target);

// Download and Target are Windows-form (or host) paths; the mark of installed builds
// lies in MarkFolder. The bytes written over the target are the very bytes verified, a
// link at the target is replaced and never written through, and the target is left
// with mode 0755. The mark is raised once the target has been replaced, never for a
// target that was not; the checks, the replacement and the raise happen under the mark's
// lock, which is waited for a bounded time (UpdateLockWait). The download is the target
// when both name one file (same device and inode), however spelled; it is then never
// deleted.
InstallResult InstallDownload(const std::string& download, const std::string& target,
                              const std::string& markFolder,
                              const common::UpdateKey& key = common::kUpdatePublisherKey);

} // namespace wd::updater
