#include "wd/console/update_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "wd/common/paths.h"
#include "wd/common/update_mark.h"
#include "wd/console/config_file.h"
#include "wd/platform/descriptor.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/folder_lock.h"
#include "wd/platform/local_channel.h"
#include "wd/platform/process.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;
namespace pf = wd::platform;
using pf::FolderLock;

constexpr std::string_view kCopyPrefix = ".wdfw-update-";
// In a private folder once its program started: "PID START", START the process's start
// time as /proc/PID/stat gives it, so that a later process of the same id is not taken
// for it.
constexpr char kStartedFile[] = "started";
// A stat line is a few hundred bytes; more is no stat line.
constexpr size_t kMaxStatSize = 64 * 1024;

// Writes the bytes as a new file only this user can read, write and run.
bool WritePrivate(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return fsync(fd) == 0 && close(fd) == 0;
}

// A file system mounted noexec keeps a verified copy from running.
bool ProgramsMayRun(const std::string& folder) {
    struct statvfs v {};
    return statvfs(folder.c_str(), &v) == 0 && !(v.f_flag & ST_NOEXEC);
}

// The start time of a live process; empty for one that has ended.
std::string StartTimeOf(pf::ProcessId pid) {
    const pf::Descriptor fd(
        open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    return fd.get() < 0 ? std::string() : ProcessStartTime(fd.get());
}

bool StillRuns(const std::string& folder) {
    std::ifstream in(folder + "/" + kStartedFile);
    pf::ProcessId pid = 0;
    std::string start;
    if (!(in >> pid >> start) || pid <= 0)
        return false;
    const std::string now = StartTimeOf(pid);
    return !now.empty() && now == start;
}

struct PrivateFolder {
    std::string path;
    std::unique_ptr<FolderLock> lock; // held while the folder is filled and its program starts
};

std::optional<PrivateFolder> MakePrivateFolder(const std::vector<std::string>& places) {
    for (const std::string& place : places) {
        if (place.empty() || !ProgramsMayRun(place))
            continue;
        // Under the place's lock, so that no cleanup takes the new folder for an
        // abandoned one before it is locked itself. A place another keeps locked is
        // passed over.
        FolderLock placeLock(place, common::UpdateLockWait());
        std::string pattern = place + "/" + std::string(kCopyPrefix) + "XXXXXX";
        if (!placeLock.Held() || !mkdtemp(pattern.data()))
            continue;
        auto lock = std::make_unique<FolderLock>(pattern, common::UpdateLockWait());
        if (lock->Held())
            return PrivateFolder{pattern, std::move(lock)};
        rmdir(pattern.c_str());
    }
    return std::nullopt;
}

void RemoveFolder(const std::string& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace

std::string ProcessStartTime(int statFd) {
    // A process that ends after the open fails the read (ESRCH): it has ended.
    std::string stat;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(statFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || stat.size() + size_t(n) > kMaxStatSize)
            return {};
        if (n == 0)
            break;
        stat.append(buf, size_t(n));
    }
    // The name in parentheses before field 3 may hold blanks.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int n = 3; n <= 22 && fields >> field; ++n) {
        if (n == 3 && (field == "Z" || field == "X"))
            return {};
        if (n == 22)
            return field;
    }
    return {};
}

std::vector<std::string> UpdateCopyPlaces() {
    return {pf::ResolvePath(ProductFolder), pf::PerUserFolder()};
}

void RemoveEndedUpdateCopies(const std::vector<std::string>& places) {
    for (const std::string& place : places) {
        if (place.empty())
            continue;
        // Anyone who may read the place may keep it locked: the clean-up then waits for
        // a later run rather than hold up the console.
        FolderLock placeLock(place, std::chrono::milliseconds(0));
        DIR* dir = placeLock.Held() ? opendir(place.c_str()) : nullptr;
        if (!dir)
            continue;
        std::vector<std::string> ended;
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            const std::string folder = place + "/" + name;
            struct stat st {};
            if (!name.starts_with(kCopyPrefix) || lstat(folder.c_str(), &st) != 0 ||
                !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
                continue;
            // A console filling it holds its lock; a program that runs has its start.
            FolderLock lock(folder, std::chrono::milliseconds(0));
            if (lock.Held() && !StillRuns(folder))
                ended.push_back(folder);
        }
        closedir(dir);
        for (const std::string& folder : ended)
            RemoveFolder(folder);
    }
}

UpdateRunResult RunVerifiedUpdate(const std::string& path, const std::string& markFolder,
                                  const std::vector<std::string>& places,
                                  const common::UpdateKey& key) {
    RemoveEndedUpdateCopies(places);
    UpdateRunResult result;
    common::TrailerStatus why = common::TrailerStatus::Unreadable;
    const auto bytes = common::ReadUpdateFile(path, &why);
    if (!bytes) {
        result.reason = why;
        return result;
    }
    std::string name = path.substr(pf::NameStart(path));
    if (name.empty() || name == "." || name == "..")
        name = "update.exe";
    auto folder = MakePrivateFolder(places);
    if (!folder) {
        result.run = UpdateRun::NotStarted;
        result.error = pf::ERROR_ACCESS_DENIED;
        return result;
    }
    const std::string copy = folder->path + "/" + name;
    if (!WritePrivate(copy, *bytes)) {
        RemoveFolder(folder->path);
        result.reason = common::TrailerStatus::Unreadable;
        return result;
    }
    // The checks against what is installed, the start and the raise of the mark hold
    // together, as in the updater's install; a mark another keeps locked refuses the run.
    const common::UpdateMarkLock markLock(markFolder);
    if (markLock.Busy()) {
        result.run = UpdateRun::FolderLocked;
        result.error = markLock.Error();
        RemoveFolder(folder->path);
        return result;
    }
    // The copy is what runs, so the copy is what is checked: its signature, then its build
    // against the program of its name installed beside the mark, and against the mark.
    const auto copied = common::ReadUpdateFile(copy, &why);
    common::TrailerCheck check =
        copied ? common::CheckUpdateFor(*copied, common::NameInFolder(markFolder, name), key)
               : common::TrailerCheck{why, {}};
    check = common::CheckAgainstMark(check, markFolder, path);
    if (!check.Ok()) {
        result.reason = check.status;
        RemoveFolder(folder->path);
        return result;
    }
    pf::ProcessId pid = 0;
    if (!pf::StartDetached({copy}, &pid)) {
        result.run = UpdateRun::NotStarted;
        result.error = pf::GetLastError();
        RemoveFolder(folder->path);
        return result;
    }
    std::ofstream(folder->path + "/" + kStartedFile) << pid << " " << StartTimeOf(pid) << "\n";
    result.run = UpdateRun::Started;
    result.copy = copy;
    // A user who may not write the product folder leaves the mark as it is; the
    // updater, which installs there, raises it.
    common::RaiseUpdateMark(markLock, path, check.trailer.buildTime);
    return result;
}

} // namespace wd::console
