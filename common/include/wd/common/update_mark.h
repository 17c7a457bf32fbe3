#pragma once
// The mark of installed update builds: for each update program, by file name, the newest
// build time that the updater installed or the console ran. A program older than its
// mark is refused by both, whatever lies at the target, so that no older signed build can
// be brought back. The mark is only ever raised.
//
// It lies in the product folder beside the programs it guards: whoever may change it may
// change those programs as well. The file is text, LF line ends, one line a program:
//   WDFWUPD.EXE=1583539200
// names in upper case, build times in decimal seconds since 1970 (UTC) as the trailer
// carries them. A file that breaks this form in any way, cannot be read, is no regular
// file or may be written by others is damaged: it refuses every program until it is
// removed by hand, and is never taken for a missing mark.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "wd/platform/folder_lock.h"

namespace wd::common {

inline constexpr char kUpdateMarkFile[] = "WDUPDATE.MRK";
// A mark file is a few lines; anything larger is damaged.
inline constexpr size_t kMaxUpdateMarkSize = 64 * 1024;

using UpdateMarks = std::map<std::string, int64_t>;

// The marks of a file's text; nothing when the text is damaged.
std::optional<UpdateMarks> ParseUpdateMarks(std::string_view text);
std::string FormatUpdateMarks(const UpdateMarks& marks);

// The key of a program: its file name (after the last "\", "/" or ":", or a host path's
// last "/"), upper case.
std::string UpdateMarkKey(std::string_view program);

struct UpdateMark {
    bool damaged = false;
    std::optional<int64_t> buildTime; // none: nothing of that name was installed yet
};

// The mark of Program in Folder (Windows form, or a host path).
UpdateMark ReadUpdateMark(const std::string& folder, const std::string& program);

// How long an update waits for a lock on the product folder that another holds. An
// install holds it for a few writes; anyone who may read the folder may hold it for as
// long as they like, so the update gives up then. Follows WD_TIMER_SCALE.
inline constexpr uint32_t kUpdateLockWaitMs = 5000;
std::chrono::milliseconds UpdateLockWait();

// Holds the lock of the marks of Folder (Windows form, or a host path) for its lifetime,
// waiting for it UpdateLockWait() at most: one check-install-raise or raise at a time per
// folder, so that two installs at once can neither lower a mark nor leave it above what
// was installed last.
class UpdateMarkLock {
public:
    explicit UpdateMarkLock(const std::string& folder);
    UpdateMarkLock(const UpdateMarkLock&) = delete;
    UpdateMarkLock& operator=(const UpdateMarkLock&) = delete;
    // 0 when held, else the Windows error number of why not: 258 (wait timeout) when
    // another still held it.
    uint32_t Error() const;
    bool Busy() const { return lock_.Busy(); }
    const std::string& HostFolder() const { return host_; }

private:
    std::string host_;
    uint32_t resolveError_ = 0;
    platform::FolderLock lock_;
};

// Raises the mark of Program (a path, or a file name) to BuildTime; a mark already as new
// stays. 0, or a Windows error number: 13 when the mark is damaged (it is left as it is),
// else why it could not be written. The file is 0644 whatever the umask.
uint32_t RaiseUpdateMark(const std::string& folder, const std::string& program, int64_t buildTime);
// The same under a lock the caller holds.
uint32_t RaiseUpdateMark(const UpdateMarkLock& lock, const std::string& program, int64_t buildTime);

} // namespace wd::common
