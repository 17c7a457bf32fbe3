// The module streams of a workbook's VBA storage: the search of Excel 5/95 module code
// for the macro patterns, the blanking of one module of either layout, and the pass that
// blanks them all. Every field of a module is checked against the stream before anything
// is read or written by it.
#include "compound_file.h"
#include "engine_requests.h"
#include "excel_macros.h"
#include "library_state.h"
#include "macro_table.h"
#include "office_scanners.h"
#include "vba_module.h"
#include "wd/tables/table_format.h"

#include <algorithm>
#include <cstring>

namespace wd::engine {
namespace {

using tables::Load16;
using tables::Load32;

constexpr uint32_t kRecordSize = 12;
constexpr uint8_t kBlankRecord[kRecordSize] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF};
constexpr uint32_t kBlankPiece = 2048;
constexpr uint32_t kCounterAt = 1;
constexpr uint32_t kHexDigits = 9;

// Entries that the module pass never takes for modules.
constexpr const char* kProjectNames[] = {"Book",    "Workbook", "_VBA_PROJECT_CUR", "_VBA_PROJECT",
                                         "Project", "dir",      "RootEntry",        "VBA"};

// The fields of an Excel 5/95 module stream on the way to its code area.
struct Module95 {
    uint64_t records = 0; // the n line records
    uint16_t n = 0;
    uint64_t code = 0; // the code area, length bytes
    uint32_t length = 0;
};

class StreamFields {
public:
    StreamFields(DocumentContext& ctx, uint32_t size) : ctx_(ctx), size_(size) {}

    bool Read(uint64_t position, void* to, uint32_t count) {
        if (position + count > size_) {
            ctx_.Fault = OleFault::Structure;
            return false;
        }
        return ReadStream(ctx_, static_cast<uint32_t>(position), to, count);
    }
    bool Value32(uint64_t position, uint32_t& value) {
        uint8_t b[4];
        if (!Read(position, b, sizeof b))
            return false;
        value = Load32(b);
        return true;
    }
    bool Value16(uint64_t position, uint16_t& value) {
        uint8_t b[2];
        if (!Read(position, b, sizeof b))
            return false;
        value = Load16(b);
        return true;
    }

    // a at 10, b at a + 28, c at a + b + 60, n at c + 64, the code length after the records.
    bool Layout(Module95& m) {
        uint32_t a = 0, b = 0, c = 0;
        if (!Value32(10, a) || !Value32(uint64_t{a} + 28, b) || !Value32(uint64_t{a} + b + 60, c) ||
            !Value16(uint64_t{c} + 64, m.n))
            return false;
        m.records = uint64_t{c} + 66;
        const uint64_t lengthAt = m.records + uint64_t{kRecordSize} * m.n + 4;
        if (!Value32(lengthAt, m.length))
            return false;
        m.code = lengthAt + 4;
        return true;
    }

    uint32_t Size() const { return size_; }

private:
    DocumentContext& ctx_;
    uint32_t size_;
};

// Blanks the Excel 5/95 module that IoStart and IoInMini address: every line record gets
// the replacement, the code area zeros (from the offset the last record names, or from
// its start), and the counter at byte 1 moves on. 0; -7 its fields cannot be read or do
// not fit the stream (nothing written); -6 a write failed; -1 the engine failed.
int BlankModule95(DocumentContext& ctx, uint32_t size, bool fromLastRecord) {
    ctx.Fault = OleFault::None;
    StreamFields f(ctx, size);
    Module95 m;
    uint8_t last[kRecordSize] = {};
    if (!f.Layout(m) || m.code + m.length > size ||
        (m.n != 0 && !f.Read(m.records + uint64_t{kRecordSize} * (m.n - 1), last, kRecordSize)))
        return EngineFailed(ctx) ? -1 : -7;
    uint8_t piece[kBlankPiece];
    constexpr uint32_t kPerPiece = kBlankPiece / kRecordSize;
    for (uint32_t i = 0; i < kPerPiece; ++i)
        std::memcpy(piece + i * kRecordSize, kBlankRecord, kRecordSize);
    for (uint32_t done = 0; done < m.n;) {
        const uint32_t records = std::min<uint32_t>(kPerPiece, m.n - done);
        if (!WriteStream(ctx, static_cast<uint32_t>(m.records + done * kRecordSize), piece,
                         records * kRecordSize))
            return EngineFailed(ctx) ? -1 : -6;
        done += records;
    }
    std::memset(piece, 0, sizeof piece);
    const uint32_t from = fromLastRecord && m.n != 0 ? Load16(last) : 0;
    for (uint32_t at = from; at < m.length;) {
        const uint32_t count = std::min(kBlankPiece, m.length - at);
        if (!WriteStream(ctx, static_cast<uint32_t>(m.code + at), piece, count))
            return EngineFailed(ctx) ? -1 : -6;
        at += count;
    }
    uint8_t counter = 0;
    if (!f.Read(kCounterAt, &counter, 1))
        return EngineFailed(ctx) ? -1 : -6;
    ++counter;
    if (!WriteStream(ctx, kCounterAt, &counter, 1))
        return EngineFailed(ctx) ? -1 : -6;
    return 0;
}

bool IsProjectName(const uint8_t* entry) {
    for (const char* name : kProjectNames)
        if (SameEntryName(entry, name) == 0)
            return true;
    return false;
}

// The module stream that a scan recorded, found again in the directory by its place.
int8_t FindRecordedModule95(DocumentContext& ctx) {
    DirectoryWalk walk(ctx);
    while (const uint8_t* entry = walk.Next())
        if (EntryType(entry) == kEntryStream && IsModule95Name(entry) &&
            EntryStart(entry) == ctx.HitStart &&
            EntrySize(entry) == static_cast<uint32_t>(ctx.HitExtra))
            return 0;
    return !walk.Ended() && EngineFailed(ctx) ? -1 : -6;
}

} // namespace

