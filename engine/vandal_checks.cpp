/*
 * Looks up a file or a memory object in the loaded name table by CRC-32. The CRC of its first
 * bytes picks the first matching entry, and for longer objects the CRC of the whole object must
 * also equal that entry's whole CRC. A match is reported through Report into the current block's
 * name and status, and for files its flags too. No match sets the clean status. Both checks read
 * Library's current block and tables, so a block must be set and the tables loaded first.
 */
#include "vandal_checks.h"

#include "crc32.h"
#include "library_state.h"
#include "name_tables.h"
#include "wd/engine/limits.h"
#include "wd/tables/name_table_format.h"

#include <algorithm>
#include <cstring>

namespace wd::engine {
namespace {

using namespace wd::tables;

// The first entry in table order with this CRC of the first 8,192 bytes; later entries
// with the same CRC are never considered.
const NameEntry* FindByFirstCrc(uint32_t crc) {
    const TableSet& set = Library.Tables;
    const auto* entries = reinterpret_cast<const NameEntry*>(set.NameTable.data());
    // The null test makes an empty table with no data return nullptr instead of indexing it.
    for (size_t i = 0; entries && i < set.NameCount; ++i) {
        if (entries[i].CrcFirst == crc)
            return &entries[i];
    }
    return nullptr;
}

uint32_t StatusOfKind(uint16_t kind) {
    if (kind == kKindJava)
        return found::kJavaVandal;
    if (kind == kKindActiveX || kind == kKindActiveX2)
        return found::kActiveXVandal;
    // Any other kind, unrecognized ones included, maps to the unknown vandal bit.
    return found::kUnknownVandal;
}

// The table is left as loaded: an entry with bit 31 shows its generic name at every
// find, the first one included.
void Report(const NameEntry& entry, bool setFlags) {
    ScanBlock* block = Library.CurrentBlock;
    if (block->VirusName) {
        if (entry.Flags & kGenericName) {
            const char* generic = GenericVandalName(entry.Kind);
            // The generic text is cut at kVirusNameSize and the field is zeroed first, so a
            // shorter text always ends in zeros.
            size_t n = std::min(std::strlen(generic), kVirusNameSize);
            std::memset(block->VirusName, 0, kVirusNameSize);
            std::memcpy(block->VirusName, generic, n);
        } else {
            std::memcpy(block->VirusName, entry.Name, kVirusNameSize);
        }
    }
    if (setFlags)
        block->Flags = entry.Flags;
    block->Status = StatusOfKind(entry.Kind);
}

} // namespace

const char* GenericVandalName(uint16_t kind) {
    if (kind == kKindJava)
        return "Java Applet Vandal";
    if (kind == kKindActiveX || kind == kKindActiveX2)
        return "ActiveX Vandal";
    return "Unknown Vandal";
}

int CheckVandalFile() {
    const int32_t h = Library.CurrentHandle;
    // Seeking to offset 0 makes the read start at the file's beginning; a failed size or seek
    // reports an input failure, not clean.
    if (EngineFileSize(h) < 0 || EngineSeek(h, 0, 0) == -1)
        return 0;
    uint8_t* buffer = Library.VandalBuffer.data();
    const auto piece = static_cast<int32_t>(kVandalBufferSize);
    int32_t n = EngineRead(h, buffer, piece);
    if (n < 0)
        return 0;
    // Seeded with all ones and inverted at the lookup, as CRC-32 is usually formed; a 5,000-byte
    // file uses all 5,000 bytes here, a 20,000-byte one only its first 8,192.
    uint32_t first = Crc32Update(buffer, 0, std::min<uint32_t>(n, kVandalFirstBytes), 0xFFFFFFFF);
    const NameEntry* entry = FindByFirstCrc(~first);
    if (!entry) {
        SetStatus(status::kClean);
        return 1;
    }
    // The whole-object CRC only for what the first one matched, and only past 8,192 bytes.
    if (static_cast<uint32_t>(n) > kVandalFirstBytes) {
        uint32_t whole = Crc32Update(buffer, 0, static_cast<uint32_t>(n), 0xFFFFFFFF);
        // A read that fills the buffer means more may follow, and the first shorter read, a
        // zero-byte one included, ends the loop; the whole CRC already covers the first buffer.
        for (int32_t last = n; last == piece;) {
            last = EngineRead(h, buffer, piece);
            if (last < 0)
                return 0;
            whole = Crc32Update(buffer, 0, static_cast<uint32_t>(last), whole);
        }
        if (entry->CrcWhole != ~whole) {
            SetStatus(status::kClean);
            return 1;
        }
    }
    Report(*entry, true);
    return 1;
}

int CheckVandalBuffer() {
    const ScanBlock* block = Library.CurrentBlock;
    // A size of all ones is treated like a missing buffer, giving 0 rather than a clean status.
    if (block->ParamA == 0 || block->ParamB == 0xFFFFFFFF)
        return 0;
    const auto* data = reinterpret_cast<const uint8_t*>(block->ParamA);
    const uint32_t size = block->ParamB;
    uint32_t first = Crc32Update(data, 0, std::min<uint32_t>(size, kVandalFirstBytes), 0xFFFFFFFF);
    const NameEntry* entry = FindByFirstCrc(~first);
    // The whole CRC runs over the caller's buffer in one call, and Report leaves Flags as they
    // were.
    if (entry && size > kVandalFirstBytes &&
        entry->CrcWhole != ~Crc32Update(data, 0, size, 0xFFFFFFFF))
        entry = nullptr;
    if (!entry) {
        SetStatus(status::kClean);
        return 1;
    }
    Report(*entry, false);
    return 1;
}

} // namespace wd::engine
