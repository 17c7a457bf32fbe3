#pragma once
// Loading the three virus-table files into a table set: the library's memory, the code
// modules of table file 2, the signature tree of table files 1 and 3, and the check of
// the publisher's signature file. Each routine answers 1 or 0 and leaves the status at
// the preset 1 unless it names a more specific one.
#include "library_state.h"

#include <cstdint>

namespace wd::engine {

int AllocScanTables(TableSet& set);
int FreeScanTables(TableSet& set);
// Loads the module at offset of the file at path into buffer. The set's signature file
// is read and verified first when the set has not been proven yet.
int LoadCodeModule(EngineMemory& buffer, uint32_t offset, const char* path, TableSet& set);
int LoadSignatureTree(TableSet& set);

// Reads the signature file beside table file 1 and keeps it in the set when it verifies.
bool ReadTableProof(TableSet& set);

// The publisher's key that every table set must be signed with is built in; tests sign
// their sets with keys of their own.
void SetPublisherKey(const tables::PublicKey& key);

} // namespace wd::engine
