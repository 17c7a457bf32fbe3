#pragma once
// The file scan behind scan functions 2, 3, 8, 12 and 13: the scan module's passes over
// one file, the signature hits in what it loaded, the status, and in clean mode the
// repair of an exact match.
#include "wd/engine/records.h"

#include <cstdint>

namespace wd::engine {

// Scans the current block's file: FileName, or the engine handle in Handle (not -1),
// which then stays open and whose name request 43 writes to FileName (256 bytes).
void ScanFile();

// Scans the file on CurrentHandle again as the file scan does, without reporting, and
// tells whether the virus of record is among its hits, by its name: through that record
// or any other of the same name. How a repair proves itself. The work buffer and the
// search results change; RecordBuffer does not.
enum class Rescan { Gone, Found, Unknown };
Rescan RescanFor(uint16_t record);

// The Office document scan that the file scan calls for compound documents. Tests put a
// stand-in in its place; null puts ScanOfficeDocument back.
using OfficeScanFn = void (*)(uint16_t clean, ScanBlock* block);
void SetOfficeScanner(OfficeScanFn scanner);

} // namespace wd::engine
