#pragma once
// wdpic: one pass of the integrity checker over the files of a folder, with the answers
// a user gives on the command line.
//
//   wdpic [--tables DIR] --db NAME --answer LIST [--tables-value N]
//         [--verdict clean|virus|fail] FOLDER
//
// The folder's regular files (no subfolders, not the database itself) are checked in
// name order between a load (mode 0) and a write-back (mode 1) of the database NAME.
// LIST: accept, report, report-new, restore, separated by ","; their bits answer every
// question (request 9000). The host scans a file it is asked to (request 1010) with scan
// function 12 on the tables of DIR (default: the program's folder), or answers VERDICT
// without a scan; it names the tables (request 1012) by N, or by a value worked out from
// the table files, which changes whenever they do.
//
// Output, one line per event, fields separated by one blank:
//   load result=R
//   ask kind=K                 a question the checker put about the next file
//   check result=R kind=K name=NAME   K: the change reported (R 3), or 8 with R 1
//   restore failed name=NAME   the file was not put back as its record says
//   write result=R
// Exit code: 0 nothing reported, 1 a change reported or a virus found, 2 a failure,
// 3 wrong arguments or the library could not be loaded.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "scan_commands.h"

namespace wd::tools {

struct PicOptions {
    std::string tablesDir;
    std::string dbName;
    intptr_t answer = 0;
    std::optional<uint16_t> tablesValue;
    enum class Verdict { Scan, Clean, Virus, Fail } verdict = Verdict::Scan;
    std::string folder;
};

std::string PicUsageText();
bool ParsePicArguments(const std::vector<std::string>& args, PicOptions* options,
                       std::string* error);
// The tables value that names a set of table files: it changes whenever any of them does.
uint16_t TablesValueOf(const std::string& tablesDir);

int RunPicPass(const EngineExports& engine, const PicOptions& options,
               const std::string& programFolder, std::ostream& out, std::ostream& err);

} // namespace wd::tools
