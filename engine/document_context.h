#pragma once
// The record of one Office document scan. The document scan owns it for one document and
// passes it to every routine of the compound-file reader, the macro scanners and the
// macro removal; the macro-pattern search works on its buffer.
#include "wd/engine/limits.h"

#include <cstdint>

namespace wd::engine {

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
    uint16_t MiniFatBytes = 0;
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
};

} // namespace wd::engine
