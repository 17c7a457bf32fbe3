#pragma once
// Writing the file under scan in place, for the repair and the Office document scan: the
// file is opened again by the name it was scanned under, never by the archive member's
// cut name, and a copy of what it held is kept so that a change that fails, or that
// leaves the virus, can be undone.
#include "engine_requests.h"

#include <cstdint>

namespace wd::engine {

// Closes CurrentHandle and opens ScannedName for reading and writing (request 4). The
// block's Handle and CurrentHandle then name the new handle; both are -1 when the open
// failed (false). False without -1 when the close failed: the file stays as it was.
bool ReopenScannedFile();

// The whole file under scan, in engine memory.
class OriginalFile {
public:
    // Reads size bytes from the start of CurrentHandle. False when the engine has no
    // memory for them, size is above kRepairBackupLimit, or the read fails or is short.
    bool Keep(int32_t size);
    // Writes the copy over CurrentHandle from its start and cuts the file after it.
    bool PutBack();
    bool kept() const { return kept_; }
    const uint8_t* data() const { return bytes_.data(); }
    int32_t size() const { return size_; }

private:
    EngineMemory bytes_;
    int32_t size_ = 0;
    bool kept_ = false;
};

} // namespace wd::engine
