/*
 * Loads the macro pattern table from a file in the folder of table file 1, and searches it. The
 * load walks the section headers to the pattern section, unscrambles each record into an in-memory
 * entry and builds the index over the entries. MatchMacroSignature searches the work buffer
 * through that index, but only while it serves the current table; otherwise it tries the patterns
 * one by one. It marks a hit by raising its first byte by 2. ScanRawFile moves the file through
 * the same buffer in chunks, each behind a pattern-length overlap, and when cleaning writes the
 * changed bytes back. All of it works on the shared Library.Tables set, so LoadMacroTable must
 * come before any search.
 */
#include "macro_table.h"

#include "name_tables.h"
#include "wd/engine/limits.h"
#include "wd/platform/drives.h"
#include "wd/tables/name_table_format.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace wd::engine {
namespace {

using namespace wd::tables;

constexpr char kCapFamily[] = "Winword.CAP";
constexpr size_t kNoRemovalMark = 8; // ninth character of the name
constexpr uint8_t kCannotRemove = 250;

// Closes the table file on every way out; the close is not checked.
struct CloseOnExit {
    // -1 stands for no open file, and nothing is closed then.
    int32_t handle;
    ~CloseOnExit() {
        if (handle != -1)
            EngineClose(handle);
    }
};

// Sets the status and answers 0, so callers can write return Fail(...).
int Fail(uint32_t status) {
    SetStatus(status);
    return 0;
}

// Compares at most size characters and stops at the first NUL in either string. A name that is a
// matching beginning of family counts as the same start, and so does an empty name.
bool SameStart(const char* name, size_t size, const char* family) {
    for (size_t i = 0; i < size && name[i] != '\0' && family[i] != '\0'; ++i) {
        if (name[i] != family[i])
            return false;
    }
    return true;
}

// Each pattern in table order with a skip search of its own, the shift table built
// afresh; the first one found, at its leftmost place.
bool FindLiteral(const MacroPattern* patterns, uint16_t count, const uint8_t* buffer, int64_t end,
                 uint16_t& entry, size_t& at) {
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* pattern = patterns[i].Pattern;
        uint8_t shift[256];
        // A byte that is not in the pattern allows a shift of the whole pattern length.
        std::memset(shift, kMacroPatternLength, sizeof shift);
        // Later positions overwrite earlier ones, so each byte gets its distance from its
        // rightmost place to the end. The last byte gets 0, and a byte 3 places from the end gets
        // 3.
        for (size_t j = 0; j < kMacroPatternLength; ++j)
            shift[pattern[j]] = static_cast<uint8_t>(kMacroPatternLength - 1 - j);
        // end is the last start position, inclusive, so every p reads buffer[p] to buffer[p +
        // length - 1].
        for (int64_t p = 0; p <= end;) {
            size_t k = kMacroPatternLength;
            // Compares from the last byte backwards; k ends as the count of bytes still unmatched.
            while (k > 0 && buffer[p + static_cast<int64_t>(k) - 1] == pattern[k - 1])
                --k;
            if (k == 0) {
                entry = i;
                at = static_cast<size_t>(p);
                return true;
            }
            // A mismatch at the last byte never meets the shift of 0 that the pattern's
            // last byte has, so the search always moves on.
            p += k == kMacroPatternLength
                     ? shift[buffer[p + static_cast<int64_t>(kMacroPatternLength) - 1]]
                     : 1;
        }
    }
    return false;
}

} // namespace

