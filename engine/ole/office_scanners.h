#pragma once
// The scanners that the directory walk hands a document's streams to. Each answers 2
// when it found a virus, -3 when it found none, -2 when there are no macros, -5 when
// the bytes are not of the structure it reads, and -1 when the engine failed.
#include "document_context.h"

#include <cstdint>

namespace wd::engine {

// Word 6/95: the macro table in the WordDocument stream.
int8_t ScanWordMacros(DocumentContext& ctx);
// Word 97: the macro table in the table stream and the module of each macro.
int8_t ScanWord97Macros(DocumentContext& ctx);
// Every module stream of an Office 97 VBA project.
int8_t ScanVbaProject(DocumentContext& ctx);
// Every module stream of an Excel 5/95 VBA project.
int8_t ScanExcel95Modules(DocumentContext& ctx);
// The name records of an Excel 5/95 Book stream.
int8_t ScanBookStream(DocumentContext& ctx, int32_t start, uint32_t size);

} // namespace wd::engine
