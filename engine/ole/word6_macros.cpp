/*
 * Scans and cleans the WordBasic macros of a Word 6/95 document in its WordDocument stream.
 * ScanWordMacros reads the macro table named by the FIB into engine memory, decodes each entry's
 * code with its one-byte XOR key, and matches it against the macro patterns, leaving a hit's index
 * in ctx.FoundMacro. RemoveWordBasicMacros reloads the allocation tables and runs Word6Removal on
 * a fresh copy of the table. The removal takes out a named pair or all short macros, or blanks the
 * infected macro's code and drops its entry, then writes the table and its new length back. When
 * the table cannot be used, ClearDocumentMacros is called.
 */
#include "word6_macros.h"

#include "compound_file.h"
#include "engine_requests.h"
#include "fib_detach.h"
#include "macro_table.h"
#include "office_scanners.h"
#include "wd/tables/table_format.h"
#include "word6_macro_table.h"
#include "word_fib.h"

#include <algorithm>
#include <cstring>

namespace wd::engine {
namespace {

using tables::Load16;
using tables::Load32;

// An empty main macro, as WordBasic stores it, and what fills the rest of the code.
constexpr uint8_t kEmptyMacro[] = {0x01, 0x00, 0x64, 0x1B, 0x69, 0x04, 0x4D,
                                   0x41, 0x49, 0x4E, 0x64, 0x1A, 0x1B};
// Written, XORed with the macro's key, over the code after the empty macro.
constexpr uint8_t kEmptyFill = 0x64;
// Fill is written from a stack buffer of this many bytes at a time.
constexpr uint32_t kFillPiece = 512;
// Macros of at most this many bytes of code are taken out together.
constexpr uint32_t kShortMacro = 14;
// Looked up only when ctx.CapMatch is set; names match without regard to letter case.
constexpr const char* kCapPair[] = {"TOOLSMACRO", "FILETEMPLATES"};

// Each read and write here calls this first, because the context's I/O target is shared with other
// streams.
void AddressWordDocument(DocumentContext& ctx) {
    ctx.IoStart = ctx.WordDocStart;
    ctx.IoInMini = ctx.WordDocInMini;
}

// The sum is taken in 64 bits: offset 0xFFFFFFF0 with length 0x20 does not wrap and is refused.
bool InWordDocument(const DocumentContext& ctx, uint64_t offset, uint64_t length) {
    return offset + length <= ctx.WordDocSize;
}

// The table read into engine memory: 0, -5 when it cannot be a table (too long, outside
// the stream, encrypted, unreadable) or -1 when the engine failed.
int8_t ReadWord6Table(DocumentContext& ctx, EngineMemory& copy) {
    if (ctx.MacroTableSize > kOleMaxTransfer || (ctx.FibFlags & fib::kEncryptedBit) ||
        !InWordDocument(ctx, ctx.MacroTableOffset, ctx.MacroTableSize))
        return -5;
    // A refused allocation is also -5.
    if (!copy.Allocate(ctx.MacroTableSize))
        return -5;
    AddressWordDocument(ctx);
    if (!ReadStream(ctx, ctx.MacroTableOffset, copy.data(), ctx.MacroTableSize))
        return ReadFailure(ctx);
    return 0;
}

// The copy goes back to its place, and the FIB learns its new length.
bool WriteTableBack(DocumentContext& ctx, const MacroTableView& view) {
    // If the FIB write fails after the table write, the table is already changed; both cases give
    // false.
    AddressWordDocument(ctx);
    return WriteStream(ctx, ctx.MacroTableOffset, view.Base, static_cast<uint32_t>(view.Length)) &&
           WriteFibValue(ctx, fib::kWord6MacroLength, static_cast<uint32_t>(view.Length));
}

class Word6Removal {
public:
    Word6Removal(DocumentContext& ctx, int16_t index) : ctx_(ctx), index_(index) {}