int LoadMacroTable(ScanBlock* block, TableSet& set) {
    // Set first, so every early return of 0 that does not call Fail reports a failure.
    SetStatus(status::kFailed);
    if (!block || !block->Table1Path)
        return 0;
    std::string path(block->Table1Path);
    // Keeps the folder part of table file 1's path and puts the macro table's name after it.
    path = path.substr(0, platform::NameStart(path)) + kMacroTableName;
    if (path.size() >= kPathBufferSize)
        return 0;
    CloseOnExit file{EngineOpen(path.c_str(), REQ_OPEN)};
    const int32_t h = file.handle;
    if (h == -1)
        return 0;
    int32_t size = EngineFileSize(h);
    // The file is checked against a proof only when the set is proven. The walk below reads from
    // offset 0, so the file is rewound after the check.
    if (size < 0 ||
        !FileMatchesProof(h, size, set.Proven ? set.Proof.FileHash(TableRole::Macros) : nullptr) ||
        EngineSeek(h, 0, 0) == -1)
        return 0;

    uint8_t header[kSectionHeaderSize];
    // The file offset just past the last header read, used to keep a skip inside the file.
    int64_t position = 0;
    for (;;) {
        if (EngineRead(h, header, kSectionHeaderSize) != static_cast<int32_t>(kSectionHeaderSize))
            return Fail(status::kFailed); // the end of the file: no pattern section
        if (std::memcmp(header, kSectionMagic, sizeof kSectionMagic) != 0)
            return Fail(status::kMacroTableDamaged);
        position += kSectionHeaderSize;
        uint32_t sectionSize = Load32(header + section::kSize);
        // A section smaller than its header would lead the walk back into itself.
        if (sectionSize < kSectionHeaderSize)
            return Fail(status::kMacroTableDamaged);
        if (Load32(header + section::kType) == kMacroSectionType)
            break;
        // The section's body; the seek with origin 1 moves forward from the current place, past
        // the body.
        int64_t step = sectionSize - kSectionHeaderSize;
        // Beyond the end there is no further header to read.
        if (step > size - position)
            return Fail(status::kFailed);
        if (EngineSeek(h, static_cast<int32_t>(step), 1) == -1)
            return Fail(status::kMacroTableDamaged);
        position += step;
    }
    const uint16_t count = static_cast<uint16_t>(Load32(header + section::kCount));
    // The header still holds the pattern section. The 64-bit product cannot overflow, and the
    // records must fit in the section's body.
    if (Load32(header + section::kRecordSize) != kMacroRecordSize ||
        static_cast<uint64_t>(count) * kMacroRecordSize >
            Load32(header + section::kSize) - kSectionHeaderSize)
        return Fail(status::kMacroTableDamaged);

    EngineMemory table;
    if (!table.Allocate(static_cast<uint32_t>(count) * kMacroEntrySize))
        return Fail(status::kFailed);
    auto* entries = reinterpret_cast<MacroPattern*>(table.data());
    MacroKeys keys;
    // The records follow the pattern section's header directly, one after another.
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t record[kMacroRecordSize];
        if (EngineRead(h, record, kMacroRecordSize) != static_cast<int32_t>(kMacroRecordSize))
            return Fail(status::kMacroTableDamaged);
        keys.Unscramble(record, kMacroRecordSize);
        std::memcpy(entries[i].Pattern, record, kMacroPatternLength);
        std::memcpy(entries[i].Name, record + kMacroNameOffset, kMacroNameSize);
        // Name and End together form a terminated string, even when the name fills all 20
        // characters.
        entries[i].End = '\0';
    }
    // The index remembers this address and count. A search uses it only while MacroTable.data()
    // and MacroCount still equal them, and falls back to the literal search otherwise.
    set.MacroIndex.Build(table.data(), kMacroEntrySize, count);
    // The set's old table and count are replaced only here, after every check has passed.
    set.MacroTable = std::move(table);
    set.MacroCount = count;
    SetStatus(status::kClean);
    return 1;
}

int FreeMacroTable() {
    TableSet& set = Library.Tables;
    // The index is cleared only when the engine freed the table.
    if (!set.MacroTable.Free())
        return 0;
    set.MacroIndex.Clear();
    return 1;
}

