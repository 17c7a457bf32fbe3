#pragma once
// The integrity check behind CALLPICENGINE: one step per call (load a folder's database,
// check one file of the folder, write the database back). Changes are put to the host as
// request 9000, the host scans changed files on request 1010 and names the virus tables
// in use on request 1012. A file whose only changes are its first 32 bytes and bytes
// added at its end can be put back.
#include "wd/engine/records.h"

namespace wd::engine {

// The body of CALLPICENGINE with the caller's record the current one; the result is in
// the block.
void RunIntegrityCheck(IntegrityBlock& block);

// Mode 2: one file of the loaded folder.
void CheckFile(IntegrityBlock& block);

} // namespace wd::engine
