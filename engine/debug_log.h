#pragma once
// The library's debug log: levelled lines to a log file, message boxes, the console
// (stderr) and the debugger sink, each output with its own level, all set under the
// registry key "software\Brenholt\Debug\<module file name>" of HKEY_LOCAL_MACHINE.
// Nothing is logged unless that key exists. Level 1 is events, header and timing,
// level 2 the trace; a level of 0 or below turns an output off.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace wd::engine {

// Reads the key and opens the outputs. modulePath is the host path of the module whose
// file name names the key; null stands for the host program.
void ConfigureDebugLog(const char* modulePath);

// Formats one line (printf rules, cut at 999 characters) for every output whose level
// is at least level.
void DebugPrint(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A 32-bit value under the key, or the default when the key or the value is missing.
int32_t ReadDebugValue(const char* name, int32_t defaultValue);

// Deals with an old log file by the backup mode (0 delete, 2 rename to .bak, 3 rename to
// .<yymmddhhmmss>.bak, other: append) and writes the header.
void WriteLogHeader(const std::string& fileName, int32_t mode);

// One string of a file's version block, e.g. "FileVersion"; false when the file carries
// none. Only this library carries a block (a data block of its own).
bool QueryVersionString(const std::string& path, const char* name, std::string& out);

// Closes what the log holds open (the library is being unloaded).
void CloseDebugLog();

// Tests: forget every setting as if the library were loaded afresh, and read the clock
// of the header and of backup names from the given source.
void ResetDebugLog();
void SetDebugLogClock(std::function<std::time_t()> now);

} // namespace wd::engine
