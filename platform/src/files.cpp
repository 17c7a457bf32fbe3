// Open files: a table of handles over host descriptors.
#include "wd/platform/files.h"

#include "attributes.h"
#include "last_error.h"
#include "paths.h"
#include "wd/platform/errors.h"
#include "wd/platform/whole_file.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace wd::platform {
namespace {

using detail::FalseWithLastError;
using detail::TrueWithLastErrorCleared;

// The access asked for at open is kept so that reads and writes are refused without asking the
// host; name is the path as the caller gave it, returned by HandleFileName.
struct OpenRecord {
    int fd = -1;
    uint32_t access = 0;
    std::string name;
};

// Handles start at 1 and wrap from INT32_MAX back to 1, so 0 and negative numbers are never handed
// out.
struct HandleTable {
    std::mutex lock;
    std::map<FileHandle, OpenRecord> open;
    FileHandle next = 1;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

FileHandle Register(OpenRecord record) {
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> guard(t.lock);
    // After a wrap, numbers still open are skipped: with next at INT32_MAX and 1 in use, the new
    // handle is 2.
    while (t.open.count(t.next))
        t.next = t.next == INT32_MAX ? 1 : t.next + 1;
    FileHandle h = t.next;
    t.next = t.next == INT32_MAX ? 1 : t.next + 1;
    t.open.emplace(h, std::move(record));
    return h;
}

// The record of a handle; sets 6 and gives nothing for a bad one.
std::optional<OpenRecord> Lookup(FileHandle file) {
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.open.find(file);
    if (it == t.open.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    // A copy of the record is returned, so callers use it after the lock is released.
    return it->second;
}

// Why an existing file may not be opened as asked, before the host is asked.
uint32_t RefusalFor(const std::string& host, const struct stat& st, FileAccess access,
                    FileCreation creation) {
    // Checks run in this order, so CREATE_NEW on an existing read-only file gives
    // ERROR_FILE_EXISTS, not ERROR_ACCESS_DENIED.
    if (S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    if (creation == CREATE_NEW)
        return ERROR_FILE_EXISTS;
    // CREATE_ALWAYS and TRUNCATE_EXISTING empty the file, so they count as writing even with
    // read-only access.
    bool writes =
        (access & ACCESS_WRITE) || creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
    if (writes && detail::IsReadOnly(st))
        return ERROR_ACCESS_DENIED;
    // Windows refuses to re-create a hidden or system file as a plain one.
    uint32_t attrs = detail::AttributesOf(host, st);
    if (creation == CREATE_ALWAYS && (attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

int OpenFlags(FileAccess access, FileCreation creation) {
    int flags = O_CLOEXEC;
    // Any access other than plain read or plain write is opened O_RDWR; OPEN_EXISTING falls to the
    // default and adds no create or truncate flag.
    flags |= access == ACCESS_READ ? O_RDONLY : access == ACCESS_WRITE ? O_WRONLY : O_RDWR;
    switch (creation) {
    case CREATE_NEW:
        return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS:
        return flags | O_CREAT | O_TRUNC;
    case OPEN_ALWAYS:
        return flags | O_CREAT;
    case TRUNCATE_EXISTING:
        return flags | O_TRUNC;
    default:
        return flags;
    }
}

} // namespace

FileHandle OpenFile(const std::string& path, FileAccess access, FileCreation creation) {
    // Enum values outside their ranges are refused before any host call, as is TRUNCATE_EXISTING
    // without write access, all with ERROR_INVALID_PARAMETER.
    bool validAccess = access >= ACCESS_READ && access <= ACCESS_READ_WRITE;
    bool validCreation = creation >= CREATE_NEW && creation <= TRUNCATE_EXISTING;
    if (!validAccess || !validCreation ||
        (creation == TRUNCATE_EXISTING && !(access & ACCESS_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_HANDLE;
    }
    detail::Resolved r = detail::Resolve(path);
    if (r.error) {
        SetLastError(r.error);
        return INVALID_FILE_HANDLE;
    }
    struct stat st;
    // An existing file is checked by RefusalFor before opening; a missing one fails with the host
    // error only when it must already exist, otherwise open is left to create it.
    if (stat(r.host.c_str(), &st) == 0) {
        if (uint32_t refusal = RefusalFor(r.host, st, access, creation)) {
            SetLastError(refusal);
            return INVALID_FILE_HANDLE;
        }
    } else if (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING) {
        SetLastError(detail::HostCallError(r.host));
        return INVALID_FILE_HANDLE;
    }
    // Only a regular file is opened, without waiting for a FIFO's other end.
    int fd = OpenRegularFile(r.host, OpenFlags(access, creation), 0666);
    if (fd < 0) {
        SetLastError(detail::HostCallError(r.host));
        return INVALID_FILE_HANDLE;
    }
    // The error is cleared before Register, which does not touch it, so a new handle always comes
    // with ERROR_SUCCESS.
    SetLastError(ERROR_SUCCESS);
    return Register(OpenRecord{fd, access, path});
}

// The record leaves the table under the lock and the descriptor is closed after it, so the handle
// is gone even when close fails.
bool CloseFile(FileHandle file) {
    HandleTable& t = Handles();
    int fd;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.open.find(file);
        if (it == t.open.end())
            return FalseWithLastError(ERROR_INVALID_HANDLE);
        fd = it->second.fd;
        t.open.erase(it);
    }
    return close(fd) == 0 ? TrueWithLastErrorCleared()
                          : FalseWithLastError(WinErrorFromErrno(errno));
}

// Reads until count bytes or end of file: asking 100 with 40 left gives done 40 and true, and at
// the end gives done 0 and true; on an error done keeps the bytes already read.
bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    auto rec = Lookup(file);
    if (!rec)
        return false;
    if (!(rec->access & ACCESS_READ))
        return FalseWithLastError(ERROR_ACCESS_DENIED);
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = read(rec->fd, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FalseWithLastError(WinErrorFromErrno(errno));
        if (n == 0)
            break;
        done += uint32_t(n);
    }
    return TrueWithLastErrorCleared();
}

// A write of 0 bytes is taken as a full disk; on failure done holds the bytes already written.
bool WriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    auto rec = Lookup(file);
    if (!rec)
        return false;
    if (!(rec->access & ACCESS_WRITE))
        return FalseWithLastError(ERROR_ACCESS_DENIED);
    const auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = write(rec->fd, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FalseWithLastError(n < 0 ? WinErrorFromErrno(errno) : ERROR_DISK_FULL);
        done += uint32_t(n);
    }
    return TrueWithLastErrorCleared();
}

int64_t SeekFile(FileHandle file, int64_t offset, SeekOrigin origin) {
    auto rec = Lookup(file);
    if (!rec)
        return -1;
    // The handle is looked up first, so a bad handle gives ERROR_INVALID_HANDLE even with a bad
    // origin.
    int whence = origin == FILE_BEGIN ? SEEK_SET : origin == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    if (origin > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    off_t pos = lseek(rec->fd, off_t(offset), whence);
    if (pos < 0) {
        // lseek reports a position before the start as EINVAL, which becomes ERROR_NEGATIVE_SEEK.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : WinErrorFromErrno(errno));
        return -1;
    }
    SetLastError(ERROR_SUCCESS);
    return pos;
}

int64_t FileSize(FileHandle file) {
    auto rec = Lookup(file);
    struct stat st;
    if (!rec)
        return -1;
    if (fstat(rec->fd, &st) != 0) {
        SetLastError(WinErrorFromErrno(errno));
        return -1;
    }
    SetLastError(ERROR_SUCCESS);
    // The size comes from fstat, so it does not depend on or move the file position.
    return st.st_size;
}

bool SetEndOfFile(FileHandle file) {
    auto rec = Lookup(file);
    if (!rec)
        return false;
    if (!(rec->access & ACCESS_WRITE))
        return FalseWithLastError(ERROR_ACCESS_DENIED);
    // The file is cut at the current position; ftruncate with a position past the end lengthens it
    // with zero bytes.
    off_t pos = lseek(rec->fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(rec->fd, pos) != 0)
        return FalseWithLastError(WinErrorFromErrno(errno));
    return TrueWithLastErrorCleared();
}

bool FlushFile(FileHandle file) {
    auto rec = Lookup(file);
    if (!rec)
        return false;
    // EINVAL from fsync, which means the descriptor cannot be synced, counts as success.
    if (fsync(rec->fd) != 0 && errno != EINVAL)
        return FalseWithLastError(WinErrorFromErrno(errno));
    return TrueWithLastErrorCleared();
}

std::string HandleFileName(FileHandle file) {
    auto rec = Lookup(file);
    // A bad handle gives an empty name, with ERROR_INVALID_HANDLE left by Lookup.
    if (!rec)
        return {};
    SetLastError(ERROR_SUCCESS);
    return rec->name;
}

namespace {
constexpr int64_t kEpochDifference = 11644473600; // seconds from 1601-01-01 to 1970-01-01
constexpr uint64_t kTicksPerSecond = 10000000;    // FILETIME steps of 100 ns
} // namespace

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    // The Unix epoch gives 11644473600 * 10000000 = 116444736000000000 ticks; nanoseconds below
    // 100 are dropped.
    return uint64_t(seconds + kEpochDifference) * kTicksPerSecond + uint64_t(nanoseconds / 100);
}

// The inverse: 116444736000000000 gives 0 seconds and 0 nanoseconds; the remainder ticks become
// nanoseconds times 100.
UnixTime UnixFromFileTime(uint64_t fileTime) {
    return {int64_t(fileTime / kTicksPerSecond) - kEpochDifference,
            int64_t(fileTime % kTicksPerSecond) * 100};
}

bool GetFileTimes(FileHandle file, FileTimes& times) {
    auto rec = Lookup(file);
    struct stat st;
    if (!rec)
        return false;
    if (fstat(rec->fd, &st) != 0)
        return FalseWithLastError(WinErrorFromErrno(errno));
    // The host status-change time stands in as the creation time.
    times.creation = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    times.lastAccess = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    times.lastWrite = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return TrueWithLastErrorCleared();
}

bool SetFileTimes(FileHandle file, const FileTimes& times) {
    auto rec = Lookup(file);
    if (!rec)
        return false;
    struct timespec ts[2];
    auto host = [](uint64_t t) {
        const UnixTime u = UnixFromFileTime(t);
        // A zero FileTime maps to UTIME_OMIT, leaving that time as it is, so a caller can set only
        // one of the two.
        return t ? timespec{time_t(u.seconds), long(u.nanoseconds)} : timespec{0, UTIME_OMIT};
    };
    // Only the access and write times go to the host; times.creation is not applied.
    ts[0] = host(times.lastAccess);
    ts[1] = host(times.lastWrite);
    if (futimens(rec->fd, ts) != 0)
        return FalseWithLastError(WinErrorFromErrno(errno));
    return TrueWithLastErrorCleared();
}

} // namespace wd::platform
