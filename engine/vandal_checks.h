#pragma once
// The vandal checks: a file or a memory buffer looked up in the name tables by the CRC-32
// of its first 8,192 bytes and, for longer objects, of all of it. Both report through the
// current block's Status and VirusName; the file check also sets Flags.
#include <cstdint>

namespace wd::engine {

// Checks the file open on CurrentHandle. 1 done (status 0 or a found bit), 0 input failed.
int CheckVandalFile();

// Checks ParamB bytes at ParamA of the current block. 0 when there is no buffer.
int CheckVandalBuffer();

// The name a vandal entry whose flags carry bit 31 is reported under.
const char* GenericVandalName(uint16_t kind);

} // namespace wd::engine