    int Run() {
        // -2 clears the macros with false; every fallback below passes true.
        if (index_ == -2)
            return ClearDocumentMacros(ctx_, false);
        if (int8_t r = ReadWord6Table(ctx_, copy_); r != 0)
            return r == -1 ? -1 : ClearDocumentMacros(ctx_, true);
        view_.Base = copy_.data();
        view_.Length = static_cast<int32_t>(ctx_.MacroTableSize);
        bool listMissing = false;
        // An index outside the entries also clears the macros.
        if (!ReadWord6Header(view_, listMissing) || index_ < 0 || index_ >= view_.Count)
            return ClearDocumentMacros(ctx_, true);
        LocateNameTables(view_);
        // When the pair removal takes anything out, the table is written and the infected macro is
        // left as it is.
        if (ctx_.CapMatch) {
            int32_t removed = 0;
            for (const char* name : kCapPair) {
                const int32_t i = FindMacroByName(view_, name);
                if (i >= 0)
                    removed += RemoveMacroEntry(view_, static_cast<uint16_t>(i));
            }
            if (removed > 0)
                return WriteTableBack(ctx_, view_) ? 0 : -1;
        }
        int32_t removed = 0;
        // Going down from the last entry keeps the indexes still to visit valid while each removal
        // shifts the later entries.
        for (int32_t i = view_.Count - 1; i >= 0; --i)
            if (Load32(view_.Entry(static_cast<uint16_t>(i)) + word6_entry::kCodeLength) <=
                kShortMacro)
                removed += RemoveMacroEntry(view_, static_cast<uint16_t>(i));
        if (removed > 0)
            return WriteTableBack(ctx_, view_) ? 0 : -1;
        return RemoveInfected();
    }

private:
    int RemoveInfected() {
        const uint8_t* entry = view_.Entry(static_cast<uint16_t>(index_));
        const uint32_t offset = Load32(entry + word6_entry::kCodeOffset);
        const uint32_t length = Load32(entry + word6_entry::kCodeLength);
        const uint8_t key = entry[word6_entry::kKey];
        // Code that is not the stream's is not written over; the table goes instead.
        if (!InWordDocument(ctx_, offset, length))
            return ClearDocumentMacros(ctx_, true);
        // Code shorter than the empty macro is not overwritten, but its entry is still removed.
        if (length >= sizeof kEmptyMacro && WriteEmptyMacro(ctx_, offset, length, key) != 0)
            return -1;
        RemoveMacroEntry(view_, static_cast<uint16_t>(index_));
        if (!WriteTableBack(ctx_, view_) || !ClearTemplateBit(ctx_))
            return -1;
        // A version 1 table left with no entries is cleared with the document's macros.
        if (view_.Count == 0 && view_.Version == 1)
            return ClearDocumentMacros(ctx_, true);
        return 0;
    }

    DocumentContext& ctx_;
    int16_t index_;
    EngineMemory copy_;
    MacroTableView view_;
};

} // namespace

int8_t ScanStreamRange(DocumentContext& ctx, uint32_t offset, uint32_t length, uint8_t key) {
    const uint32_t count = std::min<uint32_t>(length, kDocumentBufferSize);
    if (!InWordDocument(ctx, offset, count))
        return -5;
    // The first kMacroPatternLength bytes are zeroed and the searched length is at least that
    // long, so code shorter than a pattern is matched with zeros after it.
    std::memset(ctx.Buffer, 0, kMacroPatternLength);
    AddressWordDocument(ctx);
    if (!ReadStream(ctx, offset, ctx.Buffer, count))
        return ReadFailure(ctx);
    if (key != 0)
        for (uint32_t i = 0; i < count; ++i)
            ctx.Buffer[i] ^= key;
    const auto searched = static_cast<int16_t>(std::max<uint32_t>(count, kMacroPatternLength));
    return MatchMacroSignature(ctx, searched) == 2 ? 2 : -3;
}

int8_t ScanWordMacros(DocumentContext& ctx) {
    EngineMemory copy;
    if (int8_t r = ReadWord6Table(ctx, copy); r != 0)
        return r;
    MacroTableView view;
    view.Base = copy.data();
    view.Length = static_cast<int32_t>(ctx.MacroTableSize);
    bool listMissing = false;
    if (!ReadWord6Header(view, listMissing))
        return listMissing ? -2 : -5;
    // The count is read as signed, so 0 or 0x8000 and above gives -5.
    if (static_cast<int16_t>(view.Count) <= 0)
        return -5;
    ctx.MacroItemCount = view.Count;
    // -3 unless some entry's code lies outside the stream, which makes it -5; a hit or an engine
    // failure returns at once.
    int8_t result = -3;
    for (uint16_t i = 0; i < view.Count; ++i) {
        const uint8_t* entry = view.Entry(i);
        const int8_t r =
            ScanStreamRange(ctx, Load32(entry + word6_entry::kCodeOffset),
                            Load32(entry + word6_entry::kCodeLength), entry[word6_entry::kKey]);
        if (r == 2) {
            ctx.FoundMacro = static_cast<int16_t>(i);
            return 2;
        }
        if (r == -1)
            return -1;
        if (r == -5)
            result = -5;
    }
    return result;
}

// For example, length 1000 writes the 13-byte empty macro, then fill pieces of 512 and 475 bytes,
// each byte XORed with key.
int WriteEmptyMacro(DocumentContext& ctx, uint32_t offset, uint32_t length, uint8_t key) {
    AddressWordDocument(ctx);
    if (length < sizeof kEmptyMacro)
        return -1;
    uint8_t piece[kFillPiece];
    for (size_t i = 0; i < sizeof kEmptyMacro; ++i)
        piece[i] = kEmptyMacro[i] ^ key;
    if (!WriteStream(ctx, offset, piece, sizeof kEmptyMacro))
        return -1;
    std::memset(piece, kEmptyFill ^ key, sizeof piece);
    for (uint32_t done = sizeof kEmptyMacro; done < length;) {
        const uint32_t count = std::min(kFillPiece, length - done);
        if (!WriteStream(ctx, offset + done, piece, count))
            return -1;
        done += count;
    }
    return 0;
}

int RemoveWordBasicMacros(DocumentContext& ctx, int16_t index) {
    if (ctx.FoundMacro == -1)
        return ClearDocumentMacros(ctx, true);
    HeldAllocationTables held(ctx);
    if (ReloadAllocationTables(ctx) != 0)
        return ctx.Fault == OleFault::Engine ? -1 : ClearDocumentMacros(ctx, true);
    return Word6Removal(ctx, index).Run();
}

} // namespace wd::engine
