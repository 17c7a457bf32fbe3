#pragma once
// Word 97 macros: the macro table in the table stream 1Table lists each macro under a
// "project.module.macro" name; the scan goes from each macro to its module stream, and
// the removal wipes that stream, takes the module's macros out of the table and tells the
// FIB the table's new length.
#include "document_context.h"

#include <cstdint>
#include <string>

namespace wd::engine {

inline constexpr uint8_t kWord97EntryMark = 0x56;
inline constexpr uint32_t kWord97EntrySize = 24;
// Module names are at most this many characters.
inline constexpr uint32_t kModuleNameChars = 32;

// The byte offset from list (the name list's count) of the character after the first '.'
// of record id's name, or 0. limit: the bytes that may be looked at from list.
int32_t FindMacroName(const uint8_t* list, int16_t limit, uint16_t id);

// The module stream of that name (letter case of the entries aside; "MACROS" takes the
// second match). wipe 0: CheckVbaModule of it (2, -3, -5, -1). wipe 1: its sectors
// zeroed and its entry unlinked: 0, -5, or -1 when the engine failed.
int8_t HandleModuleStream(DocumentContext& ctx, const std::string& name, uint8_t wipe);

// Zeros every sector (or mini sector) of a stream: 0, -5, or -1 when the engine failed.
int8_t ZeroStream(DocumentContext& ctx, int32_t start, uint32_t size);

// A working copy of the table: 1 with index 0 when its first entry belongs to module name.
int NextMacroOfModule(DocumentContext& ctx, const uint8_t* table, uint32_t length,
                      const std::string& name, uint32_t t, int16_t& index);

// Takes macro index (with every following macro of its module) out of the document; -2
// detaches the whole table. 0 or 8 done, -6 impossible, -5, -1 the engine failed.
int RemoveWord97Macro(DocumentContext& ctx, int16_t index);

} // namespace wd::engine