int MatchMacroSignature(DocumentContext& ctx, int16_t len, MacroSearch how) {
    // Cleared on every call; CleanState, by contrast, is only ever set here and never reset.
    ctx.CapMatch = 0;
    const TableSet& set = Library.Tables;
    const auto* patterns = reinterpret_cast<const MacroPattern*>(set.MacroTable.data());
    if (set.MacroCount == 0 || !patterns)
        return -3;
    // Never past the buffer, whatever the caller asks.
    const int64_t end = std::min<int64_t>(len, static_cast<int64_t>(sizeof ctx.Buffer)) -
                        static_cast<int64_t>(kMacroPatternLength);
    // Fewer bytes than one pattern leave no position. With len equal to the pattern length, end is
    // 0 and exactly one position is searched.
    if (end < 0)
        return -3;
    size_t at = 0;
    uint16_t entry = 0;
    // Find takes a count of positions, so end + 1.
    bool found =
        how == MacroSearch::Indexed && set.MacroIndex.Serves(set.MacroTable.data(), set.MacroCount)
            ? set.MacroIndex.Find(ctx.Buffer, static_cast<size_t>(end) + 1, entry, at)
            : FindLiteral(patterns, set.MacroCount, ctx.Buffer, end, entry, at);
    if (!found)
        return -3;
    if (patterns[entry].Name[kNoRemovalMark] == '!')
        ctx.CleanState = kCannotRemove;
    if (SameStart(patterns[entry].Name, sizeof patterns[entry].Name, kCapFamily))
        ctx.CapMatch = 1;
    // Raising the byte (it wraps within uint8_t) means the same match no longer appears, so a
    // repeated search finds the next one.
    ctx.Buffer[at] = static_cast<uint8_t>(ctx.Buffer[at] + 2);
    return 2;
}

int8_t ScanRawFile(DocumentContext& ctx, bool clean, MacroSearch how) {
    ctx.WordDocStart = -1;
    ctx.WordDocInMini = 0;
    ctx.FoundMacro = -1;
    int8_t verdict = -3;
    const int32_t h = ctx.Handle;
    // Seeking to the end with origin 2 answers the file size; the file is then rewound.
    int32_t size = EngineSeek(h, 0, 2);
    if (size == -1 || EngineSeek(h, 0, 0) == -1)
        return -1;
    // The buffer holds a pattern-length overlap followed by the chunk. The first overlap is zeros,
    // so a match cannot start before the file does.
    std::memset(ctx.Buffer, 0, kMacroPatternLength);
    uint8_t* chunk = ctx.Buffer + kMacroPatternLength;
    int64_t position = 0; // of the chunk in the file
    for (int64_t remaining = size; remaining > 0;
         remaining -= static_cast<int64_t>(kRawChunkSize)) {
        int32_t want = static_cast<int32_t>(std::min<int64_t>(remaining, kRawChunkSize));
        int32_t got = EngineRead(h, chunk, want);
        if (got < 0)
            return -1;
        // A file that ends before its size said has nothing more to search, and a write
        // of nothing would cut it.
        if (got == 0)
            break;
        auto len = static_cast<int16_t>(got + static_cast<int32_t>(kMacroPatternLength));
        // After each defuse the same chunk is searched again. kMaxDefusesPerChunk hits are
        // defused, and one more hit makes the scan fail.
        for (size_t defused = 0; MatchMacroSignature(ctx, len, how) == 2; ++defused) {
            // Without cleaning, the first hit answers 2 at once and the file is left as it was.
            if (!clean)
                return 2;
            if (defused == kMaxDefusesPerChunk)
                return -1;
            verdict = 2;
            // Seeks back over the chunk just read and rewrites it, which leaves the file position
            // at the chunk's end again.
            if (EngineSeek(h, -got, 1) == -1 || EngineWrite(h, chunk, got) != got) {
                ctx.Result = -1;
                return -1;
            }
            // The overlap may hold the defused byte; the first chunk's zeros are not file.
            if (position >= static_cast<int64_t>(kMacroPatternLength)) {
                // From the chunk's end, going back the overlap plus the chunk reaches position
                // minus the pattern length, where the overlap's bytes lie in the file. After
                // writing them, the seek forward by got returns to the chunk's end.
                const auto back = static_cast<int32_t>(kMacroPatternLength) + got;
                if (EngineSeek(h, -back, 1) == -1 ||
                    EngineWrite(h, ctx.Buffer, static_cast<int32_t>(kMacroPatternLength)) !=
                        static_cast<int32_t>(kMacroPatternLength) ||
                    EngineSeek(h, got, 1) == -1) {
                    ctx.Result = -1;
                    return -1;
                }
            }
        }
        // Brings the bytes at the end of the chunk area to the front; for a full chunk these are
        // its last pattern-length bytes. A pattern that crosses the boundary is then found in the
        // next search.
        std::memmove(ctx.Buffer, ctx.Buffer + kRawChunkSize, kMacroPatternLength);
        position += got;
    }
    // 2 only once some hit was defused; -3 when the whole file held none.
    return verdict;
}

} // namespace wd::engine
