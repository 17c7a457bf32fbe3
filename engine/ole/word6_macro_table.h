#pragma once
// The Word 6/95 macro table in memory: its entries, its string table and its name list,
// and the edits that take a macro out of it. Every edit shifts the rest of the table
// down, zeros the freed bytes at its end and keeps the counts and positions right.
#include <cstdint>

namespace wd::engine {

inline constexpr uint8_t kWord6TableMark = 0xFF;
// The versions of the table that are read.
inline constexpr uint8_t kFirstTableVersion = 1;
inline constexpr uint8_t kLastTableVersion = 3;
inline constexpr uint8_t kWord6EntryMark = 0x55;
inline constexpr uint8_t kStringTableMark = 0x10;
inline constexpr uint8_t kNameListMark = 0x11;
inline constexpr uint32_t kWord6EntrySize = 24;
inline constexpr uint16_t kNoString = 0xFFFF;
inline constexpr uint16_t kNoName = 0xFFFF;

// Macro entry fields.
namespace word6_entry {
inline constexpr uint32_t kKey = 1;
inline constexpr uint32_t kName = 2; // identifier of its record in the name list
inline constexpr uint32_t kString1 = 4;
inline constexpr uint32_t kString2 = 6;
inline constexpr uint32_t kCodeLength = 12;
inline constexpr uint32_t kCodeOffset = 20;
} // namespace word6_entry

// A working copy of one table. Positions are offsets into Base; -1 none.
struct MacroTableView {
    uint8_t* Base = nullptr;
    int32_t Length = 0;
    uint8_t Version = 0;
    uint16_t Count = 0;
    uint8_t LongStrings = 0;
    int32_t StringTable = -1;
    int32_t NameList = -1;
    int32_t Entries = -1;

    uint8_t* Entry(uint16_t i) const { return Base + Entries + i * kWord6EntrySize; }
};

// Takes the table's version, count and entry list into view. Version 1 keeps its count
// at 2; versions 2 and 3 are searched for the entry list. False when the bytes are not a
// table (mark, version, or an entry list that does not fit), or when a version 2 or 3
// table has no entry list (listMissing then set).
bool ReadWord6Header(MacroTableView& view, bool& listMissing);

void LocateNameTables(MacroTableView& view);
// The entry of the macro of that name (letter case aside), or -1.
int32_t FindMacroByName(const MacroTableView& view, const char* name);
// Bytes removed (0 when nothing was).
int32_t RemoveMacroEntry(MacroTableView& view, uint16_t i);
// Bytes removed; 0 not found, -1 no tables.
int32_t RemoveString(MacroTableView& view, uint16_t n);

} // namespace wd::engine
