#pragma once
// Signature records of table file 1, read one at a time into the library's RecordBuffer.
#include <cstdint>
#include <optional>
#include <string>

namespace wd::engine {

// Reads record n (from 1) of the current block's table file 1 into RecordBuffer,
// unscrambled. 1 when the open, the seek, a read of the whole record and the close all
// succeed; 0 otherwise, and then RecordBuffer keeps what it held before. Record 0 is
// none: it is refused without a request.
int ReadSignatureRecord(uint32_t n);

// The name of record n, as a scan reports it, read the same way; RecordBuffer does not
// change. Empty when the record cannot be read.
std::optional<std::string> SignatureRecordName(uint32_t n);

} // namespace wd::engine
