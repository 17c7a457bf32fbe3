#include "wd/console/update_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "wd/common/paths.h"
#include "wd/platform/process.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;

// Writes the bytes as a new file only this user can read, write and run.
bool WritePrivate(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return fsync(fd) == 0 && close(fd) == 0;
}

// A new folder of mode 0700 for the copy; empty when none can be made.
std::string PrivateFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "wdfw-update-XXXXXX").string();
    if (ec || !mkdtemp(pattern.data()))
        return {};
    return pattern;
}

} // namespace

UpdateRunResult RunVerifiedUpdate(const std::string& path, const common::UpdateKey& key) {
    UpdateRunResult result;
    common::TrailerStatus why = common::TrailerStatus::Unreadable;
    const auto bytes = common::ReadUpdateFile(path, &why);
    if (!bytes) {
        result.reason = why;
        return result;
    }
    const std::string folder = PrivateFolder();
    std::string name = common::FileNameOf(path);
    name = name.substr(name.find_last_of('/') + 1); // a host path's name
    if (name.empty() || name == "." || name == "..")
        name = "update.exe";
    const std::string copy = folder + "/" + name;
    if (folder.empty() || !WritePrivate(copy, *bytes)) {
        result.reason = common::TrailerStatus::Unreadable;
        return result;
    }
    result.copy = copy;
    // The copy is what runs, so the copy is what is checked.
    const auto copied = common::ReadUpdateFile(copy, &why);
    const common::TrailerCheck check =
        copied ? common::VerifyUpdateProgram(*copied, key) : common::TrailerCheck{why, {}};
    if (!check.Ok()) {
        result.reason = check.status;
        fs::remove_all(folder);
        result.copy.clear();
        return result;
    }
    result.run = platform::StartDetached({copy}) ? UpdateRun::Started : UpdateRun::NotStarted;
    return result;
}

} // namespace wd::console
