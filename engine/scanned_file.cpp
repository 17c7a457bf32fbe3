/*
 * Reopens the file under scan for writing by its scanned name, and keeps a whole copy of it in
 * engine memory so that a failed change can be written back. Keep and PutBack both go through
 * whatever CurrentHandle names when they are called, so a reopen between them changes which handle
 * they use.
 */
#include "scanned_file.h"

#include "library_state.h"
#include "wd/engine/limits.h"

namespace wd::engine {

bool ReopenScannedFile() {
    ScanBlock* block = Library.CurrentBlock;
    if (!block || !EngineClose(Library.CurrentHandle))
        return false;
    const int32_t handle = EngineOpen(Library.ScannedName.c_str(), REQ_OPEN_RW);
    block->Handle = handle;
    Library.CurrentHandle = handle;
    return handle != -1;
}

bool OriginalFile::Keep(int32_t size) {
    kept_ = false;
    if (size < 0 || size > kRepairBackupLimit || !bytes_.Allocate(static_cast<uint32_t>(size)))
        return false;
    size_ = size;
    const int32_t handle = Library.CurrentHandle;
    // kept_ is true only when the seek lands at offset 0 and the read returns exactly size bytes;
    // a short read leaves nothing to put back.
    kept_ = EngineSeek(handle, 0, 0) == 0 && EngineRead(handle, bytes_.data(), size) == size;
    return kept_;
}

bool OriginalFile::PutBack() {
    const int32_t handle = Library.CurrentHandle;
    if (!kept_ || EngineSeek(handle, 0, 0) != 0)
        return false;
    // A write of nothing would cut the file where it stands: an empty copy is only a cut.
    if (size_ > 0 && EngineWrite(handle, bytes_.data(), size_) != size_)
        return false;
    // The zero-length write cuts the file just after the copy, so any bytes the change appended
    // past the original end go as well.
    return EngineWrite(handle, bytes_.data(), 0) != -1;
}

} // namespace wd::engine
