#pragma once
// Installing a downloaded update program over its target: only a program whose signature
// trailer verifies, and whose build is not older than the target's own, replaces it.
#include <cstdint>
#include <string>

#include "wd/common/update_trailer.h"

namespace wd::updater {

enum class InstallOutcome {
    Installed,  // the verified bytes replaced the target; the download is deleted
    SameFile,   // the download is the target itself and verifies: nothing to copy
    CopyFailed, // verified, but the target could not be replaced; the download stays
    Refused,    // did not verify; the download is deleted, the target unchanged
};

struct InstallResult {
    InstallOutcome outcome = InstallOutcome::Refused;
    common::TrailerStatus reason = common::TrailerStatus::Valid; // why it was refused
    uint32_t error = 0; // Windows error number of a failed copy
};

// Download and Target are Windows-form (or host) paths. The bytes written over the
// target are the very bytes verified, and the target is left executable. The download
// is the target when both name one file (same device and inode), however spelled.
InstallResult InstallDownload(const std::string& download, const std::string& target,
                              const common::UpdateKey& key = common::kUpdatePublisherKey);

} // namespace wd::updater
