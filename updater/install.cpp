#include "wd/updater/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <vector>

#include "wd/common/strings.h"
#include "wd/common/update_mark.h"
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

std::string ParentOf(const std::string& host) {
    const size_t slash = host.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : host.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

std::vector<std::string> NamesOf(const std::string& path) {
    std::vector<std::string> names;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at)
            names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

bool OwnedByUs(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == geteuid();
}

bool OthersWrite(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// As the kernel's own bound on a chain of links.
constexpr int kMaxLinks = 40;

// The program is runnable by all and written by its owner alone, whatever the umask or
// the mode of what it replaces.
constexpr mode_t kProgramMode = 0755;

// Writes the verified bytes beside the target and renames them over it: a file keeps its
// owner and group, a link gives way. Never in place: a half-written program is worse
// than the old one. 0 or a Windows error number.
uint32_t WriteProgramOver(const std::string& host, const std::vector<uint8_t>& bytes) {
    return pf::WriteWholeFile(
        host, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        {.inPlace = pf::InPlaceFallback::Refused,
         .fixedMode = kProgramMode,
         .link = pf::LinkAtPath::Replaced});
}

InstallResult Refuse(const std::string& download, bool deleteIt, TrailerStatus reason) {
    if (deleteIt)
        pf::DeleteFile(download);
    return {InstallOutcome::Refused, reason, 0, {}};
}

} // namespace

std::string FolderOthersMayWrite(const std::string& folder) {
    const std::string host = pf::ResolvePath(folder);
    if (host.empty())
        return {};
    // The names are looked up one at a time from "/", as the system does, so that every
    // folder a name is looked up in and every link on the way is seen, not only the
    // folders the path ends up in.
    std::deque<std::string> names;
    for (std::string& name : NamesOf(host))
        names.push_back(std::move(name));
    std::string at = "/";
    struct stat here {};
    for (int links = 0; !names.empty();) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            at = ParentOf(at);
            continue;
        }
        // Who may write a folder may change what its names stand for; in a sticky one
        // only for the names they own.
        if (stat(at.c_str(), &here) != 0 || !S_ISDIR(here.st_mode) || !OwnedByUs(here) ||
            (OthersWrite(here) && !(here.st_mode & S_ISVTX)))
            return at;
        const std::string next = Join(at, name);
        struct stat st {};
        if (lstat(next.c_str(), &st) != 0)
            break; // what does not exist yet is made in the nearest folder that does
        if (!S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        // A link that someone else may remove and put back pointing elsewhere.
        if ((OthersWrite(here) && !OwnedByUs(st)) || ++links > kMaxLinks)
            return next;
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(next.c_str(), buf.data(), buf.size());
        if (n <= 0 || size_t(n) >= buf.size())
            return next;
        const std::string target(buf.data(), size_t(n));
        const std::vector<std::string> more = NamesOf(target);
        names.insert(names.begin(), more.begin(), more.end());
        if (target[0] == '/')
            at = "/";
    }
    // The folder itself, or the nearest above it that exists: its owner alone writes it.
    if (stat(at.c_str(), &here) != 0 || !S_ISDIR(here.st_mode) || !OwnedByUs(here) ||
        OthersWrite(here))
        return at;
    return {};
}

bool NamesTheTarget(const std::string& download, const std::string& target) {
    if (common::SameTextAscii(pf::FullPathName(download), pf::FullPathName(target)))
        return true;
    const std::string a = pf::ResolvePath(download), b = pf::ResolvePath(target);
    return (!a.empty() && a == b) || SameFile(download, target);
}

InstallResult InstallDownload(const std::string& download, const std::string& target,
                              const std::string& markFolder, const common::UpdateKey& key) {
    const bool same = SameFile(download, target);
    const std::string host = pf::ResolvePath(target);
    const uint32_t unresolved = host.empty() ? pf::GetLastError() : 0;
    for (const std::string& folder : {host.empty() ? host : ParentOf(host), markFolder}) {
        std::string unsafe = FolderOthersMayWrite(folder);
        if (!unsafe.empty()) {
            if (!same)
                pf::DeleteFile(download);
            return {InstallOutcome::UnsafeFolder, TrailerStatus::Valid, 0, std::move(unsafe)};
        }
    }
    TrailerStatus why = TrailerStatus::Unreadable;
    const auto bytes = common::ReadUpdateFile(download, &why);
    if (!bytes)
        return Refuse(download, !same, why);
    // The checks, the replacement and the raise of the mark hold together: another
    // install between them could leave an older build at the target below a newer mark.
    const common::UpdateMarkLock lock(markFolder);
    if (lock.Busy()) {
        if (!same)
            pf::DeleteFile(download);
        return {InstallOutcome::FolderLocked, TrailerStatus::Valid, lock.Error(), {}};
    }
    common::TrailerCheck check = same ? common::VerifyUpdateProgram(*bytes, key)
                                      : common::CheckUpdateFor(*bytes, target, key);
    check = common::CheckAgainstMark(check, markFolder, target);
    if (!check.Ok())
        return Refuse(download, !same, check.status);
    if (lock.Error() != 0)
        return {InstallOutcome::CopyFailed, TrailerStatus::Valid, lock.Error(), {}};
    // The mark is raised only for what is installed. Until it is, the target's own
    // trailer keeps older builds out (CheckUpdateFor, and the console's check).
    const auto raise = [&] {
        return common::RaiseUpdateMark(lock, target, check.trailer.buildTime);
    };
    if (same)
        return {InstallOutcome::SameFile, TrailerStatus::Valid, 0, {}, raise()};

    if (host.empty())
        return {InstallOutcome::CopyFailed, TrailerStatus::Valid, unresolved, {}};
    // A read-only target stays, as a copy over it would fail; a link has no such bit.
    struct stat st {};
    const uint32_t attributes = pf::GetFileAttributes(target);
    if (lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        attributes != pf::INVALID_FILE_ATTRIBUTES && (attributes & pf::FILE_ATTRIBUTE_READONLY))
        return {InstallOutcome::CopyFailed, TrailerStatus::Valid, pf::ERROR_ACCESS_DENIED, {}};
    const uint32_t error = WriteProgramOver(host, *bytes);
    if (error != 0)
        return {InstallOutcome::CopyFailed, TrailerStatus::Valid, error, {}};
    pf::DeleteFile(download);
    return {InstallOutcome::Installed, TrailerStatus::Valid, 0, {}, raise()};
}

} // namespace wd::updater