bool IsModule95Name(const uint8_t* entry) {
    for (uint32_t i = 0; i < kHexDigits; ++i) {
        const uint8_t c = entry[dirent::kName + 2 * i];
        if (entry[dirent::kName + 2 * i + 1] != 0 ||
            !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    auto endsAt = [entry](uint32_t i) {
        return entry[dirent::kName + 2 * i] == 0 && entry[dirent::kName + 2 * i + 1] == 0;
    };
    return endsAt(kHexDigits) || endsAt(kHexDigits + 1);
}

int8_t ScanModule95(DocumentContext& ctx, int32_t start, uint32_t size) {
    AddressStream(ctx, start, size);
    ctx.Fault = OleFault::None;
    StreamFields f(ctx, size);
    Module95 m;
    if (!f.Layout(m))
        return EngineFailed(ctx) ? -1 : -5;
    const uint32_t count = std::min<uint32_t>(m.length, kDocumentBufferSize);
    std::memset(ctx.Buffer, 0, kMacroPatternLength);
    if (!f.Read(m.code, ctx.Buffer, count))
        return EngineFailed(ctx) ? -1 : -5;
    const auto searched = static_cast<int16_t>(std::max<uint32_t>(count, kMacroPatternLength));
    return MatchMacroSignature(ctx, searched) == 2 ? 2 : -3;
}

int8_t ScanExcel95Modules(DocumentContext& ctx) {
    int8_t result = -5;
    DirectoryWalk walk(ctx);
    while (const uint8_t* entry = walk.Next()) {
        if (EntryType(entry) != kEntryStream || !IsModule95Name(entry))
            continue;
        const int32_t start = EntryStart(entry);
        const uint32_t size = EntrySize(entry);
        result = ScanModule95(ctx, start, size);
        ctx.HitStart = start;
        ctx.HitExtra = static_cast<int32_t>(size);
        if (result != -3)
            return result;
    }
    return !walk.Ended() && EngineFailed(ctx) ? -1 : result;
}

int CleanModule97(DocumentContext& ctx, int32_t start, uint32_t size) {
    const int8_t r = FindPcodeMark(ctx, start, size);
    if (r == -1)
        return -6;
    if (r != 0)
        return -7;
    const int erased = EraseVbaModule(ctx);
    return erased == -1 ? -6 : erased;
}

int CleanModule95(DocumentContext& ctx) {
    const int r = BlankModule95(ctx, static_cast<uint32_t>(ctx.HitExtra), true);
    return r == -1 ? -6 : r;
}

int VbaModulePass(DocumentContext& ctx) {
    ctx.MacroItemCount = 0;
    HeldAllocationTables held(ctx);
    if (ReloadAllocationTables(ctx) != 0)
        return EngineFailed(ctx) ? -1 : -6;
    bool excel95 = false;
    {
        DirectoryWalk walk(ctx);
        const uint8_t* root = walk.Next();
        if (!root)
            return -1;
        ctx.MiniStreamStart = EntryStart(root);
        ctx.HitExtra = -1;
        while (const uint8_t* entry = walk.Next()) {
            if (SameEntryName(entry, "Workbook") == 0)
                break;
            if (SameEntryName(entry, "Book") == 0) {
                excel95 = true;
                break;
            }
        }
        if (!walk.Ended() && EngineFailed(ctx))
            return -1;
    }
    int result = 8;
    uint32_t handled = 0;
    DirectoryWalk walk(ctx);
    walk.Next();
    while (const uint8_t* entry = walk.Next()) {
        // Only streams are modules, and in an Excel 5/95 storage only those named as its
        // modules are: anything else (summary information above all) stays as it is.
        if (EntryType(entry) != kEntryStream || IsProjectName(entry) ||
            (excel95 && !IsModule95Name(entry)))
            continue;
        const int32_t start = EntryStart(entry);
        const uint32_t size = EntrySize(entry);
        ctx.HitStart = start;
        ctx.HitExtra = static_cast<int32_t>(size);
        AddressStream(ctx, start, size);
        const int r = excel95 ? CleanModule95(ctx) : CleanModule97(ctx, start, size);
        if (r == -6)
            result = -1;
        if (r != -7)
            ++handled;
        ctx.IoStart = ctx.DirStart;
        ctx.IoInMini = 0;
        if (result == -1)
            break;
    }
    if (result != -1 && !walk.Ended() && EngineFailed(ctx))
        result = -1;
    ctx.MacroItemCount = handled;
    return result;
}

int RemoveVbaVirus(DocumentContext& ctx) {
    HeldAllocationTables held(ctx);
    if (ReloadAllocationTables(ctx) != 0)
        return EngineFailed(ctx) ? -1 : -6;
    if (Library.Excel97Project) {
        if (ctx.HitExtra < 0)
            return -6;
        AddressStream(ctx, ctx.HitStart, static_cast<uint32_t>(ctx.HitExtra));
        return EraseVbaModule(ctx);
    }
    // The Excel 5/95 blanking writes where the module's own fields say: only a stream that
    // is one of the storage's modules is taken.
    if (int8_t r = FindRecordedModule95(ctx); r != 0)
        return r;
    AddressStream(ctx, ctx.HitStart, static_cast<uint32_t>(ctx.HitExtra));
    const int r = BlankModule95(ctx, static_cast<uint32_t>(ctx.HitExtra), false);
    return r == -7 ? -6 : r;
}

} // namespace wd::engine
