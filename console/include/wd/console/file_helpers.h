#pragma once
// The console's file routines: a file that makes read-only and hidden files usable and
// gives them their attributes back, test opens, folder and drive probes, and the one
// cell that keeps the last input/output error.
#include <cstdint>
#include <memory>
#include <string>

#include "wd/platform/files.h"

namespace wd::console {

// Open modes of OpenMyFile and TestOpen.
inline constexpr uint16_t OPEN_READ = 0;
inline constexpr uint16_t OPEN_WRITE = 1;
inline constexpr uint16_t OPEN_READ_WRITE = 2;
inline constexpr uint16_t OPEN_CREATE = 65535; // create, or truncate an existing file

// Results of PathKind.
inline constexpr int PATH_FILE = 0;
inline constexpr int PATH_FOLDER = 2;
inline constexpr int PATH_NONE = 3;

// The engine reported a failure that has no text of its own: the caller's text alone.
inline constexpr int32_t ENGINE_ERROR_MARK = 241;

// Last input/output error, 0 for none; a Windows error number or an engine's.
extern int32_t LastIoError;

class TMyFile {
public:
    TMyFile(std::string name, platform::FileHandle handle);
    ~TMyFile();
    TMyFile(const TMyFile&) = delete;
    TMyFile& operator=(const TMyFile&) = delete;

    // Up to Count bytes; true when all of them were read (written).
    bool ReadBlock(void* buffer, uint32_t count);
    bool WriteBlock(const void* buffer, uint32_t count);
    int64_t Size() const;
    platform::FileHandle Handle() const { return handle_; }
    bool Valid() const { return handle_ != platform::INVALID_FILE_HANDLE; }

    uint32_t BytesRead = 0;
    uint32_t BytesWritten = 0;
    uint8_t ClearedReadOnly = 0;
    uint8_t ClearedHidden = 0;
    std::string FileName;

private:
    platform::FileHandle handle_;
};

// F is open on Name when true. A read-only or hidden file that cannot be opened as it
// is loses those attributes until CloseMyFile; when it still cannot be opened, they
// are put back at once.
bool OpenMyFile(std::unique_ptr<TMyFile>& f, const std::string& name, uint16_t mode);
// Closes F and gives the file back the attributes OpenMyFile cleared.
bool CloseMyFile(std::unique_ptr<TMyFile>& f);

// Opens and closes Name to see whether it can be opened in Mode; sets LastIoError.
bool TestOpen(const std::string& name, uint16_t mode);
// TestOpen for reading fails with error 2.
bool FileMissing(const std::string& name);

// The drive type of Letter + ":\" (Windows numbering).
uint32_t DriveTypeOf(char letter);
// A drive with a root folder: neither unknown (0) nor without root (1).
bool DriveExists(char letter);

// PATH_FILE, PATH_FOLDER or PATH_NONE; Path comes back made absolute. The name is looked
// up as it is written, as the platform creates it: "*", "?" and a trailing "." are
// characters of the name, and a trailing backslash names the folder itself. Hidden and
// system folders are PATH_NONE.
int PathKind(std::string& path);
// PathKind of Path without its trailing backslash is PATH_FOLDER.
bool DirExists(const std::string& path);

// The longest folder name that a setting of the configuration record holds whole.
inline constexpr std::size_t kFolderNameLength = 254;
// An absolute Folder that is not to be checked, created, stored and handed on as it is:
// it holds "*" or "?" (characters outside the code page arrive as "?"), a ":" other
// than the drive's (in the Windows form that parts names), or more than
// kFolderNameLength characters. An error box says which, and the result is true.
bool FolderNameRefused(const std::string& folder);
// Creates Folder with every missing parent (a failure shows nothing of its own); true
// when it exists afterwards.
bool CreateFolderTree(const std::string& folder);

// A file can be created and deleted in Folder. The test file is made exclusively (never
// through a link, never over an existing file) and only that file is deleted. With Ask,
// a failure asks Retry or Ignore and repeats until it works or Ignore is pressed.
bool DirWritable(const std::string& folder, bool ask);

// The drive answers a directory listing (empty or not); the protection driver is
// suspended while it looks.
bool DriveReady(char letter);

} // namespace wd::console
