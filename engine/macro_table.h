#pragma once
// The macro pattern table wddrv1.oxd (step 768 of the initialisation) and the pattern
// search that every macro scanner uses: any of the table's 24-byte patterns in a
// document's work buffer, or anywhere in the document file.
#include "document_context.h"
#include "library_state.h"

#include "wd/engine/records.h"

#include <cstdint>

namespace wd::engine {

// One pattern in memory. A '!' as the ninth character of the name marks a virus that
// cannot be removed.
#pragma pack(push, 1)
struct MacroPattern {
    uint8_t Pattern[kMacroPatternLength];
    char Name[20];
    char End; // NUL
};
#pragma pack(pop)
static_assert(sizeof(MacroPattern) == kMacroEntrySize);

// Loads wddrv1.oxd from the folder of the block's table file 1 into the set, checked
// against the set's proof first. Status 0 loaded, 1 missing or unreadable (or no pattern
// section before its end), 37 damaged, 16 not the file signed. The set's table is
// replaced only when the load succeeds, together with the index its searches use.
// Answers 1 or 0.
int LoadMacroTable(ScanBlock* block, TableSet& set);

// Frees the table in use; MacroCount keeps its value. 1, or 0 when the engine refused.
int FreeMacroTable();

// How the searches find a pattern: through the table's index, or pattern by pattern with
// a skip search, which the index must agree with everywhere (tests compare the two).
enum class MacroSearch { Indexed, Literal };

// Searches the first len bytes of ctx.Buffer for every pattern, in table order. On the
// first pattern found, at its leftmost place: CleanState 250 for a virus that cannot be
// removed, CapMatch for the "Winword.CAP" family, and the match's first byte raised by 2
// so that a second search moves on. 2 found, -3 not found.
int MatchMacroSignature(DocumentContext& ctx, int16_t len, MacroSearch how = MacroSearch::Indexed);

// Searches the whole file open on ctx.Handle; with clean set, defuses every occurrence
// in the file. 2 found, -3 not found, -1 input or output failed.
int8_t ScanRawFile(DocumentContext& ctx, bool clean, MacroSearch how = MacroSearch::Indexed);

} // namespace wd::engine
