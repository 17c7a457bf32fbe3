/*
 * Scans and removes Word 97 macros through the macro table that the FIB places in the 1Table
 * stream. The scan finds the 1Table entry and copies the table into engine memory. It then locates
 * the entry list and follows each entry's name record to a module name, checking that module
 * stream with CheckVbaModule; the first infected entry's index goes to ctx.FoundMacro. Removal
 * reloads the allocation tables, wipes and unlinks the module stream, deletes entries from the
 * copy, writes it back to 1Table, and updates the FIB length and template bit.
 */
#include "word97_macros.h"

#include "compound_file.h"
#include "engine_requests.h"
#include "fib_detach.h"
#include "office_scanners.h"
#include "vba_module.h"
#include "wd/tables/table_format.h"
#include "word6_macro_table.h"
#include "word_fib.h"

#include <algorithm>
#include <cstring>

namespace wd::engine {
namespace {

using tables::Load16;
using tables::Store16;
using tables::Store32;

constexpr uint32_t kFirstListV1 = 2;
// The entry count takes two bytes and the first entry starts four bytes after it.
constexpr uint32_t kCountToEntries = 4;
constexpr uint32_t kEntryNameId = 2;
// A name is looked at for its '.' over this many characters.
constexpr uint32_t kNameDotSearch = 40;
constexpr int32_t kLargestLimit = 0x7FFF;
constexpr uint32_t kUnlinkedStart = 0xFFFFFFFE; // end of chain: readers see no sectors
constexpr char kMacrosModule[] = "MACROS";

// The table's entry list: T (the count's place), 0; -2 a version 2 or 3 table without
// one; -5 not a table.
int8_t FindEntryList(const uint8_t* t, uint32_t length, uint32_t& at) {
    if (length < 2 || t[0] != kWord6TableMark || t[1] < kFirstTableVersion ||
        t[1] > kLastTableVersion)
        return -5;
    if (t[1] == kFirstTableVersion) {
        at = kFirstListV1;
        return length >= kFirstListV1 + kCountToEntries ? 0 : -5;
    }
    // The count stands four bytes before the first entry, so a mark sooner is not one.
    for (uint32_t p = kCountToEntries; p < length; ++p) {
        if (t[p] != kWord97EntryMark)
            continue;
        const uint16_t n = Load16(t + p - kCountToEntries);
        // A mark whose count is 0 ends the search with -5, so a table is never taken as empty.
        if (n == 0)
            return -5;
        // Room for n entries from p plus five bytes is required: length 100, p 10, n 3 leaves 85
        // bytes for 72, and marks are then checked at 34 and 58.
        if (int64_t{length} - p - 5 < int64_t{n} * kWord97EntrySize)
            continue;
        bool all = true;
        for (uint32_t k = 1; k < n && all; ++k)
            all = t[p + k * kWord97EntrySize] == kWord97EntryMark;
        if (all) {
            at = p - kCountToEntries;
            return 0;
        }
    }
    return -2;
}

uint16_t EntryCount(const uint8_t* t, uint32_t at) {
    return Load16(t + at);
}

bool EntriesFit(uint32_t length, uint32_t at, uint16_t count) {
    return uint64_t{at} + kCountToEntries + uint64_t{count} * kWord97EntrySize <= length;
}

// The module name of the macro whose name record is id: the text between the first '.'
// and the next one, from the first name list after the entries whose count covers them.
bool ModuleNameOf(const uint8_t* t, uint32_t length, uint32_t at, uint16_t count, uint16_t id,
                  std::string& name) {
    name.clear();
    for (uint64_t p = at + kCountToEntries + uint64_t{count} * kWord97EntrySize; p < length; ++p) {
        if (t[p] != kNameListMark)
            continue;
        // The list's own count must cover every entry, or the mark is taken for a stray byte and
        // the search goes on.
        if (p + 3 > length || Load16(t + p + 1) < count)
            continue;
        const uint32_t list = static_cast<uint32_t>(p + 1);
        const auto limit = static_cast<int16_t>(std::min<int64_t>(length - list, kLargestLimit));
        const int32_t off = FindMacroName(t + list, limit, id);
        if (off == 0)
            continue;
        // Characters are two bytes apart and only the low byte is kept; reading stops at a 0, the
        // next '.', the table's end or 32 characters, so Project.Module1.AutoOpen yields Module1.
        for (uint32_t c = list + static_cast<uint32_t>(off);
             c + 2 <= length && name.size() < kModuleNameChars; c += 2) {
            if (t[c] == 0 || t[c] == '.')
                break;
            name += static_cast<char>(t[c]);
        }
        return true;
    }
    return false;
}

bool ModuleNameOfEntry(const uint8_t* t, uint32_t length, uint32_t at, uint16_t i,
                       std::string& name) {
    const uint16_t count = EntryCount(t, at);
    const uint8_t* entry = t + at + kCountToEntries + uint32_t{i} * kWord97EntrySize;
    return ModuleNameOf(t, length, at, count, Load16(entry + kEntryNameId), name);
}

// An entry's name, its letters upper-cased, equals name exactly.
bool NameMatches(const uint8_t* entry, const std::string& name) {
    size_t chars = 0;
    while (chars < dirent::kNameChars && (entry[2 * chars] != 0 || entry[2 * chars + 1] != 0))
        ++chars;
    if (chars != name.size())
        return false;
    for (size_t i = 0; i < chars; ++i) {
        // Only low bytes are compared and only the entry's letters are upper-cased, so a
        // lower-case letter in name never matches.
        uint8_t c = entry[2 * i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<uint8_t>(c - 'a' + 'A');
        if (c != static_cast<uint8_t>(name[i]))
            return false;
    }
    return true;
}

int8_t Failure(const DocumentContext& ctx) {
    return ctx.Fault == OleFault::Engine ? -1 : -5;
}

void AddressTable(DocumentContext& ctx) {
    // The I/O target in ctx is shared with other streams (ZeroStream re-aims it), so every table
    // read or write first points it back here.
    ctx.IoStart = ctx.TableStart;
    ctx.IoInMini = ctx.TableInMini;
}

// The table into engine memory: 0, -5 (too long, not inside 1Table, encrypted, or
// unreadable) or -1.
int8_t ReadWord97Table(DocumentContext& ctx, EngineMemory& copy) {
    if (ctx.MacroTableSize > kOleMaxTransfer || (ctx.FibFlags & fib::kEncryptedBit) ||
        uint64_t{ctx.MacroTableOffset} + ctx.MacroTableSize > ctx.TableSize)
        return -5;
    if (!copy.Allocate(ctx.MacroTableSize))
        return -5;
    AddressTable(ctx);
    int64_t position = 0;
    if (!StreamPosition(ctx, ctx.MacroTableOffset, position))
        return Failure(ctx);
    // Sector 0 starts after the header's sector, hence the minus one: a position of 13 sectors and
    // 64 bytes gives sector 12, offset 64.
    ctx.MacroSector = static_cast<int32_t>(position / kOleSectorSize - 1);
    ctx.MacroSectorOffset = static_cast<int32_t>(position % kOleSectorSize);
    if (!ReadStream(ctx, ctx.MacroTableOffset, copy.data(), ctx.MacroTableSize))
        return Failure(ctx);
    return 0;
}

// The 1Table entry: its start, size and place.
int8_t FindTableStream(DocumentContext& ctx) {
    ctx.TableInMini = 0;
    DirectoryWalk walk(ctx);
    while (const uint8_t* entry = walk.Next()) {
        if (SameEntryName(entry, "1Table") != 0)
            continue;
        ctx.TableStart = EntryStart(entry);
        ctx.TableSize = EntrySize(entry);
        ctx.TableInMini = ctx.TableSize < ctx.MiniCutoff ? 1 : 0;
        return 0;
    }
    // A walk cut short by an engine fault gives -1; a finished walk without 1Table gives -5.
    return !walk.Ended() && ctx.Fault == OleFault::Engine ? -1 : -5;
}

class Word97Removal {
public:
    Word97Removal(DocumentContext& ctx, int16_t index) : ctx_(ctx), index_(index) {}

    int Run() {
        if (int8_t r = ReadWord97Table(ctx_, copy_); r != 0)
            return r == -1 ? -1 : ClearDocumentMacros(ctx_, true);
        t_ = copy_.data();
        length_ = ctx_.MacroTableSize;
        if (FindEntryList(t_, length_, at_) != 0)
            return ClearDocumentMacros(ctx_, true);
        const uint16_t count = EntryCount(t_, at_);
        std::string name;
        if (index_ < 0 || index_ >= count || !EntriesFit(length_, at_, count) ||
            !ModuleNameOfEntry(t_, length_, at_, static_cast<uint16_t>(index_), name) ||
            name.empty())
            return ClearDocumentMacros(ctx_, true);
        // A module that is not there leaves only the table to change.
        if (HandleModuleStream(ctx_, name, 1) == -1)
            return -1;
        // A table with one entry goes the way index -2 goes in RemoveWord97Macro.
        if (count == 1)
            return ClearDocumentMacros(ctx_, false);
        int16_t at = index_;
        // Each pass deletes one entry and writes the shorter copy over the table's start. The loop
        // repeats, at index 0, while the new first entry belongs to the same module.
        do {
            Delete(static_cast<uint16_t>(at));
            AddressTable(ctx_);
            if (!WriteStream(ctx_, ctx_.MacroTableOffset, t_, length_))
                return -1;
        } while (NextMacroOfModule(ctx_, t_, length_, name, at_, at) == 1);
        // An emptied table is recorded in the FIB as length 0. Any stored length under
        // kWordMinMacroTable returns 8 instead of 0.
        const uint32_t stored = EntryCount(t_, at_) == 0 ? 0 : length_;
        if (!WriteFibValue(ctx_, fib::kWord97MacroLength, stored) || !ClearTemplateBit(ctx_))
            return -1;
        return stored < kWordMinMacroTable ? 8 : 0;
    }

private:
    // Shifts everything after entry i, name lists included, down 24 bytes, then zeroes the freed
    // tail. With at_ 2 and i 1, the bytes from 54 move to 30. i must be below the current count.
    void Delete(uint16_t i) {
        Store16(t_ + at_, static_cast<uint16_t>(EntryCount(t_, at_) - 1));
        const uint32_t e = at_ + kCountToEntries + uint32_t{i} * kWord97EntrySize;
        std::memmove(t_ + e, t_ + e + kWord97EntrySize, length_ - e - kWord97EntrySize);
        std::memset(t_ + length_ - kWord97EntrySize, 0, kWord97EntrySize);
        length_ -= kWord97EntrySize;
    }

    DocumentContext& ctx_;
    int16_t index_;
    EngineMemory copy_;
    uint8_t* t_ = nullptr;
    uint32_t length_ = 0;
    uint32_t at_ = 0;
};

} // namespace

int32_t FindMacroName(const uint8_t* list, int16_t limit, uint16_t id) {
    // Records follow the list's two-byte count; each holds an id, a character count, two bytes per
    // character and two more. A record at 2 with 10 characters puts the next one at 28.
    int32_t r = 2;
    while (r + 4 <= limit) {
        const uint16_t chars = Load16(list + r + 2);
        if (Load16(list + r) == id) {
            for (uint32_t k = 0; k < chars && k < kNameDotSearch; ++k) {
                const int32_t c = r + 4 + static_cast<int32_t>(2 * k);
                if (c + 2 > limit)
                    return 0;
                if (list[c] == '.')
                    return c + 2;
            }
            return 0;
        }
        r += 6 + 2 * int32_t{chars};
    }
    return 0;
}

int8_t ZeroStream(DocumentContext& ctx, int32_t start, uint32_t size) {
    AddressStream(ctx, start, size);
    const uint32_t unit = ctx.IoInMini ? kOleMiniSectorSize : kOleSectorSize;
    static constexpr uint8_t kZeros[kOleSectorSize] = {};
    // Cleared so that Failure reports a fault from these writes, not an earlier one.
    ctx.Fault = OleFault::None;
    // Whole units are written, so a stream of one and a half units takes two writes, at 0 and at
    // one unit.
    for (uint64_t at = 0; at < size; at += unit)
        if (StreamIo(ctx, static_cast<uint32_t>(at), const_cast<uint8_t*>(kZeros),
                     static_cast<uint16_t>(unit), 1) != static_cast<int32_t>(unit))
            return Failure(ctx);
    return 0;
}

int8_t HandleModuleStream(DocumentContext& ctx, const std::string& name, uint8_t wipe) {
    const bool macros = name == kMacrosModule;
    bool passed = false;
    DirectoryWalk walk(ctx);
    while (const uint8_t* entry = walk.Next()) {
        if (!NameMatches(entry, name))
            continue;
        // The storage of that name comes first; the module is the stream after it.
        if (macros && !passed) {
            passed = true;
            continue;
        }
        // For "MACROS", a second match that is not a stream ends the search with -5; other names
        // skip such matches.
        if (EntryType(entry) != kEntryStream) {
            if (macros)
                return -5;
            continue;
        }
        const int32_t start = EntryStart(entry);
        const uint32_t size = EntrySize(entry);
        if (!wipe)
            return CheckVbaModule(ctx, start, size);
        // The entry's file position is read before zeroing; the unlinked copy is written back
        // there.
        const int64_t position = walk.Position();
        const int8_t r = ZeroStream(ctx, start, size);
        // A -5 from zeroing still lets the entry be unlinked, and that -5 is what is returned.
        if (r == -1)
            return -1;
        uint8_t unlinked[kOleDirEntrySize];
        std::memcpy(unlinked, entry, sizeof unlinked);
        Store32(unlinked + dirent::kStart, kUnlinkedStart);
        Store32(unlinked + dirent::kSize, 0);
        if (!WriteAtFile(ctx, position, unlinked, sizeof unlinked))
            return Failure(ctx);
        return r;
    }
    return !walk.Ended() && ctx.Fault == OleFault::Engine ? -1 : -5;
}

int NextMacroOfModule(DocumentContext&, const uint8_t* table, uint32_t length,
                      const std::string& name, uint32_t t, int16_t& index) {
    if (EntryCount(table, t) == 0)
        return 0;
    std::string first;
    if (!ModuleNameOfEntry(table, length, t, 0, first) || first != name)
        return 0;
    index = 0;
    return 1;
}

int8_t ScanWord97Macros(DocumentContext& ctx) {
    if (int8_t r = FindTableStream(ctx); r != 0)
        return r;
    EngineMemory copy;
    if (int8_t r = ReadWord97Table(ctx, copy); r != 0)
        return r;
    const uint8_t* t = copy.data();
    const uint32_t length = ctx.MacroTableSize;
    uint32_t at = 0;
    if (int8_t r = FindEntryList(t, length, at); r != 0)
        return r;
    const uint16_t count = EntryCount(t, at);
    if (static_cast<int16_t>(count) < 1 || !EntriesFit(length, at, count))
        return -5;
    ctx.MacroItemCount = count;
    // Stays -3 unless some module was missing, which gives -5; a 2 stops the loop at once. The
    // results -3, -5, -3 give -5.
    int8_t result = -3;
    for (uint16_t i = 0; i < count; ++i) {
        std::string name;
        if (!ModuleNameOfEntry(t, length, at, i, name) || name.empty())
            return -5;
        const int8_t r = HandleModuleStream(ctx, name, 0);
        if (r == 2) {
            ctx.FoundMacro = static_cast<int16_t>(i);
            return 2;
        }
        if (r == -1)
            return -1;
        if (r == -5 && result == -3)
            result = -5;
    }
    return result;
}

int RemoveWord97Macro(DocumentContext& ctx, int16_t index) {
    if (ctx.FoundMacro == -1)
        return ClearDocumentMacros(ctx, true);
    HeldAllocationTables held(ctx);
    if (ReloadAllocationTables(ctx) != 0)
        return ctx.Fault == OleFault::Engine ? -1 : ClearDocumentMacros(ctx, true);
    if (index == -2)
        return ClearDocumentMacros(ctx, false);
    return Word97Removal(ctx, index).Run();
}

} // namespace wd::engine
