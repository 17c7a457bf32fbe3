/*
 * Reads one record of table file 1 by number, opening, seeking, reading, unscrambling and closing
 * the file on every call. ReadSignatureRecord copies into RecordBuffer only after a whole read
 * succeeds; SignatureRecordName reads into its own array and gives the name field.
 */
#include "signature_record.h"

#include "engine_requests.h"
#include "library_state.h"
#include "wd/tables/table_format.h"

#include <array>
#include <cstring>

namespace wd::engine {
namespace {

bool ReadRecordInto(uint32_t n, std::array<uint8_t, tables::kRecordSize>& record) {
    const ScanBlock* block = Library.CurrentBlock;
    if (n == 0 || n > kMaxRecords || !block)
        return false;
    int32_t handle = EngineOpen(block->Table1Path, REQ_OPEN);
    if (handle == -1)
        return false;
    // Record n starts (n - 1) records in, so record 1 is at offset 0 and record 3 two records
    // further on; the unscramble is keyed by the same zero-based index.
    const auto position = static_cast<int32_t>((n - 1) * tables::kRecordSize);
    bool ok = EngineSeek(handle, position, 0) != -1 &&
              EngineRead(handle, record.data(), static_cast<int32_t>(record.size())) ==
                  static_cast<int32_t>(record.size());
    if (ok)
        tables::ScrambleRecord(record.data(), n - 1);
    // The close is part of the read: a handle left open would outlive the scan.
    if (!EngineClose(handle))
        ok = false;
    return ok;
}

} // namespace

int ReadSignatureRecord(uint32_t n) {
    std::array<uint8_t, tables::kRecordSize> record{};
    if (!ReadRecordInto(n, record))
        return 0;
    std::copy(record.begin(), record.end(), Library.RecordBuffer.begin());
    return 1;
}

std::optional<std::string> SignatureRecordName(uint32_t n) {
    std::array<uint8_t, tables::kRecordSize> record{};
    if (!ReadRecordInto(n, record))
        return std::nullopt;
    const char* name = reinterpret_cast<const char*>(record.data() + tables::rec::kName);
    // strnlen stops at the field's size, so a name with no zero byte ends at the field's end.
    return std::string(name, strnlen(name, tables::rec::kNameSize));
}

} // namespace wd::engine
