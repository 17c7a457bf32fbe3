/*
 * Opens files and tests folders and drives, leaving the system error of each test in LastIoError,
 * which is zero on success. OpenMyFile tests the open first; on failure it drops the read-only and
 * hidden attributes and tests again. The dropped bits ride on the TMyFile, and CloseMyFile sets
 * them back after the handle closes, so they return only through CloseMyFile. PathKind, DirExists
 * and CreateFolderTree judge paths by attributes. DirWritable creates a probe file, and DriveReady
 * searches a drive root.
 */
#include "wd/console/file_helpers.h"

#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/console/message_boxes.h"
#include "wd/console/service_control.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/find.h"

namespace wd::console {

namespace pf = wd::platform;

int32_t LastIoError = 0;

namespace {

constexpr uint32_t kClearable = pf::FILE_ATTRIBUTE_READONLY | pf::FILE_ATTRIBUTE_HIDDEN;
// Probe names tried in a folder when the plain one is taken.
constexpr int kProbeNames = 100;

bool HasWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

// Unknown modes open for reading; OPEN_CREATE empties an existing file or creates a new one.
pf::FileHandle OpenInMode(const std::string& name, uint16_t mode) {
    switch (mode) {
    case OPEN_WRITE:
        return pf::OpenFile(name, pf::ACCESS_WRITE, pf::OPEN_EXISTING);
    case OPEN_READ_WRITE:
        return pf::OpenFile(name, pf::ACCESS_READ_WRITE, pf::OPEN_EXISTING);
    case OPEN_CREATE:
        return pf::OpenFile(name, pf::ACCESS_READ_WRITE, pf::CREATE_ALWAYS);
    default:
        return pf::OpenFile(name, pf::ACCESS_READ, pf::OPEN_EXISTING);
    }
}

// Sets the given attribute bits again, both in one change.
void RestoreAttributes(const std::string& name, uint32_t bits) {
    if (bits == 0)
        return;
    // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is removed before the bits are ORed in. A
    // file whose attributes cannot be read is left as it is.
    const uint32_t now = pf::GetFileAttributes(name);
    if (now != pf::INVALID_FILE_ATTRIBUTES)
        pf::SetFileAttributes(name, (now & ~pf::FILE_ATTRIBUTE_NORMAL) | bits);
}

std::string ProbeName(const std::string& folder, int attempt) {
    const std::string base = common::AddBackslash(folder);
    return attempt == 0 ? base + "O&VWRT.TST" : base + "O&VWRT" + std::to_string(attempt) + ".TST";
}

} // namespace

TMyFile::TMyFile(std::string name, platform::FileHandle handle)
    : FileName(std::move(name)), handle_(handle) {}

TMyFile::~TMyFile() {
    if (Valid())
        pf::CloseFile(handle_);
}

// Reads until count bytes arrive, or until a read fails or returns nothing at end of file.
// BytesRead keeps the partial total: asking for 100 bytes with 60 left gives false with BytesRead
// 60, and count 0 gives true with no read. WriteBlock loops the same way.
bool TMyFile::ReadBlock(void* buffer, uint32_t count) {
    BytesRead = 0;
    auto* p = static_cast<char*>(buffer);
    while (BytesRead < count) {
        uint32_t done = 0;
        if (!pf::ReadFile(handle_, p + BytesRead, count - BytesRead, done) || done == 0)
            break;
        BytesRead += done;
    }
    return BytesRead == count;
}

bool TMyFile::WriteBlock(const void* buffer, uint32_t count) {
    BytesWritten = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (BytesWritten < count) {
        uint32_t done = 0;
        if (!pf::WriteFile(handle_, p + BytesWritten, count - BytesWritten, done) || done == 0)
            break;
        BytesWritten += done;
    }
    return BytesWritten == count;
}

int64_t TMyFile::Size() const {
    return pf::FileSize(handle_);
}

bool TestOpen(const std::string& name, uint16_t mode) {
    // The error is cleared first, so a failed open that sets no error reads as zero and is then
    // reported as access denied, not as success. With OPEN_CREATE the test open itself creates or
    // empties the file.
    pf::SetLastError(0);
    // Only read-write and create are tried as such; every other mode is tried for reading.
    const pf::FileHandle h =
        OpenInMode(name, mode == OPEN_READ_WRITE || mode == OPEN_CREATE ? mode : OPEN_READ);
    LastIoError = h == pf::INVALID_FILE_HANDLE ? static_cast<int32_t>(pf::GetLastError()) : 0;
    if (h != pf::INVALID_FILE_HANDLE)
        pf::CloseFile(h);
    else if (LastIoError == 0)
        LastIoError = static_cast<int32_t>(pf::ERROR_ACCESS_DENIED);
    return LastIoError == 0;
}

// Other failures, such as access denied, count the file as present.
bool FileMissing(const std::string& name) {
    return !TestOpen(name, OPEN_READ) &&
           LastIoError == static_cast<int32_t>(pf::ERROR_FILE_NOT_FOUND);
}

// f is emptied first and stays empty on any failure; write and read-write modes create a missing
// file.
bool OpenMyFile(std::unique_ptr<TMyFile>& f, const std::string& name, uint16_t mode) {
    f.reset();
    if ((mode == OPEN_WRITE || mode == OPEN_READ_WRITE) && FileMissing(name))
        mode = OPEN_CREATE;
    uint32_t cleared = 0;
    // When the test fails, the read-only and hidden bits are dropped and the test is repeated. A
    // second failure restores them and leaves its own error in LastIoError.
    if (!TestOpen(name, mode)) {
        const uint32_t attrs = pf::GetFileAttributes(name);
        if (attrs != pf::INVALID_FILE_ATTRIBUTES && (attrs & kClearable)) {
            cleared = attrs & kClearable;
            pf::SetFileAttributes(name, attrs & ~cleared & ~pf::FILE_ATTRIBUTE_NORMAL);
        }
        if (!TestOpen(name, mode)) {
            const int32_t error = LastIoError;
            RestoreAttributes(name, cleared);
            LastIoError = error;
            return false;
        }
    }
    auto file = std::make_unique<TMyFile>(name, OpenInMode(name, mode));
    file->ClearedReadOnly = (cleared & pf::FILE_ATTRIBUTE_READONLY) ? 1 : 0;
    file->ClearedHidden = (cleared & pf::FILE_ATTRIBUTE_HIDDEN) ? 1 : 0;
    if (!file->Valid()) {
        // The file changed between the test and the open.
        RestoreAttributes(name, cleared);
        return false;
    }
    f = std::move(file);
    return true;
}

// A null pointer counts as closed. The name and bits are copied out because the reset destroys the
// file and closes its handle; only then are the attributes set back.
bool CloseMyFile(std::unique_ptr<TMyFile>& f) {
    if (!f)
        return true;
    const std::string name = f->FileName;
    const uint32_t bits = (f->ClearedReadOnly ? pf::FILE_ATTRIBUTE_READONLY : 0) |
                          (f->ClearedHidden ? pf::FILE_ATTRIBUTE_HIDDEN : 0);
    f.reset();
    RestoreAttributes(name, bits);
    return true;
}

uint32_t DriveTypeOf(char letter) {
    return pf::GetDriveType(std::string(1, letter) + ":\\");
}

bool DriveExists(char letter) {
    const uint32_t type = DriveTypeOf(letter);
    return type != pf::DRIVE_UNKNOWN && type != pf::DRIVE_NO_ROOT_DIR;
}

// Rewrites path to its full form. A drive root such as "D:\" is a folder exactly when drive D
// exists. Other paths go by attributes, and hidden or system folders count as none.
int PathKind(std::string& path) {
    path = common::FullPathOf(path);
    if (path.size() == 3 && path[1] == ':')
        return DriveExists(path[0]) ? PATH_FOLDER : PATH_NONE;
    // One name looked up, never a search: a search would take the name as a pattern.
    const uint32_t attrs = pf::GetFileAttributes(path);
    if (attrs == pf::INVALID_FILE_ATTRIBUTES)
        return PATH_NONE;
    if (!(attrs & pf::FILE_ATTRIBUTE_DIRECTORY))
        return PATH_FILE;
    return attrs & (pf::FILE_ATTRIBUTE_HIDDEN | pf::FILE_ATTRIBUTE_SYSTEM) ? PATH_NONE
                                                                           : PATH_FOLDER;
}

bool DirExists(const std::string& path) {
    std::string p = common::DelBackslash(path);
    return PathKind(p) == PATH_FOLDER;
}

// Returns true after showing one error for the first rule broken: a wildcard, a colon anywhere but
// right after a drive letter (not checked for host paths), or more than kFolderNameLength
// characters. "C:\a:b" is refused; "C:\ab" is not.
bool FolderNameRefused(const std::string& folder) {
    const char* key = nullptr;
    if (HasWildcard(folder))
        key = "Wildcard in folder";
    else if (!pf::IsHostPath(folder) &&
             folder.find(':', folder.size() >= 2 && folder[1] == ':' ? 2 : 0) != std::string::npos)
        key = "Colon in folder";
    else if (folder.size() > kFolderNameLength)
        key = "Folder too long";
    if (!key)
        return false;
    ShowError(folder + " - " + common::MsgText(key), 0);
    return true;
}

bool CreateFolderTree(const std::string& folder) {
    const std::string full = common::DelBackslash(folder);
    // A host path's names may hold "\": there only "/" parts them.
    const char separator = pf::IsHostPath(full) ? '/' : '\\';
    // Every level below the root, shortest first.
    std::size_t start = full.size() >= 3 && full[1] == ':' ? 3 : pf::IsHostPath(full) ? 1 : 0;
    // For "\\srv\share\d" the levels begin after the share, so only "\\srv\share\d" is tried;
    // without a share part only the full path is tried.
    if (full.rfind("\\\\", 0) == 0) {
        const std::size_t server = full.find('\\', 2);
        const std::size_t share =
            server == std::string::npos ? std::string::npos : full.find('\\', server + 1);
        start = share == std::string::npos ? full.size() : share + 1;
    }
    // i equal to the size stands for the full path. Failed creates are ignored, and the final
    // DirExists alone decides the result.
    for (std::size_t i = start; i <= full.size(); ++i) {
        if (i < full.size() && full[i] != separator)
            continue;
        const std::string level = full.substr(0, i);
        if (!level.empty() && !DirExists(level))
            pf::CreateDirectory(level);
    }
    return DirExists(full);
}

// Creates a new probe file, moving to the next probe name only while the name is taken, then
// deletes it; the result is whether the delete worked. If all 100 names are taken the error is
// file-exists. With ask set, each failure shows the error with Retry and Ignore, and Retry runs
// the whole probe again.
bool DirWritable(const std::string& folder, bool ask) {
    for (;;) {
        std::string name;
        pf::FileHandle h = pf::INVALID_FILE_HANDLE;
        for (int attempt = 0; attempt < kProbeNames; ++attempt) {
            name = ProbeName(folder, attempt);
            h = pf::OpenFile(name, pf::ACCESS_WRITE, pf::CREATE_NEW);
            if (h != pf::INVALID_FILE_HANDLE || pf::GetLastError() != pf::ERROR_FILE_EXISTS)
                break;
        }
        if (h != pf::INVALID_FILE_HANDLE) {
            LastIoError = 0;
            pf::CloseFile(h);
            return pf::DeleteFile(name);
        }
        LastIoError = static_cast<int32_t>(pf::GetLastError());
        if (!ask)
            return false;
        const uint16_t answer = ReportIoError(common::FilePathOf(name), mbRetry | mbIgnore);
        // An error whose low byte is 0 shows no box; asking again would never end.
        if (answer == mbIgnore || LastIoError == 0)
            return false;
    }
}

// Lists the drive root with the driver suspended around the search. An empty root, which answers
// not found or no more files, counts as ready; any other error does not.
bool DriveReady(char letter) {
    DriverSuspend();
    pf::SearchRec rec;
    LastIoError = static_cast<int32_t>(pf::FindFirst(
        std::string(1, letter) + ":\\*.*",
        pf::FILE_ATTRIBUTE_READONLY | pf::FILE_ATTRIBUTE_HIDDEN | pf::FILE_ATTRIBUTE_SYSTEM |
            pf::FILE_ATTRIBUTE_DIRECTORY | pf::FILE_ATTRIBUTE_ARCHIVE,
        rec));
    pf::FindClose(rec);
    DriverResume();
    return LastIoError == 0 || LastIoError == static_cast<int32_t>(pf::ERROR_FILE_NOT_FOUND) ||
           LastIoError == static_cast<int32_t>(pf::ERROR_NO_MORE_FILES);
}

} // namespace wd::console
