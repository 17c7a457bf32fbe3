/*
 * Parses and edits an in-memory copy of a Word 6/95 macro table held by MacroTableView.
 * ReadWord6Header must run first to set the version, count and entry list. LocateNameTables then
 * finds the name list by scanning back from the end, and the string table that ends right before
 * it; FindMacroByName, RemoveString and RemoveMacroEntry use those positions. Every removal goes
 * through Cut, which shifts the later bytes down, zeros the freed end and shortens Length, so each
 * removal also lowers the stored positions that lay after the cut.
 */
#include "word6_macro_table.h"

#include "wd/tables/table_format.h"

#include <cctype>
#include <cstring>

namespace wd::engine {
namespace {

using tables::Load16;
using tables::Store16;

// A name list's record count is below the entry count plus this.
constexpr uint32_t kNameListSlack = 40;
// Version 1 entries follow the mark byte, the version byte and the 2-byte count.
constexpr int32_t kFirstEntryV1 = 4;
// A string-table length word of 0xFFFF means the real length is in the next word and strings carry
// 2-byte lengths.
constexpr uint16_t kLongForm = 0xFFFF;

// Takes count bytes out at position: the rest moves down and the end becomes zeros.
void Cut(MacroTableView& view, int32_t position, int32_t count) {
    // Requires position + count <= Length; the buffer itself keeps its size.
    std::memmove(view.Base + position, view.Base + position + count,
                 static_cast<size_t>(view.Length - position - count));
    std::memset(view.Base + view.Length - count, 0, static_cast<size_t>(count));
    view.Length -= count;
}

// 64-bit sums, so a large count cannot wrap.
bool Fits(const MacroTableView& view, int64_t position, int64_t count) {
    return position >= 0 && count >= 0 && position + count <= view.Length;
}

// The size of string k of the table at position, or 0 when it does not fit before the
// name list.
int32_t StringSize(const MacroTableView& view, int32_t position) {
    // With long strings a word n gives 2n + 4 bytes (n = 5 gives 14); otherwise a byte n gives n +
    // 3 (n = 5 gives 8).
    if (view.LongStrings) {
        if (!Fits(view, position, 2))
            return 0;
        return 2 * Load16(view.Base + position) + 4;
    }
    if (!Fits(view, position, 1))
        return 0;
    return view.Base[position] + 3;
}

} // namespace

bool ReadWord6Header(MacroTableView& view, bool& listMissing) {
    listMissing = false;
    const uint8_t* t = view.Base;
    // The table must start with the 0xFF mark and a version from 1 to 3.
    if (view.Length < 2 || t[0] != kWord6TableMark || t[1] < kFirstTableVersion ||
        t[1] > kLastTableVersion)
        return false;
    view.Version = t[1];
    if (view.Version == kFirstTableVersion) {
        if (view.Length < kFirstEntryV1)
            return false;
        view.Count = Load16(t + 2);
        view.Entries = kFirstEntryV1;
    } else {
        view.Entries = -1;
        // The list is the first mark byte whose preceding word n is nonzero and whose n entries,
        // 24 bytes apart, all start with the mark and fit in the table. For example, a count of 2
        // at bytes 5 and 6 with marks at 7 and 31 gives Entries 7 and Count 2.
        for (int32_t p = 2; p < view.Length && view.Entries < 0; ++p) {
            if (t[p] != kWord6EntryMark)
                continue;
            const uint16_t n = Load16(t + p - 2);
            if (n == 0 || static_cast<int64_t>(view.Length) - p - 5 < int64_t{n} * kWord6EntrySize)
                continue;
            bool all = true;
            for (uint32_t k = 1; k < n && all; ++k)
                all = t[p + k * kWord6EntrySize] == kWord6EntryMark;
            if (all) {
                view.Entries = p;
                view.Count = n;
            }
        }
        if (view.Entries < 0) {
            listMissing = true;
            return false;
        }
    }
    // False when the entries found run past the table.
    return Fits(view, view.Entries, int64_t{view.Count} * kWord6EntrySize);
}

void LocateNameTables(MacroTableView& view) {
    view.StringTable = -1;
    view.NameList = -1;
    const uint8_t* t = view.Base;
    // Scanning from the end finds the last name-list mark whose count word is below Count + 40;
    // byte 0 is never taken.
    for (int32_t p = view.Length - 1; p > 0; --p) {
        if (t[p] == kNameListMark && Fits(view, p + 1, 2) &&
            Load16(t + p + 1) < view.Count + kNameListSlack) {
            view.NameList = p;
            break;
        }
    }
    if (view.NameList < 0)
        return;
    view.LongStrings = 0;
    for (int32_t q = view.NameList - 1; q > 0; --q) {
        if (t[q] != kStringTableMark || !Fits(view, q + 1, 2))
            continue;
        const uint16_t length = Load16(t + q + 1);
        // The string table must end exactly at the name list: a mark at q = 100 with length 49
        // fits a name list at 150. The long form takes its length from the word at q + 3.
        if (q + length + 1 == view.NameList) {
            view.StringTable = q;
            return;
        }
        if (length == kLongForm && Fits(view, q + 3, 2) &&
            q + Load16(t + q + 3) + 1 == view.NameList) {
            view.StringTable = q;
            view.LongStrings = 1;
            return;
        }
    }
}

// Name records follow the mark and count word: a 2-byte id, a length byte n, then n + 1 more
// bytes, so n = 4 takes 8 bytes. The first entry whose kName equals the matched record's id is
// returned.
int32_t FindMacroByName(const MacroTableView& view, const char* name) {
    if (view.NameList < 0 || view.Count == 0)
        return -1;
    const size_t length = std::strlen(name);
    const uint8_t* t = view.Base;
    for (int32_t p = view.NameList + 3; Fits(view, p, 3);) {
        const uint8_t n = t[p + 2];
        if (!Fits(view, p, n + 4))
            break;
        bool same = n == length;
        for (size_t k = 0; same && k < length; ++k)
            same = std::toupper(t[p + 3 + k]) == std::toupper(static_cast<unsigned char>(name[k]));
        if (same) {
            const uint16_t id = Load16(t + p);
            for (uint16_t i = 0; i < view.Count; ++i)
                if (Load16(view.Entry(i) + word6_entry::kName) == id)
                    return i;
            return -1;
        }
        p += n + 4;
    }
    return -1;
}

// Strings are numbered from 0 after the table header. 0 comes back when n is not reached or a
// string does not fit before the name list.
int32_t RemoveString(MacroTableView& view, uint16_t n) {
    if (view.NameList < 0 || view.StringTable < 0 || view.Count == 0 || n == kNoString)
        return -1;
    uint8_t* t = view.Base;
    const int32_t lengthField = view.StringTable + (view.LongStrings ? 3 : 1);
    int32_t p = view.StringTable + (view.LongStrings ? 5 : 3);
    for (uint16_t k = 0; p < view.NameList; ++k) {
        const int32_t size = StringSize(view, p);
        if (size == 0 || p + size > view.NameList)
            return 0;
        if (k != n) {
            p += size;
            continue;
        }
        Cut(view, p, size);
        // The table's length word and NameList drop by the cut size.
        Store16(t + lengthField, static_cast<uint16_t>(Load16(t + lengthField) - size));
        view.NameList -= size;
        // Entries that named the removed string lose it; higher indexes move down by one, so
        // removing string 2 turns index 3 into 2.
        for (uint16_t i = 0; i < view.Count; ++i) {
            for (uint32_t field : {word6_entry::kString1, word6_entry::kString2}) {
                const uint16_t index = Load16(view.Entry(i) + field);
                if (index == n)
                    Store16(view.Entry(i) + field, kNoString);
                else if (index != kNoString && index > n)
                    Store16(view.Entry(i) + field, static_cast<uint16_t>(index - 1));
            }
        }
        return size;
    }
    return 0;
}

int32_t RemoveMacroEntry(MacroTableView& view, uint16_t i) {
    if (view.Count == 0 || i >= view.Count ||
        !Fits(view, view.Entries + int64_t{i} * kWord6EntrySize, kWord6EntrySize))
        return 0;
    int32_t removed = 0;
    uint8_t* t = view.Base;
    const uint16_t id = Load16(view.Entry(i) + word6_entry::kName);
    if (id != kNoName && view.NameList >= 0) {
        // The macro's name record is cut and the name list's count word lowered by one.
        for (int32_t p = view.NameList + 3; Fits(view, p, 3);) {
            const int32_t size = t[p + 2] + 4;
            if (!Fits(view, p, size))
                break;
            if (Load16(t + p) == id) {
                Cut(view, p, size);
                Store16(t + view.NameList + 1,
                        static_cast<uint16_t>(Load16(t + view.NameList + 1) - 1));
                removed += size;
                break;
            }
            p += size;
        }
    }
    // The indexes are read again after each removal: it renumbers them.
    for (uint32_t field : {word6_entry::kString1, word6_entry::kString2}) {
        const uint16_t index = Load16(view.Entry(i) + field);
        if (index != kNoString) {
            const int32_t size = RemoveString(view, index);
            removed += size > 0 ? size : 0;
        }
    }
    // The entry is cut only when it lies before the string table; the count word two bytes before
    // the list (at 2 for version 1) and both later positions move down with it.
    const int32_t entry = view.Entries + i * static_cast<int32_t>(kWord6EntrySize);
    if (view.StringTable >= 0 &&
        entry + static_cast<int32_t>(kWord6EntrySize) <= view.StringTable) {
        Cut(view, entry, kWord6EntrySize);
        Store16(t + view.Entries - 2, static_cast<uint16_t>(Load16(t + view.Entries - 2) - 1));
        --view.Count;
        view.StringTable -= kWord6EntrySize;
        view.NameList -= kWord6EntrySize;
        removed += kWord6EntrySize;
    }
    return removed;
}

} // namespace wd::engine
