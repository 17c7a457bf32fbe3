#pragma once
// Running an update program from the console: only one whose signature trailer verifies.
// The program is copied into a private folder first, and the copy is verified and run,
// so that a program on a diskette or in a shared folder cannot be swapped between the
// check and the start.
#include <string>

#include "wd/common/update_trailer.h"

namespace wd::console {

enum class UpdateRun {
    Started,    // the verified copy was started
    NotStarted, // verified, but it could not be started
    Refused,    // no valid signature, or unreadable: nothing was started
};

struct UpdateRunResult {
    UpdateRun run = UpdateRun::Refused;
    common::TrailerStatus reason = common::TrailerStatus::Valid;
    std::string copy; // host path of the private copy, once made
};

// Path is the update program (Windows form). The copy keeps its file name in a new
// folder of mode 0700 and starts from the argument vector [its path], in the console's
// own current folder.
UpdateRunResult RunVerifiedUpdate(const std::string& path,
                                  const common::UpdateKey& key = common::kUpdatePublisherKey);

} // namespace wd::console
