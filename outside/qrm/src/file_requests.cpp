#include "file_requests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host_files.h"

namespace wd::outside::qrm {
namespace {

using wd::engine::REQ_CREATE;
using wd::engine::REQ_OPEN;
using wd::engine::REQ_OPEN_RW;
using wd::engine::REQ_SEEK_CUR;
using wd::engine::REQ_SEEK_END;

// Windows counts file times in 100 ns steps from 1601-01-01.
constexpr int64_t kFileTimeOf1970 = 116444736000000000LL;

uint64_t FileTimeOf(const timespec& t) {
    return static_cast<uint64_t>(kFileTimeOf1970 + t.tv_sec * 10000000LL + t.tv_nsec / 100);
}

timespec TimespecOf(uint64_t fileTime) {
    int64_t ticks = static_cast<int64_t>(fileTime) - kFileTimeOf1970;
    int64_t sec = ticks / 10000000LL;
    int64_t rest = ticks % 10000000LL;
    if (rest < 0) {
        rest += 10000000LL;
        --sec;
    }
    return timespec{static_cast<time_t>(sec), static_cast<long>(rest * 100)};
}

// A missing name is error 2 when its folder exists and 3 when the folder is missing.
int32_t MissingError(const std::string& hostPath) {
    auto slash = hostPath.find_last_of('/');
    std::string folder = slash == 0 ? "/" : hostPath.substr(0, slash);
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return err::kFileNotFound;
    return err::kPathNotFound;
}

OpenFile* FindFile(EngineState& state, intptr_t handle) {
    if (handle != static_cast<int32_t>(handle))
        return nullptr;
    return state.handles.Find(static_cast<int32_t>(handle));
}

// Positions and offsets travel as 32-bit values, sign-extended or not.
int64_t Offset32(intptr_t value) {
    return static_cast<int32_t>(value);
}

// The file's size now. The stat the open made answers the request that comes straight
// after it: the scan asks for the size at once, and that saves it a system call.
int64_t CurrentSize(const EngineState& state, OpenFile& file) {
    if (file.openedAt + 1 == state.requests) {
        file.lastSize = file.openSize;
        return file.openSize;
    }
    struct stat st;
    if (fstat(file.fd, &st) != 0)
        return -1;
    file.lastSize = st.st_size;
    return st.st_size;
}

} // namespace

void SettleReadAhead(EngineState& state) {
    for (int32_t handle : state.handles.All()) {
        OpenFile& file = *state.handles.Find(handle);
        file.ahead.length = 0;
        file.lastSize = -1;
    }
}

// Request 1 opens for reading. Request 2 opens for reading and writing and creates the
// file when it is missing; P2 0 empties it, P2 1 keeps what it holds. Request 4 opens
// an existing file for reading and writing and keeps it. Opens for writing never follow
// a symbolic link and refuse a path that no longer names the file this engine last
// closed under it, so that a file swapped between a scan and its repair is not written.
// Request 4 is the repair's reopen of the file it scanned: it opens only the very file
// (device and inode) that this engine closed under that path, never one it never read.
int32_t OpenFileRequest(EngineState& state, EngineRequest& request) {
    const char* name = reinterpret_cast<const char*>(request.P1);
    request.P1 = -1;
    std::string hostPath;
    if (int32_t error = ResolveHostPath(name, &hostPath))
        return error;
    bool write = request.Code != REQ_OPEN;
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK; // a FIFO must not block the open
    flags |= write ? (O_RDWR | O_NOFOLLOW) : O_RDONLY;
    int fd = open(hostPath.c_str(), flags, 0666);
    // A file that request 2 makes anew has no earlier identity to keep.
    bool created = false;
    if (fd < 0 && errno == ENOENT && request.Code == REQ_CREATE) {
        fd = open(hostPath.c_str(), flags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST)
            return err::kAccessDenied; // it appeared between the two opens
    }
    if (fd < 0) {
        int e = errno;
        if (e == ENOENT)
            return MissingError(hostPath);
        if (e == ELOOP && write)
            return err::kAccessDenied;
        return ErrorFromErrno(e);
    }
    auto refuse = [fd](int32_t error) {
        close(fd);
        return error;
    };
    struct stat st;
    if (fstat(fd, &st) != 0)
        return refuse(ErrorFromErrno(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(err::kAccessDenied);
    if (st.st_size > kMaxFileSize)
        return refuse(err::kFileTooLarge);
    if (write) {
        const bool known = request.Code == REQ_OPEN_RW
                               ? state.closed.Closed(hostPath, st.st_dev, st.st_ino)
                               : state.closed.Matches(hostPath, st.st_dev, st.st_ino);
        if (!created && !known)
            return refuse(err::kAccessDenied);
        uint32_t attributes = 0;
        // Tests run as root, which POSIX lets write anything: read-only is ours to keep.
        if (GetAttributes(hostPath, &attributes) == 0 && (attributes & kAttrReadOnly))
            return refuse(err::kAccessDenied);
    }
    // O_NONBLOCK stays on: reads and writes of a regular file do not heed it.
    if (request.Code == REQ_CREATE && request.P2 == 0) {
        if (ftruncate(fd, 0) != 0)
            return refuse(ErrorFromErrno(errno));
        st.st_size = 0;
    }
    OpenFile file;
    file.fd = fd;
    file.name = name;
    file.hostPath = hostPath;
    file.writable = write;
    file.dev = st.st_dev;
    file.ino = st.st_ino;
    file.openSize = file.lastSize = st.st_size;
    file.openedAt = state.requests;
    int32_t handle = state.handles.Add(std::move(file));
    if (handle == 0)
        return refuse(err::kTooManyOpenFiles);
    request.P1 = handle;
    return 0;
}

int32_t ReadFileRequest(EngineState& state, EngineRequest& request, int32_t shortCount) {
    OpenFile* file = FindFile(state, request.P1);
    int64_t count = request.P3;
    request.P3 = 0;
    if (file == nullptr)
        return err::kInvalidHandle;
    if (count < 0 || count > kMaxFileSize)
        return err::kInvalidParameter;
    if (count > 0 && request.P2 == 0)
        return err::kNoAccess;
    if (shortCount >= 0 && shortCount < count)
        count = shortCount;
    auto* buffer = reinterpret_cast<char*>(request.P2);
    ReadAhead& ahead = file->ahead;
    int64_t done = 0;
    if (ahead.length > 0) {
        done = std::min(count, ahead.start + ahead.length - file->position);
        std::memcpy(buffer, ahead.bytes.data() + (file->position - ahead.start),
                    static_cast<size_t>(done));
        file->position += done;
        if (file->position == ahead.start + ahead.length)
            ahead.length = 0; // all taken
    }
    if (done == count) {
        request.P3 = static_cast<intptr_t>(done);
        return 0;
    }
    int64_t wanted = count - done;
    if (wanted < static_cast<int64_t>(kReadAheadSize / 2)) {
        const int64_t at = file->position;
        int64_t size = file->lastSize;
        if (size < 0) {
            struct stat st;
            if (fstat(file->fd, &st) != 0)
                return ErrorFromErrno(errno);
            size = file->lastSize = st.st_size;
        }
        ahead.bytes.resize(kReadAheadSize);
        int64_t got = 0;
        while (got < static_cast<int64_t>(kReadAheadSize)) {
            ssize_t n = pread(file->fd, ahead.bytes.data() + got, kReadAheadSize - got,
                              static_cast<off_t>(at + got));
            if (n < 0 && errno == EINTR)
                continue;
            // A failure behind the bytes asked for is one a direct read would not meet.
            if (n < 0 && got < wanted)
                return ErrorFromErrno(errno);
            if (n <= 0)
                break;
            got += n;
            // At the end the last stat gave: no further read just to learn of the end.
            if (got >= wanted && at + got >= size)
                break;
        }
        int64_t n = std::min(wanted, got);
        std::memcpy(buffer + done, ahead.bytes.data(), static_cast<size_t>(n));
        done += n;
        file->position += n;
        if (got > n)
            ahead = ReadAhead{std::move(ahead.bytes), at, got, size};
        request.P3 = static_cast<intptr_t>(done);
        return 0;
    }
    while (done < count) {
        ssize_t n = pread(file->fd, buffer + done, static_cast<size_t>(count - done),
                          static_cast<off_t>(file->position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ErrorFromErrno(errno);
        if (n == 0)
            break;
        done += n;
        file->position += n;
    }
    request.P3 = static_cast<intptr_t>(done);
    return 0;
}

// A write of 0 bytes cuts the file at the current position.
int32_t WriteFileRequest(EngineState& state, EngineRequest& request) {
    OpenFile* file = FindFile(state, request.P1);
    int64_t count = request.P3;
    request.P3 = 0;
    if (file == nullptr)
        return err::kInvalidHandle;
    if (!file->writable)
        return err::kAccessDenied;
    if (count < 0)
        return err::kInvalidParameter;
    const int64_t position = file->position;
    if (count == 0)
        return ftruncate(file->fd, position) == 0 ? 0 : ErrorFromErrno(errno);
    if (request.P2 == 0)
        return err::kNoAccess;
    if (position + count > kMaxFileSize)
        return err::kFileTooLarge;
    const auto* buffer = reinterpret_cast<const char*>(request.P2);
    int64_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(file->fd, buffer + done, static_cast<size_t>(count - done),
                           static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            file->position += done;
            request.P3 = static_cast<intptr_t>(done);
            return n < 0 ? ErrorFromErrno(errno) : err::kGeneralFailure;
        }
        done += n;
    }
    file->position += done;
    request.P3 = static_cast<intptr_t>(done);
    return 0;
}

int32_t SeekFileRequest(EngineState& state, EngineRequest& request) {
    OpenFile* file = FindFile(state, request.P1);
    int64_t offset = Offset32(request.P2);
    request.P2 = -1;
    if (file == nullptr)
        return err::kInvalidHandle;
    ReadAhead& ahead = file->ahead;
    int64_t base = 0;
    if (request.Code == REQ_SEEK_CUR) {
        base = file->position;
    } else if (request.Code == REQ_SEEK_END) {
        base = CurrentSize(state, *file);
        if (base >= 0 && base != ahead.fileSize)
            ahead.length = 0; // the file changed under the bytes read ahead
    }
    if (base < 0)
        return ErrorFromErrno(errno);
    int64_t target = base + offset;
    if (target < 0)
        return err::kNegativeSeek;
    if (target > kMaxFileSize)
        return err::kFileTooLarge;
    if (target < ahead.start || target >= ahead.start + ahead.length)
        ahead.length = 0;
    file->position = target;
    request.P2 = static_cast<intptr_t>(target);
    return 0;
}

int32_t FileSizeRequest(EngineState& state, EngineRequest& request) {
    OpenFile* file = FindFile(state, request.P1);
    request.P2 = -1;
    if (file == nullptr)
        return err::kInvalidHandle;
    const int64_t size = CurrentSize(state, *file);
    if (size < 0)
        return ErrorFromErrno(errno);
    if (size != file->ahead.fileSize)
        file->ahead.length = 0; // the file changed under the bytes read ahead
    if (size > kMaxFileSize)
        return err::kFileTooLarge;
    request.P2 = static_cast<intptr_t>(size);
    return 0;
}

// The three 8-byte areas: last-write time and last-access time as Windows file times,
// then the Windows attributes in the low 32 bits.
int32_t GetFileTimeRequest(EngineState& state, EngineRequest& request) {
    OpenFile* file = FindFile(state, request.P1);
    if (file == nullptr)
        return err::kInvalidHandle;
    if (request.P2 == 0 || request.P3 == 0 || request.P4 == 0)
        return err::kNoAccess;
    struct stat st;
    if (fstat(file->fd, &st) != 0)
        return ErrorFromErrno(errno);
    uint64_t attributes = 0;
    uint32_t a = 0;
    if (GetAttributes(file->hostPath, &a) == 0)
        attributes = a;
    uint64_t written = FileTimeOf(st.st_mtim);
    uint64_t accessed = FileTimeOf(st.st_atim);
    std::memcpy(reinterpret_cast<void*>(request.P2), &written, 8);
    std::memcpy(reinterpret_cast<void*>(request.P3), &accessed, 8);
    std::memcpy(reinterpret_cast<void*>(request.P4), &attributes, 8);
    return 0;
}

int32_t SetFileTimeRequest(EngineState& state, EngineRequest& request) {
    OpenFile* file = FindFile(state, request.P1);
    if (file == nullptr)
        return err::kInvalidHandle;
    if (request.P2 == 0 || request.P3 == 0 || request.P4 == 0)
        return err::kNoAccess;
    uint64_t written, accessed, attributes;
    std::memcpy(&written, reinterpret_cast<const void*>(request.P2), 8);
    std::memcpy(&accessed, reinterpret_cast<const void*>(request.P3), 8);
    std::memcpy(&attributes, reinterpret_cast<const void*>(request.P4), 8);
    const timespec times[2] = {TimespecOf(accessed), TimespecOf(written)};
    if (futimens(file->fd, times) != 0)
        return ErrorFromErrno(errno);
    uint32_t now = 0;
    uint32_t saved = static_cast<uint32_t>(attributes);
    if (saved != 0 && GetAttributes(file->hostPath, &now) == 0 && now != saved)
        return SetAttributes(file->hostPath, saved);
    return 0;
}

int32_t HandleNameRequest(EngineState& state, EngineRequest& request) {
    OpenFile* file = FindFile(state, request.P1);
    if (file == nullptr)
        return err::kInvalidHandle;
    if (request.P2 == 0)
        return err::kNoAccess;
    // A name cut short would name another file, which a repair could then write.
    if (file->name.size() >= kHandleNameSize)
        return err::kFilenameTooLong;
    auto* buffer = reinterpret_cast<char*>(request.P2);
    std::memcpy(buffer, file->name.data(), file->name.size());
    buffer[file->name.size()] = '\0';
    return 0;
}

int32_t SetAttributesRequest(EngineState&, EngineRequest& request) {
    std::string hostPath;
    if (int32_t error = ResolveHostPath(reinterpret_cast<const char*>(request.P1), &hostPath))
        return error;
    struct stat st;
    if (lstat(hostPath.c_str(), &st) != 0)
        return errno == ENOENT ? MissingError(hostPath) : ErrorFromErrno(errno);
    if (S_ISLNK(st.st_mode))
        return err::kAccessDenied;
    return SetAttributes(hostPath, static_cast<uint32_t>(request.P2));
}

int32_t CloseFileRequest(EngineState& state, EngineRequest& request) {
    if (request.P1 != static_cast<int32_t>(request.P1))
        return err::kInvalidHandle;
    OpenFile file;
    if (!state.handles.Remove(static_cast<int32_t>(request.P1), &file))
        return err::kInvalidHandle;
    state.closed.Remember(file.hostPath, file.dev, file.ino);
    return close(file.fd) == 0 ? 0 : ErrorFromErrno(errno);
}

} // namespace wd::outside::qrm
