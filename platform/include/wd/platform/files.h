#pragma once
// Files by Windows-form or host path (drives.h), with Windows error numbers and
// attributes. Read-only is the host's owner-write bit, checked by this layer itself
// so that it also holds for root; hidden, system and archive live in the extended
// attribute "user.wd.attributes" (absent: archive for files, nothing for folders). A
// name beginning with "." is hidden besides, as on the host.
#include <cstdint>
#include <string>

namespace wd::platform {

// A handle is a small positive number; -1 is none, as the engine's records expect.
using FileHandle = int32_t;
inline constexpr FileHandle INVALID_FILE_HANDLE = -1;

enum FileAccess : uint32_t {
    ACCESS_READ = 1,
    ACCESS_WRITE = 2,
    ACCESS_READ_WRITE = 3,
};

// Windows creation dispositions.
enum FileCreation : uint32_t {
    CREATE_NEW = 1,        // fails with 80 when the file exists
    CREATE_ALWAYS = 2,     // creates or truncates
    OPEN_EXISTING = 3,     // fails with 2 (3 when the folder is missing)
    OPEN_ALWAYS = 4,       // opens or creates, never truncates
    TRUNCATE_EXISTING = 5, // opens and truncates an existing file
};

enum SeekOrigin : uint32_t {
    FILE_BEGIN = 0,
    FILE_CURRENT = 1,
    FILE_END = 2,
};

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Opening for writing (or CREATE_ALWAYS / TRUNCATE_EXISTING) a read-only file fails
// with 5; so does opening a folder. Returns INVALID_FILE_HANDLE on failure.
FileHandle OpenFile(const std::string& path, FileAccess access, FileCreation creation);
bool CloseFile(FileHandle file);

// Reads up to count bytes; done is what was read (0 at the end of the file).
bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t& done);
bool WriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t& done);

// The new position, or -1 (error 131 for a position before the start).
int64_t SeekFile(FileHandle file, int64_t offset, SeekOrigin origin);
int64_t FileSize(FileHandle file);  // -1 on failure
bool SetEndOfFile(FileHandle file); // cuts or extends the file at the current position
bool FlushFile(FileHandle file);

// The path the file was opened with, as the caller gave it; empty for a bad handle.
std::string HandleFileName(FileHandle file);

// Times as Windows FILETIME values: 100-ns steps since 1601-01-01 UTC. Creation is
// the host's change time and is not set; 0 in SetFileTimes leaves a time unchanged.
struct FileTimes {
    uint64_t creation = 0;
    uint64_t lastAccess = 0;
    uint64_t lastWrite = 0;
};
bool GetFileTimes(FileHandle file, FileTimes& times);
bool SetFileTimes(FileHandle file, const FileTimes& times);
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
// The other way: seconds since 1970 (negative before) and the nanoseconds within.
struct UnixTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};
UnixTime UnixFromFileTime(uint64_t fileTime);

// INVALID_FILE_ATTRIBUTES on failure (2, 3, 21 ...). A file without any other
// attribute reports FILE_ATTRIBUTE_NORMAL.
uint32_t GetFileAttributes(const std::string& path);
// Sets read-only, hidden, system and archive; other bits are ignored.
bool SetFileAttributes(const std::string& path, uint32_t attributes);

// Fails with 5 for a read-only file or a folder.
bool DeleteFile(const std::string& path);

inline constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 1;
// Renames or moves a file or folder, also across host file systems (files only).
// An existing target fails with 183 unless MOVEFILE_REPLACE_EXISTING is given and
// the target is a file that is not read-only.
bool MoveFile(const std::string& from, const std::string& to, uint32_t flags = 0);

// Copies a file with its times and attributes; an existing target fails with 80 when
// failIfExists, else with 5 when it is read-only.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists);

// One folder level: 183 when it exists, 3 when its parent is missing.
bool CreateDirectory(const std::string& path);
// An empty folder that is not read-only: 145 when it is not empty.
bool RemoveDirectory(const std::string& path);

} // namespace wd::platform
