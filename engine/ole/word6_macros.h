#pragma once
// Word 6/95 template macros: the scan of each macro's code in the WordDocument stream,
// and the removal that edits the macro table, blanks the infected macro, or detaches the
// whole table from the document.
#include "document_context.h"

#include <cstdint>

namespace wd::engine {

// Searches up to 2112 bytes of the WordDocument stream at offset (XOR key when it is not
// 0) for the macro patterns: 2, -3, -5 (the range is not the stream's) or -1.
int8_t ScanStreamRange(DocumentContext& ctx, uint32_t offset, uint32_t length, uint8_t key);

// Writes an empty main macro over a macro's code (XOR key): 0, or -1 for a code shorter
// than the empty macro or a write that failed.
int WriteEmptyMacro(DocumentContext& ctx, uint32_t offset, uint32_t length, uint8_t key);

// Takes one group out per call: the "Winword.CAP" pair, all short macros, or the
// infected macro index (ctx.FoundMacro); index -2 detaches the whole table. 0 or 8 done,
// -6 impossible, -1 the engine failed.
int RemoveWordBasicMacros(DocumentContext& ctx, int16_t index);

} // namespace wd::engine
