// The BIFF records of a workbook: the name records of an Excel 5/95 Book stream that a
// macro virus hides in, their cleaning with the formula and label records after them,
// and the Office 97 module erase, which also neutralises the Workbook stream's record of
// its VBA project.
#include "compound_file.h"
#include "excel_macros.h"
#include "macro_table.h"
#include "office_scanners.h"
#include "wd/tables/table_format.h"

#include <algorithm>
#include <cstring>

namespace wd::engine {
namespace {

using tables::Load16;
using tables::Store16;

constexpr uint32_t kRecordHead = 4;
// A record longer than this ends every walk over records.
constexpr uint32_t kLongestRecord = 8320;
constexpr uint16_t kCodeNameRecord = 0x00A4;
constexpr uint16_t kCodeNameLength = 6;
constexpr uint32_t kCodeNameSearch = 32;
constexpr uint16_t kNameRecord = 0x0018;
constexpr uint32_t kNameSearch = 512;
constexpr uint32_t kSearchRead = 52;
constexpr int16_t kNameSearched = 50;
constexpr uint16_t kFormulaRecord = 0x0006;
constexpr uint16_t kLabelRecord = 0x0204;
constexpr uint16_t kStopRecord = 0x0404;
constexpr uint16_t kContinuation = 0x003C;
constexpr uint16_t kNeutral = 0x0001;
constexpr uint32_t kCleanRead = 16;
// Header and data of a neutralised record are written from one buffer.
constexpr uint32_t kLargestNeutralised = kDocumentBufferSize - kRecordHead; // 2108
constexpr uint16_t kProjectRecord = 0x00D3;
constexpr uint32_t kProjectSearch = 128;
constexpr uint32_t kErasePiece = 512;

// IoStart and IoInMini as the caller had them.
class KeptAddress {
public:
    explicit KeptAddress(DocumentContext& ctx)
        : ctx_(ctx), start_(ctx.IoStart), inMini_(ctx.IoInMini) {}
    ~KeptAddress() {
        ctx_.IoStart = start_;
        ctx_.IoInMini = inMini_;
    }
    KeptAddress(const KeptAddress&) = delete;
    KeptAddress& operator=(const KeptAddress&) = delete;

private:
    DocumentContext& ctx_;
    int32_t start_;
    uint8_t inMini_;
};

struct Record {
    uint16_t type = 0;
    uint16_t length = 0;
};

// The first want bytes of the record at offset of the addressed stream (size bytes), the
// rest of them zeros: false at the stream's end or when the read failed.
bool ReadRecord(DocumentContext& ctx, uint32_t size, uint32_t offset, uint8_t* to, uint32_t want,
                Record& r) {
    if (offset >= size || size - offset < kRecordHead)
        return false;
    const uint32_t count = std::min(want, size - offset);
    std::memset(to + count, 0, want - count);
    if (!ReadStream(ctx, offset, to, count))
        return false;
    r.type = Load16(to);
    r.length = Load16(to + 2);
    return true;
}

// The Book stream's name records after its code-name record: 2 with the hit's offset, -3,
// or -1 when the engine failed.
int8_t SearchBook(DocumentContext& ctx, int32_t start, uint32_t size, uint32_t& hit) {
    AddressStream(ctx, start, size);
    ctx.Fault = OleFault::None;
    uint32_t offset = 0;
    Record r;
    bool found = false;
    for (uint32_t k = 0; k < kCodeNameSearch; ++k) {
        if (!ReadRecord(ctx, size, offset, ctx.Buffer, kSearchRead, r) || r.length > kLongestRecord)
            break;
        if (r.type == kCodeNameRecord && r.length == kCodeNameLength) {
            found = true;
            break;
        }
        offset += kRecordHead + r.length;
    }
    for (uint32_t k = 0; found && k < kNameSearch; ++k) {
        if (!ReadRecord(ctx, size, offset, ctx.Buffer, kSearchRead, r) || r.length > kLongestRecord)
            break;
        if (r.type == kNameRecord && (r.length == 50 || r.length == 52) &&
            MatchMacroSignature(ctx, kNameSearched) == 2) {
            hit = offset;
            return 2;
        }
        offset += kRecordHead + r.length;
    }
    return EngineFailed(ctx) ? -1 : -3;
}

// The record at offset becomes one of type with zeros for data; its length stays.
bool Neutralise(DocumentContext& ctx, uint32_t offset, Record r, uint16_t type) {
    uint8_t bytes[kDocumentBufferSize] = {};
    Store16(bytes, type);
    Store16(bytes + 2, r.length);
    return WriteStream(ctx, offset, bytes, kRecordHead + r.length);
}

} // namespace

int8_t ScanBookStream(DocumentContext& ctx, int32_t start, uint32_t size) {
    KeptAddress kept(ctx);
    uint32_t hit = 0;
    return SearchBook(ctx, start, size, hit);
}

int CleanBookStream(DocumentContext& ctx) {
    KeptAddress kept(ctx);
    HeldAllocationTables held(ctx);
    if (ReloadAllocationTables(ctx) != 0)
        return EngineFailed(ctx) ? -1 : -5;
    const uint32_t size = ctx.BookSize;
    uint32_t offset = 0;
    const int8_t found = SearchBook(ctx, ctx.BookStart, size, offset);
    if (found != 2)
        return found == -1 ? -1 : 2;
    auto failed = [&ctx] { return EngineFailed(ctx) ? -1 : -5; };
    // The search may have changed the buffer's copy: the record is read again.
    uint8_t head[kCleanRead];
    Record r;
    if (!ReadRecord(ctx, size, offset, head, kCleanRead, r))
        return failed();
    const uint8_t mark = static_cast<uint8_t>(kContinuation);
    uint8_t zeros[kDocumentBufferSize] = {};
    if (!WriteStream(ctx, offset, &mark, 1) ||
        !WriteStream(ctx, offset + kRecordHead, zeros, r.length))
        return failed();
    bool on = true;
    for (offset += kRecordHead + r.length; offset < size; offset += kRecordHead + r.length) {
        if (!ReadRecord(ctx, size, offset, head, kCleanRead, r))
            return failed();
        if (r.length > kLongestRecord)
            break;
        uint16_t type = 0;
        if (r.type == kNameRecord && (head[4] & 1)) {
            type = kContinuation;
            on = true;
        } else if ((r.type == kFormulaRecord || r.type == kLabelRecord) && Load16(head + 6) == 0 &&
                   (head[9] & 1)) {
            type = kNeutral;
            if (r.type == kLabelRecord)
                on = true;
        } else if (r.type == kStopRecord) {
            on = false;
        }
        if (type == 0 || !on)
            continue;
        if (r.length > kLargestNeutralised || uint64_t{offset} + kRecordHead + r.length > size)
            return -5;
        if (!Neutralise(ctx, offset, r, type))
            return failed();
    }
    return 2;
}

int EraseVbaModule(DocumentContext& ctx) {
    const auto size = static_cast<uint32_t>(ctx.HitExtra);
    static constexpr uint8_t kZeros[kErasePiece] = {};
    ctx.Fault = OleFault::None;
    for (uint32_t at = 0; at < size;) {
        const uint32_t count = std::min(kErasePiece, size - at);
        if (!WriteStream(ctx, at, kZeros, count))
            return EngineFailed(ctx) ? -1 : -6;
        at += count;
    }
    DirectoryWalk walk(ctx);
    while (const uint8_t* entry = walk.Next()) {
        if (SameEntryName(entry, "Workbook") != 0)
            continue;
        const uint32_t bookSize = EntrySize(entry);
        AddressStream(ctx, EntryStart(entry), bookSize);
        uint32_t offset = 0;
        Record r;
        uint8_t head[kRecordHead];
        for (uint32_t k = 0; k < kProjectSearch; ++k) {
            if (!ReadRecord(ctx, bookSize, offset, head, kRecordHead, r))
                return EngineFailed(ctx) ? -1 : -6;
            if (r.length > kLongestRecord)
                break;
            if (r.type == kProjectRecord && r.length == 0) {
                const uint8_t none[kRecordHead] = {};
                if (!WriteStream(ctx, offset, none, kRecordHead))
                    return EngineFailed(ctx) ? -1 : -6;
                return 0;
            }
            offset += kRecordHead + r.length;
            if (k + 1 == kProjectSearch)
                return 0;
        }
    }
    return !walk.Ended() && EngineFailed(ctx) ? -1 : -6;
}

} // namespace wd::engine
