#pragma once
// The Office document scan: takes a macro virus out of a compound document (removal
// mode), or counts a document's macros and takes them all out (whole-document mode of
// scan function 13). It reports only through the block: Status, ParamA and Handle.
#include "wd/engine/records.h"

#include <cstdint>

namespace wd::engine {

// clean: the record number of the virus the file scan found (removal mode), or 0 (the
// whole-document mode). A handle it leaves in the block's Handle stays open for the
// caller. The removal mode answers 0 only when a rescan of the document (RescanFor) no
// longer finds the virus of record clean, by any record of its name, and 48 when it still
// does; with any answer but 0 the document is as it was. The whole-document mode answers
// found::kMacroVirus, not 0, when it recognised a macro virus and took the macros out: a
// document it wrote to is never called clean, however many macros its table counted
// (ParamA).
void ScanOfficeDocument(uint16_t clean, ScanBlock* block);

// Tests put a step in place of the removal that the walk's verdict calls for; null puts
// the removal routines back.
struct DocumentContext;
using OfficeRemovalFn = int (*)(DocumentContext& ctx);
void SetOfficeRemovalStep(OfficeRemovalFn step);

} // namespace wd::engine
