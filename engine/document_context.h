#pragma once
// The record of one Office document scan. The document scan owns it for one document and
// passes it to every routine of the compound-file reader, the macro scanners and the
// macro removal; the macro-pattern search works on its buffer.
#include "wd/engine/limits.h"

#include <cstdint>

namespace wd::engine {

// Why a transfer or a chain step of the compound-file reader failed: the chain ended
// where it should (the end of the directory), the structure is not one (a loop, a sector
// out of range, no mini FAT), the engine refused a request, or a read or write came back
// short.
enum class OleFault : uint8_t { None, ChainEnd, Structure, Engine, Short };

// A place on a chain: the walk that started at Start (in the mini FAT when InMini) stood
// at sector (or mini sector) Sector after Index steps. Start -1: none.
struct ChainCursor {
    int32_t Start = -1;
    uint8_t InMini = 0;
    uint32_t Index = 0;
    uint32_t Sector = 0;
};

struct DocumentContext {
    int16_t Result = 0; // outcome of the last operation
    // The pattern search always searches it from its first byte; whole-file scans keep
    // the last 24 bytes of the previous piece in its first 24 bytes.
    uint8_t Buffer[kDocumentBufferSize] = {};
    int32_t Handle = -1; // the document file, open for reading and writing
    int32_t DirStart = 0;
    int32_t WordDocStart = -1; // -1 while no WordDocument stream was seen
    int32_t DifatStart = 0;
    int32_t TableStart = 0;
    uint32_t MacroTableOffset = 0;
    uint32_t MacroTableSize = 0;
    // The infected entry of the Word macro table; -1 after the whole-file pattern scan,
    // -2 asks the removal routines for their whole-document pass.
    int16_t FoundMacro = 0;
    uint32_t CurSector = 0;
    uint32_t CachedFatIndex = 0xFFFFFFFF; // none
    int32_t MacroSector = 0;
    int32_t MacroSectorOffset = 0;
    uint32_t FatSectorCount = 0;
    uint32_t* FatSectorList = nullptr; // engine memory
    uint8_t FatCache[512] = {};
    uint8_t NotTemplate = 1;
    int32_t MiniStreamStart = 0;
    uint32_t MiniCutoff = 0;
    uint32_t* MiniFat = nullptr; // engine memory; null without a mini FAT
    int32_t MiniCursor = 0;
    int32_t MiniFatStart = 0;
    uint32_t MiniFatBytes = 0; // a mini FAT of any length is read
    uint8_t WordDocInMini = 0;
    uint8_t TableInMini = 0;
    // 255 at start; 250 the virus found cannot be removed; 5 set by the Book-stream rules.
    uint8_t CleanState = 255;
    uint8_t IsWord97 = 0;
    uint8_t HasVba = 0;
    uint8_t IoInMini = 0;
    int32_t IoStart = 0;
    int32_t HitStart = 0;
    int32_t HitExtra = 0;
    int32_t BookStart = 0;
    uint32_t BookSize = 0;
    uint8_t TemplateBit = 0;
    uint8_t CapMatch = 0; // the pattern that matched last is of the "Winword.CAP" family
    uint32_t MacroItemCount = 0;

    // What the reader keeps beside the fields above.
    // The file's size, and how many sectors it can hold: every chain walk and sector
    // number is bounded by it.
    int32_t FileSize = 0;
    uint32_t SectorLimit = 0;
    // Why the last transfer or chain step failed.
    OleFault Fault = OleFault::None;
    // Where the last big-sector walk and the last walk of the mini stream's own chain
    // ended, so that reading a stream from its start to its end stays linear.
    ChainCursor StreamCursor;
    ChainCursor MiniStreamCursor;
    // The WordDocument stream: its size, its FIB's flag word (offset 10), and its start
    // and place as the walk saw them, which the whole-file scan does not reset.
    uint32_t WordDocSize = 0;
    uint16_t FibFlags = 0;
    int32_t KeptWordDocStart = -1;
    uint8_t KeptWordDocInMini = 0;
    // The Word 97 table stream's size (1Table).
    uint32_t TableSize = 0;
    // The last open found no structure it could read and scanned the raw file instead.
    uint8_t Unrecognised = 0;
};

} // namespace wd::engine
