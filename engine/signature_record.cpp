#include "signature_record.h"

#include "engine_requests.h"
#include "library_state.h"
#include "wd/tables/table_format.h"

#include <array>

namespace wd::engine {

int ReadSignatureRecord(uint32_t n) {
    const ScanBlock* block = Library.CurrentBlock;
    if (n == 0 || n > kMaxRecords || !block)
        return 0;
    int32_t handle = EngineOpen(block->Table1Path, REQ_OPEN);
    if (handle == -1)
        return 0;
    std::array<uint8_t, tables::kRecordSize> record{};
    const auto position = static_cast<int32_t>((n - 1) * tables::kRecordSize);
    bool ok = EngineSeek(handle, position, 0) != -1 &&
              EngineRead(handle, record.data(), static_cast<int32_t>(record.size())) ==
                  static_cast<int32_t>(record.size());
    if (ok) {
        tables::ScrambleRecord(record.data(), n - 1);
        std::copy(record.begin(), record.end(), Library.RecordBuffer.begin());
    }
    // The close is part of the read: a handle left open would outlive the scan.
    if (!EngineClose(handle))
        ok = false;
    return ok ? 1 : 0;
}

} // namespace wd::engine
