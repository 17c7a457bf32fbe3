#pragma once
// Detaching a Word macro table from its document: the FIB is made to point at an empty
// two-byte table, and the document stops being a template unless its name says it is
// one. The FIB is the WordDocument stream's, or any FIB found by its signature when the
// document's stream is not known.
#include "document_context.h"

#include <cstdint>

namespace wd::engine {

// The FIB at the start of the WordDocument stream (ctx.WordDocStart, ctx.WordDocInMini),
// in place of a file position.
inline constexpr int64_t kFibOfStream = -1;

// 8, -1 when the engine failed or a write came back short, -6 when no FIB can be found
// (or it may not be written). With raw set, every pattern in the whole file is defused
// as well.
int ClearDocumentMacros(DocumentContext& ctx, bool raw);

// Word 6/95 and Word 97: 8 or -1.
int ClearFibMacroRef(DocumentContext& ctx, int64_t position);
int ClearWord97MacroRef(DocumentContext& ctx, int64_t position);

// Through the WordDocument stream: a 32-bit FIB field, and the template bit cleared when
// ctx.NotTemplate is set. False when a read or write failed.
bool WriteFibValue(DocumentContext& ctx, uint32_t offset, uint32_t value);
bool ClearTemplateBit(DocumentContext& ctx);

// The file position of the next plausible Word 6/95 FIB after from (from the start when
// from is negative), or -1 (ctx.Fault Engine when the engine failed).
int64_t FindFibSignature(DocumentContext& ctx, int64_t from);

} // namespace wd::engine
