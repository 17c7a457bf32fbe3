#pragma once
// The commands of wdscan, apart from loading the library: argument parsing, filling the
// request record and the scan block as the console does, calling the scan functions
// and printing one line per call.
//
// Output: one line per scan function called, fields separated by one blank:
//
//   function=F status=0xSSSSSSSS error=E name="N" flags=0xFFFFFFFF handle=H [more]
//
// F the scan function, status the block's Status, error the request's Error after the
// call (the step code after function 0), name the virus-name buffer (up to its first
// NUL; '"', '\' and bytes outside printable ASCII as \" \\ \xNN), flags the block's
// Flags, H the block's Handle (signed). Function 0 adds version="...", function 16
// adds info=HEX (the 18-byte information block), function 13 adds macro_entries=N (the
// block's ParamA: the entries of a Word document's macro table, or the VBA modules that
// the pass took out of a workbook; a workbook whose modules stay counts 0).
//
// A cleaning keeps a copy of the whole file, which it puts back if it fails; a file over
// kRepairBackupLimit is not cleaned (function 3 answers 48, function 13 answers 1), and
// wdscan then says so on the error stream.
//
// Exit code: 0 done and nothing found, 1 something found, 2 a failure status, 3 wrong
// arguments or the library could not be loaded.
#include <iosfwd>
#include <string>
#include <vector>

#include "wd/engine/records.h"

namespace wd::tools {

inline constexpr int kExitClean = 0;
inline constexpr int kExitFound = 1;
inline constexpr int kExitFailed = 2;
inline constexpr int kExitUsage = 3;

struct EngineExports {
    CallScanEngineFn scan = nullptr;
    CallHandleRequestFn handleRequest = nullptr;
    CallPicEngineFn picEngine = nullptr;
};

struct ScanOptions {
    std::string tablesDir; // empty: the program's own folder
    std::string diskMap;
    std::string memoryImage;
    std::string command;
    std::string argument;
};

std::string UsageText();

// False with a reason when the arguments are not a command line of wdscan.
bool ParseScanArguments(const std::vector<std::string>& args, ScanOptions* options,
                        std::string* error);

// Runs function 0, the command and function 1, printing a line for each; the exit code.
int RunScanCommand(const EngineExports& engine, const ScanOptions& options,
                   const std::string& programFolder, std::ostream& out, std::ostream& err);

// One scan function with records of its own, filled as the console fills them, the
// tables named by tablesDir; prints its line to out and answers the block's status.
uint32_t RunScanFunction(const EngineExports& engine, uint32_t function,
                         const std::string& tablesDir, std::ostream& out, int32_t handle = 0);

// The exit code that a scan status stands for.
int ExitCodeOf(uint32_t status);

} // namespace wd::tools
