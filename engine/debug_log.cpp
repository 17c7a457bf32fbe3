/*
 * Keeps one process-wide LogState that ConfigureDebugLog fills from registry values and that every
 * DebugPrint reads; the first DebugPrint configures it if nothing has done so yet. DebugPrint
 * formats into the shared line buffer, and PrintLine sends that line to the file, a dialog,
 * standard error and the debugger sink, each gated by its own level. The file opens lazily under
 * FileLock and, unless DebugFileOpen is set, closes after every line. ResetDebugLog and
 * SetDebugLogClock let tests start from a fresh state with a fixed clock.
 */
#include "debug_log.h"

#include "version_block.h"
#include "wd/engine/limits.h"
#include "wd/platform/debug_sink.h"
#include "wd/platform/dialog.h"
#include "wd/platform/drives.h"
#include "wd/platform/files.h"
#include "wd/platform/module.h"
#include "wd/platform/registry.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace wd::engine {
namespace {

namespace plat = wd::platform;

constexpr char kDebugKeyRoot[] = "software\\Brenholt\\Debug";

// notConfigured starts true so that the first DebugPrint reads the registry. fd is -1 while the
// file is closed. line is the one formatting buffer that all calls share. now, when set, replaces
// the system clock.
struct LogState {
    bool notConfigured = true;
    std::string keyPath;
    std::string modulePath;
    int32_t fileLevel = 0;
    int32_t windowLevel = 0;
    int32_t consoleLevel = 0;
    int32_t debuggerLevel = 0;
    std::string fileName;
    int fd = -1;
    bool keepOpen = false;
    bool consoleOpen = false;
    std::string caption;
    char line[kLogLineSize] = {};
    std::function<std::time_t()> now;
};

LogState Log;
std::mutex FileLock; // lines from several threads never interleave in the file

std::time_t Now() {
    return Log.now ? Log.now() : std::time(nullptr);
}

// Returns the text after the last backslash or slash, or the whole path when there is neither;
// a/b\c.so gives c.so.
std::string FileNamePart(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The key is the fixed root plus the module's file name, so each module has its own settings.
void BuildKeyPath(const std::string& path) {
    Log.keyPath = std::string(kDebugKeyRoot) + "\\" + FileNamePart(path);
}

// A level or number under the key; 0 when missing or of another kind.
bool ReadDword(plat::HKEY key, const char* name, int32_t& out) {
    // On failure out is left as it was, so a caller that presets it keeps that value; the bool
    // tells whether the value was read.
    uint32_t v = 0;
    if (plat::RegQueryDword(key, name, v) != 0)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

void CloseFile() {
    if (Log.fd >= 0)
        ::close(Log.fd);
    // Marks the file closed even when it was not open, so the next PrintLine reopens it.
    Log.fd = -1;
}

// The log file is never followed through a symbolic link, and only its owner and group
// may read it.
void OpenFile() {
    std::string host = plat::ResolvePath(Log.fileName);
    // When the name cannot be resolved, fd stays -1, the line is dropped and the open is tried
    // again on the next line.
    if (host.empty())
        return;
    // O_APPEND puts every write at the end, so lines from earlier runs stay when the backup mode
    // keeps the old file.
    Log.fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0640);
}

void WriteAll(int fd, const char* text, size_t size) {
    // write may take only part of the text, so it repeats; an error or a zero-byte write ends it
    // and the rest is lost.
    while (size > 0) {
        ssize_t n = ::write(fd, text, size);
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

bool TimeOfFile(const std::string& path, std::tm& out) {
    struct stat st;
    // Gives the file's modification time in UTC; false for an empty path or when stat or the
    // conversion fails.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && gmtime_r(&st.st_mtime, &out);
}

// Each output compares its own level with the line's: a level 2 line reaches only outputs set to 2
// or more. Every line ends with CR LF.
void PrintLine(int32_t level, const char* text) {
    size_t size = std::strlen(text);
    if (Log.fileLevel >= level) {
        std::lock_guard lock(FileLock);
        if (Log.fd < 0)
            OpenFile();
        if (Log.fd >= 0) {
            WriteAll(Log.fd, text, size);
            WriteAll(Log.fd, "\r\n", 2);
            if (!Log.keepOpen)
                CloseFile();
        }
    }
    if (Log.windowLevel >= level) {
        plat::DialogRequest box;
        box.kind = level == 1 ? plat::DIALOG_ERROR : plat::DIALOG_CUSTOM;
        box.title = Log.caption;
        box.text = text;
        box.buttons = plat::DIALOG_OK | plat::DIALOG_CANCEL;
        box.defaultButton = plat::DIALOG_OK;
        box.closeResult = plat::DIALOG_CANCEL;
        // Level 1 lines show as an error box. Any answer but OK, including closing the box, sets
        // the window level to 0, which silences later boxes.
        if (plat::ShowDialog(box) != plat::DIALOG_OK)
            Log.windowLevel = 0;
    }
    // consoleOpen is set only by configuration, after it finds standard error open.
    if (Log.consoleLevel >= level && Log.consoleOpen) {
        WriteAll(STDERR_FILENO, text, size);
        WriteAll(STDERR_FILENO, "\r\n", 2);
    }
    if (Log.debuggerLevel >= level) {
        plat::OutputDebugString(text);
        plat::OutputDebugString("\r\n");
    }
}

} // namespace

// Turns every output off and closes the file first, so a key that is missing or only partly filled
// leaves on only the outputs it names.
void ConfigureDebugLog(const char* modulePath) {
    Log.notConfigured = false;
    Log.fileLevel = Log.windowLevel = Log.consoleLevel = Log.debuggerLevel = 0;
    {
        std::lock_guard lock(FileLock);
        CloseFile();
    }
    Log.consoleOpen = false;
    // The key path is fixed by the first configuration or by ReadDebugValue; later calls keep it
    // and ignore modulePath.
    if (Log.keyPath.empty()) {
        Log.modulePath = modulePath ? std::string(modulePath) : plat::ProgramPath();
        BuildKeyPath(Log.modulePath);
    }
    plat::HKEY key = 0;
    // Without the key nothing is read, every level stays 0 and nothing is logged.
    if (plat::RegOpenKey(plat::HKEY_LOCAL_MACHINE, Log.keyPath, key) != 0)
        return;
    ReadDword(key, "DebugFileLevel", Log.fileLevel);
    if (Log.fileLevel > 0) {
        std::string name;
        // A name that is missing, empty, or kPathBufferSize characters or longer turns file
        // logging off.
        if (plat::RegQueryString(key, "DebugFileName", name) != 0 || name.empty() ||
            name.size() >= kPathBufferSize) {
            Log.fileLevel = 0;
        } else {
            Log.fileName = name;
            int32_t backup = 0;
            ReadDword(key, "DebugFileBackup", backup);
            // The header runs before the other levels are read, so only the file receives it.
            // notConfigured is already false, so its DebugPrint calls do not configure again.
            WriteLogHeader(name, backup);
            int32_t keepOpen = 0;
            if (ReadDword(key, "DebugFileOpen", keepOpen) && keepOpen != 0)
                Log.keepOpen = true;
        }
    }
    ReadDword(key, "DebugWindowLevel", Log.windowLevel);
    if (Log.windowLevel > 0)
        Log.caption = "Debug " + FileNamePart(Log.modulePath);
    ReadDword(key, "DebugConsoleLevel", Log.consoleLevel);
    // The console is the process's standard error; without one there is no console.
    if (Log.consoleLevel > 0) {
        // F_GETFL fails when descriptor 2 is not open, so a closed standard error sets the console
        // level back to 0.
        Log.consoleOpen = ::fcntl(STDERR_FILENO, F_GETFL) != -1;
        if (!Log.consoleOpen)
            Log.consoleLevel = 0;
    }
    ReadDword(key, "DebugDebuggerLevel", Log.debuggerLevel);
    plat::RegCloseKey(key);
}

void DebugPrint(int32_t level, const char* format, ...) {
    if (Log.notConfigured)
        ConfigureDebugLog(nullptr);
    // Returns before formatting when no output wants this level, which keeps calls cheap while
    // logging is off.
    if (Log.fileLevel < level && Log.windowLevel < level && Log.consoleLevel < level &&
        Log.debuggerLevel < level)
        return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(Log.line, sizeof Log.line, format, args);
    va_end(args);
    // vsnprintf cuts the text to fit Log.line; an empty result or a format error prints nothing.
    if (n <= 0)
        return;
    PrintLine(level, Log.line);
}

int32_t ReadDebugValue(const char* name, int32_t defaultValue) {
    // Opens and closes the key on each call. With no key path yet, the path is built from the host
    // program.
    if (Log.keyPath.empty())
        BuildKeyPath(plat::ProgramPath());
    plat::HKEY key = 0;
    if (plat::RegOpenKey(plat::HKEY_LOCAL_MACHINE, Log.keyPath, key) != 0)
        return defaultValue;
    int32_t value = defaultValue;
    ReadDword(key, name, value);
    plat::RegCloseKey(key);
    return value;
}

void WriteLogHeader(const std::string& fileName, int32_t mode) {
    // Mode 1 and any other value leave the old file in place, so new lines are appended to it.
    if (mode == 0) {
        plat::DeleteFile(fileName);
    } else if (mode == 2) {
        plat::MoveFile(fileName, fileName + ".bak");
    } else if (mode == 3) {
        std::time_t t = Now();
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[40];
        // The suffix is two digits each for year modulo 100, month, day, hour, minute and second,
        // in local time.
        std::snprintf(stamp, sizeof stamp, ".%02d%02d%02d%02d%02d%02d.bak", tm.tm_year % 100,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        plat::MoveFile(fileName, fileName + stamp);
    }
    // Every header line is level 1, so it goes to any output that is on.
    DebugPrint(1, "%s", std::string(kLogRuleWidth, '=').c_str());
    static const std::pair<const char*, const char*> kFields[] = {
        {"CompanyName", "Company Name:     %s"},    {"FileDescription", "File Description: %s"},
        {"FileVersion", "File Version:     %s"},    {"ProductName", "Product Name:     %s"},
        {"ProductVersion", "Product Version:  %s"},
    };
    for (const auto& [name, line] : kFields) {
        std::string value;
        // A field is printed only when its string is found for the module path; for a module other
        // than this library none of these lines appears.
        if (QueryVersionString(Log.modulePath, name, value))
            DebugPrint(1, line, value.c_str());
    }
    std::string program = plat::ProgramPath();
    DebugPrint(1, "Executable File: %s", program.c_str());
    std::tm tm{};
    if (TimeOfFile(program, tm))
        DebugPrint(1, "Executable File GMT Time: %04d-%02d-%02d %2d:%02d", tm.tm_year + 1900,
                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
    // The module lines appear only when the module path differs from the program path, compared
    // without regard to case.
    if (strcasecmp(Log.modulePath.c_str(), program.c_str()) != 0) {
        DebugPrint(1, "DLL File: %s", Log.modulePath.c_str());
        if (TimeOfFile(Log.modulePath, tm))
            DebugPrint(1, "DLL File GMT Time: %04d-%02d-%02d %2d:%02d", tm.tm_year + 1900,
                       tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
    }
    char host[256] = {};
    // gethostname is given one byte less than the buffer, so the zeroed last byte always ends the
    // name. On failure the name is empty.
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    DebugPrint(1, "Computer: %s", host);
    std::time_t t = Now();
    localtime_r(&t, &tm);
    // The trailing CR LF plus the one PrintLine adds leaves a blank line after the header.
    DebugPrint(1, "Current Time: %04d-%02d-%02d %2d:%02d\r\n", tm.tm_year + 1900, tm.tm_mon + 1,
               tm.tm_mday, tm.tm_hour, tm.tm_min);
}

bool QueryVersionString(const std::string& path, const char* name, std::string& out) {
    // The block belongs to the file that holds this code.
    std::string own = plat::ModulePathOf(reinterpret_cast<const void*>(&QueryVersionString));
    struct stat a, b;
    // Compares device and inode, so two spellings of the same file still match.
    if (path.empty() || own.empty() || ::stat(path.c_str(), &a) != 0 ||
        ::stat(own.c_str(), &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        return false;
    // Tries the two code pages in order and takes the first entry whose path matches and whose
    // value is not empty. The copy stops at the first zero or at kVersionStringSize - 1 bytes.
    for (const char* codePage : {"040904e4", "040904b0"}) {
        std::string wanted = std::string("\\StringFileInfo\\") + codePage + "\\" + name;
        for (size_t i = 0; i < kVersionBlockSize; ++i) {
            if (wanted == kVersionBlock[i].path && kVersionBlock[i].value[0]) {
                out.assign(kVersionBlock[i].value,
                           strnlen(kVersionBlock[i].value, kVersionStringSize - 1));
                return true;
            }
        }
    }
    return false;
}

void CloseDebugLog() {
    // FileLock keeps the descriptor from being closed while PrintLine is writing to it.
    std::lock_guard lock(FileLock);
    CloseFile();
}

void ResetDebugLog() {
    // Closes the file before the state is replaced, so the descriptor is not dropped while still
    // open. The test clock is carried across the reset.
    CloseDebugLog();
    auto now = std::move(Log.now);
    Log = LogState{};
    Log.now = std::move(now);
}

void SetDebugLogClock(std::function<std::time_t()> now) {
    // An empty function brings back the system clock, because Now falls back to std::time when now
    // is empty.
    Log.now = std::move(now);
}

} // namespace wd::engine
