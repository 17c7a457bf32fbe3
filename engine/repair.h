#pragma once
// The file repair: takes out a file virus that the file scan found as an exact match in
// clean mode, by the virus's repair routine or by one of four generic methods that its
// signature record drives.
#include <cstdint>

namespace wd::engine {

// n is the record number of the exact hit, whose record is in RecordBuffer; CurrentHandle
// is the file and the work buffer holds what the scan module loaded. The file is reopened
// for writing under the name it was scanned by (ScannedName); Handle and CurrentHandle
// then name it (Handle -1 when the reopen failed). Status 0 removed, 48 cannot be removed
// (also: the file is larger than the repair can keep a copy of), 16 a repair routine that
// is damaged, and otherwise as it was. A repair that fails after the file was written puts the original
// bytes back; when even that fails the status is 1. A repair that reports success is
// checked by a rescan: when record n is still found, the original goes back and the
// status is 1.
void RepairFile(uint32_t n);

} // namespace wd::engine
