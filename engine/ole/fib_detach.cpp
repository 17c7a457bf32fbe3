#include "fib_detach.h"

#include "compound_file.h"
#include "macro_table.h"
#include "wd/tables/table_format.h"
#include "word_fib.h"

#include <algorithm>
#include <memory>

namespace wd::engine {
namespace {

using tables::Load16;
using tables::Load32;
using tables::Store32;

constexpr uint8_t kFibMark[2] = {0xDC, 0xA5}; // the Word 6/95 identifier as stored
constexpr uint32_t kSignatureStep = 16;
// A stream starts on a sector or a mini sector, so a FIB does too.
constexpr int64_t kFibAlignment = kOleMiniSectorSize;
constexpr uint8_t kRenamedMacros = 0x40;

// The FIB's fields, through the WordDocument stream or at a file position.
class Fib {
public:
    Fib(DocumentContext& ctx, int64_t position) : ctx_(ctx), position_(position) {}

    bool Read(uint32_t offset, void* buffer, uint32_t count) {
        if (position_ == kFibOfStream) {
            Address();
            return ReadStream(ctx_, offset, buffer, count);
        }
        return ReadAtFile(ctx_, position_ + offset, buffer, count);
    }
    bool Write(uint32_t offset, const void* buffer, uint32_t count) {
        if (position_ == kFibOfStream) {
            Address();
            return WriteStream(ctx_, offset, buffer, count);
        }
        return WriteAtFile(ctx_, position_ + offset, buffer, count);
    }

    // The table becomes an empty one just before the structure that follows it.
    bool Detach(uint32_t table, uint32_t length, uint32_t following) {
        uint8_t value[4];
        if (!Read(following, value, sizeof value))
            return false;
        Store32(value, Load32(value) - fib::kEmptyTableLength);
        uint8_t two[4];
        Store32(two, fib::kEmptyTableLength);
        return Write(table, value, sizeof value) && Write(length, two, sizeof two);
    }

    bool ClearTemplate() {
        if (!ctx_.NotTemplate)
            return true;
        uint8_t flags = 0;
        if (!Read(fib::kFlags, &flags, 1))
            return false;
        flags &= static_cast<uint8_t>(~fib::kTemplateBit);
        return Write(fib::kFlags, &flags, 1);
    }

private:
    void Address() {
        ctx_.IoStart = ctx_.WordDocStart;
        ctx_.IoInMini = ctx_.WordDocInMini;
    }

    DocumentContext& ctx_;
    int64_t position_;
};

// A FIB found by its signature is written only where one can stand: on a 64-byte
// boundary, not encrypted, with a macro table that lies inside the file.
bool Plausible(DocumentContext& ctx, int64_t position) {
    if (position % kFibAlignment != 0)
        return false;
    uint8_t flags[2];
    uint8_t table[8];
    const uint32_t at = ctx.IsWord97 ? fib::kWord97MacroTable : fib::kWord6MacroTable;
    if (!ReadAtFile(ctx, position + fib::kFlags, flags, sizeof flags) ||
        !ReadAtFile(ctx, position + at, table, sizeof table))
        return false;
    return !(Load16(flags) & fib::kEncryptedBit) &&
           uint64_t{Load32(table)} + Load32(table + 4) <= static_cast<uint64_t>(ctx.FileSize);
}

int Clear(DocumentContext& ctx, int64_t position) {
    return ctx.IsWord97 ? ClearWord97MacroRef(ctx, position) : ClearFibMacroRef(ctx, position);
}

} // namespace

bool WriteFibValue(DocumentContext& ctx, uint32_t offset, uint32_t value) {
    uint8_t bytes[4];
    Store32(bytes, value);
    return Fib(ctx, kFibOfStream).Write(offset, bytes, sizeof bytes);
}

bool ClearTemplateBit(DocumentContext& ctx) {
    return Fib(ctx, kFibOfStream).ClearTemplate();
}

int ClearFibMacroRef(DocumentContext& ctx, int64_t position) {
    Fib f(ctx, position);
    return f.Detach(fib::kWord6MacroTable, fib::kWord6MacroLength, fib::kWord6Following) &&
                   f.ClearTemplate()
               ? 8
               : -1;
}

int ClearWord97MacroRef(DocumentContext& ctx, int64_t position) {
    Fib f(ctx, position);
    if (!f.Detach(fib::kWord97MacroTable, fib::kWord97MacroLength, fib::kWord97Following) ||
        !f.ClearTemplate())
        return -1;
    // The VBA storage "Macros" gets another name, so that it is no longer the project's.
    DirectoryWalk walk(ctx);
    while (const uint8_t* entry = walk.Next()) {
        if (SameEntryName(entry, "Macros") != 0)
            continue;
        const uint8_t renamed = kRenamedMacros;
        return WriteAtFile(ctx, walk.Position() + dirent::kName, &renamed, 1) ? 8 : -1;
    }
    return !walk.Ended() && ctx.Fault == OleFault::Engine ? -1 : 8;
}

int64_t FindFibSignature(DocumentContext& ctx, int64_t from) {
    ctx.Fault = OleFault::None;
    for (int64_t chunk = from < 0 ? 0 : from + kSignatureStep; chunk < ctx.FileSize;
         chunk += kDocumentBufferSize) {
        const auto count =
            static_cast<uint32_t>(std::min<int64_t>(kDocumentBufferSize, ctx.FileSize - chunk));
        if (!ReadAtFile(ctx, chunk, ctx.Buffer, count))
            return -1;
        for (uint32_t i = 0; i + 1 < count; i += kSignatureStep) {
            if (ctx.Buffer[i] != kFibMark[0] || ctx.Buffer[i + 1] != kFibMark[1])
                continue;
            // The check reads elsewhere; the chunk stays in the buffer.
            if (Plausible(ctx, chunk + i))
                return chunk + i;
            if (ctx.Fault == OleFault::Engine)
                return -1;
        }
    }
    return -1;
}

int ClearDocumentMacros(DocumentContext& ctx, bool raw) {
    // The whole-file scan forgets the stream; the walk kept where it was.
    if (!ctx.HasVba && ctx.WordDocStart == -1) {
        ctx.WordDocStart = ctx.KeptWordDocStart;
        ctx.WordDocInMini = ctx.KeptWordDocInMini;
    }
    std::unique_ptr<HeldAllocationTables> held;
    if (!ctx.FatSectorList) {
        held = std::make_unique<HeldAllocationTables>(ctx);
        if (ReloadAllocationTables(ctx) != 0 && ctx.Fault == OleFault::Engine)
            return -1;
    }
    ctx.Fault = OleFault::None;
    int result = 8;
    if (ctx.WordDocStart != -1) {
        // An encrypted document's FIB is never written.
        if (ctx.FibFlags & fib::kEncryptedBit)
            result = -6;
        else if (Clear(ctx, kFibOfStream) == -1)
            return -1;
    } else {
        int64_t f = FindFibSignature(ctx, -1);
        if (f < 0)
            result = ctx.Fault == OleFault::Engine ? -1 : -6;
        for (; f >= 0; f = FindFibSignature(ctx, f))
            if (Clear(ctx, f) == -1)
                return -1;
        if (ctx.Fault == OleFault::Engine)
            return -1;
    }
    if (result == -1)
        return -1;
    if (raw && ScanRawFile(ctx, true) == -1)
        return -1;
    return result;
}

} // namespace wd::engine
