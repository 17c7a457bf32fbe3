#pragma once
// Running an update program from the console: only one whose signature trailer verifies
// and whose build is older neither than the mark of installed builds (update_mark.h) nor
// than the program of the same name installed in the mark's folder. The
// program is copied into a private folder first, and the copy is verified and run, so
// that a program on a diskette or in a shared folder cannot be swapped between the check
// and the start.
//
// The private folder (".wdfw-update-XXXXXX", mode 0700) is made in the first of the
// places given that this user may write and whose file system lets programs run. A copy
// that is refused or cannot start goes at once; one that ran is removed by a later run
// (RemoveEndedUpdateCopies) once its program has ended.
#include <cstdint>
#include <string>
#include <vector>

#include "wd/common/update_trailer.h"

namespace wd::console {

enum class UpdateRun {
    Started,      // the verified copy was started
    NotStarted,   // verified, but it could not be started (or no place to run it from)
    Refused,      // no valid signature, older than the mark, or unreadable: nothing started
    FolderLocked, // another kept the mark's folder locked (UpdateLockWait): nothing started
};

struct UpdateRunResult {
    UpdateRun run = UpdateRun::Refused;
    common::TrailerStatus reason = common::TrailerStatus::Valid;
    uint32_t error = 0; // Windows error number of a start that failed
    std::string copy;   // host path of the private copy of a started program
};

// The places for private copies, in order: the product folder, beside the programs that
// run, then the user's own runtime folder (PerUserFolder).
std::vector<std::string> UpdateCopyPlaces();

// Path is the update program (Windows form); the mark of installed builds lies in
// MarkFolder and is raised to the build of a program that started. The copy keeps its
// file name and starts from the argument vector [its path], in the console's own current
// folder. Copies of earlier runs whose programs have ended are removed first.
UpdateRunResult RunVerifiedUpdate(const std::string& path, const std::string& markFolder,
                                  const std::vector<std::string>& places,
                                  const common::UpdateKey& key = common::kUpdatePublisherKey);

// Removes the private folders in Places whose program has ended (or never started), and
// none that a console is filling or whose program still runs. Never waits: a place
// another keeps locked is left for a later run.
void RemoveEndedUpdateCopies(const std::vector<std::string>& places);

// The start time (field 22) of the process whose /proc/PID/stat is open as StatFd; empty
// for one that has ended, also when it waits to be reaped or was reaped after the open.
std::string ProcessStartTime(int statFd);

} // namespace wd::console
