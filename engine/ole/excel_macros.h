#pragma once
// Excel macros: the module streams of a workbook's VBA storage (Excel 5/95 modules under
// nine-hex-digit names, Office 97 modules marked 0xCAFE), their search and blanking, and
// the BIFF records of the Book and Workbook streams that a macro virus hides in or that
// name the VBA project.
#include "document_context.h"

#include <cstdint>

namespace wd::engine {

// An Excel 5/95 module stream's name: nine lower-case hexadecimal digits, then the end of
// the name at the tenth or eleventh character.
bool IsModule95Name(const uint8_t* entry);

// One Excel 5/95 module's code area searched for the macro patterns: 2, -3, -5, -1.
int8_t ScanModule95(DocumentContext& ctx, int32_t start, uint32_t size);

// Blanks every module stream of the document: 8, -1 (a write failed, or the engine), -6
// (no allocation tables). ctx.MacroItemCount: the streams handled.
int VbaModulePass(DocumentContext& ctx);

// One module each: 0, -6 a write (or the engine) failed, -7 not a module (untouched).
// CleanModule95 blanks the stream that IoStart and IoInMini address, ctx.HitExtra long.
int CleanModule97(DocumentContext& ctx, int32_t start, uint32_t size);
int CleanModule95(DocumentContext& ctx);

// The module stream ctx.HitStart, ctx.HitExtra loses its virus: 0, -6 a step failed, -1
// the engine failed.
int RemoveVbaVirus(DocumentContext& ctx);
// Zeros the addressed stream (ctx.HitExtra bytes) and neutralises the Workbook stream's
// VBA-project record: 0, -6, -1.
int EraseVbaModule(DocumentContext& ctx);

// Neutralises the name record that carries a pattern in the Book stream (ctx.BookStart,
// ctx.BookSize) and the formula and label records after it: 2, -5 a step failed, -1 the
// engine failed.
int CleanBookStream(DocumentContext& ctx);

} // namespace wd::engine
