// Office 97 VBA module streams: the walk along a module's fields to its p-code, the
// checksum of the p-code, and the tail after it; for the document scan of a project and
// for the scan module's service.
#include "vba_module.h"

#include "compound_file.h"
#include "engine_requests.h"
#include "macro_table.h"
#include "office_scanners.h"
#include "vba_pcode.h"
#include "wd/tables/table_format.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace wd::engine {
namespace {

using tables::Load16;
using tables::Load32;
using tables::Store16;
using tables::Store32;

// Mark requires this word 60 bytes past the offset d it finds; Read also requires kLayoutVersion
// at d + 62, otherwise -5.
constexpr uint16_t kLayoutMark = 0xCAFE;
constexpr uint16_t kLayoutVersion = 1;

// The checksums and the blocks that the service hands back for them.
struct KnownModule {
    uint32_t crc;
    const char* block;
};
constexpr char kClassBlock[] = "W97M.Class.BW97M.Class.B";
constexpr char kDerochBlock[] = "W97M.DerochWW97M.DerochW";
// AnalyzeVbaModule scans the whole list without stopping, so on a repeated checksum the last entry
// would win; the five checksums here are distinct.
constexpr KnownModule kServiceKnown[] = {
    {0x4499D255, kVbaFirstSampleBlock}, {0xF761CDEB, kVbaFirstSampleBlock},
    {0x55E14CFE, kClassBlock},          {kVbaServiceOnlyChecksum, kClassBlock},
    {0xE4F3949F, kDerochBlock},
};
// Each block is exactly kVbaSampleBlockSize characters plus its terminating zero, so copying
// kVbaSampleBlockSize bytes takes the whole block and never the terminator.
static_assert(sizeof kClassBlock == kVbaSampleBlockSize + 1);
static_assert(sizeof kDerochBlock == kVbaSampleBlockSize + 1);
static_assert(sizeof kVbaFirstSampleBlock == kVbaSampleBlockSize + 1);

// Names that are never a module stream's.
constexpr const char* kSystemNames[] = {
    "WordDocument",
    "1Table",
    "_VBA_PROJECT_CUR",
    "VBA",
    "dir",
    "\x01"
    "CompObj",
    "PROJECT",
    "PROJECTwm",
    "_VBA_PROJECT",
    "\x05"
    "SummaryInformation",
    "\x05"
    "DocumentSummaryInformation",
    "Book",
};

// Walks one module stream's fields; every value is checked against the stream before it
// is used.
class ModuleReader {
public:
    // size_ bounds every read; the reader only refers to ctx and does not own it.
    ModuleReader(DocumentContext& ctx, uint32_t size) : ctx_(ctx), size_(size) {}

    // The chain of fields to the p-code mark: 0 with d when 0xCAFE stands there, -5, -1.
    int8_t Mark(uint32_t& d) {
        // Each field leads to the next: a at 11, n at a + 79, x at b = a + 81 + 16n, y at q = b +
        // 10 + x, d at q + 81 + y, and the mark at d + 60. For example a = 0, n = 2 gives b = 113;
        // x = 4 gives q = 127; y = 0 reads d at 208. Sums are kept in 64 bits, so a huge field
        // cannot wrap below size_.
        uint32_t a = 0, x = 0, y = 0;
        uint16_t n = 0, mark = 0;
        // Failed turns the fault left in ctx (Structure for a field outside the stream) into the
        // result code through ReadFailure.
        if (!Value(11, a) || !Value(uint64_t{a} + 79, n))
            return Failed();
        const uint64_t b = uint64_t{a} + 81 + 16ull * n;
        if (!Value(b, x))
            return Failed();
        const uint64_t q = b + 10 + x;
        if (!Value(q, y) || !Value(q + 81 + y, d) || !Value(uint64_t{d} + 60, mark))
            return Failed();
        return mark == kLayoutMark ? 0 : -5;
    }

    // 0 with the checksum and the tail's bytes in ctx.Buffer, -5 or -1.
    int8_t Read(uint32_t& crc, uint32_t& tail) {
        uint32_t d = 0, s = 0;
        uint16_t version = 0, m = 0;
        if (int8_t r = Mark(d); r != 0)
            return r;
        if (!Value(uint64_t{d} + 62, version))
            return Failed();
        if (version != kLayoutVersion)
            return -5;
        if (!Value(uint64_t{d} + 64, m))
            return Failed();
        // m line records of kPcodeLineSize bytes start at d + 66; e is their end, the area size s
        // is at e + 6, the code starts at e + 10 and the tail at t. For example d = 200 and m = 3
        // give e = 302, s at 308, code at 312, and s = 100 gives t = 412.
        const uint64_t e = uint64_t{d} + 66 + uint64_t{kPcodeLineSize} * m;
        if (!Value(e + 6, s))
            return Failed();
        const uint64_t t = e + 10 + s;
        // A p-code area is read in one transfer.
        if (s > kOleMaxTransfer || t > size_)
            return -5;
        EngineMemory lines;
        EngineMemory code;
        const uint32_t lineBytes = static_cast<uint32_t>(kPcodeLineSize) * m;
        // Zero sizes skip allocation; a refused allocation gives -5, not -1.
        if ((lineBytes && !lines.Allocate(lineBytes)) || (s && !code.Allocate(s)))
            return -5;
        // d + 66 <= e + 10 <= t <= size_, so these offsets fit in 32 bits.
        if (!ReadStream(ctx_, static_cast<uint32_t>(uint64_t{d} + 66), lines.data(), lineBytes) ||
            !ReadStream(ctx_, static_cast<uint32_t>(e + 10), code.data(), s))
            return ReadFailure(ctx_);
        // An invalid opcode or a line outside the area gives -5.
        if (!PcodeCrc(code.data(), s, lines.data(), m, crc))
            return -5;
        // The tail is at most kDocumentBufferSize bytes of what follows the p-code; t == size_
        // gives an empty tail.
        tail = std::min<uint32_t>(size_ - static_cast<uint32_t>(t), kDocumentBufferSize);
        if (!ReadStream(ctx_, static_cast<uint32_t>(t), ctx_.Buffer, tail))
            return ReadFailure(ctx_);
        return 0;
    }

private:
    // Nothing is read when position + sizeof(T) passes the stream's end; Fault becomes Structure.
    // A failed ReadStream leaves whatever fault it set.
    template <typename T> bool Value(uint64_t position, T& value) {
        if (position + sizeof(T) > size_) {
            ctx_.Fault = OleFault::Structure;
            return false;
        }
        uint8_t bytes[sizeof(T)];
        if (!ReadStream(ctx_, static_cast<uint32_t>(position), bytes, sizeof bytes))
            return false;
        value = sizeof(T) == 2 ? static_cast<T>(Load16(bytes)) : static_cast<T>(Load32(bytes));
        return true;
    }

    int8_t Failed() const { return ReadFailure(ctx_); }

    DocumentContext& ctx_;
    uint32_t size_;
};

// Fault is reset so that a fault left by an earlier stream is not taken for this one by
// ReadFailure.
int8_t ReadVbaModule(DocumentContext& ctx, int32_t start, uint32_t size, uint32_t& crc,
                     uint32_t& tail) {
    AddressStream(ctx, start, size);
    ctx.Fault = OleFault::None;
    return ModuleReader(ctx, size).Read(crc, tail);
}

} // namespace

// The same walk as ReadVbaModule up to the mark only; the p-code is not read and d is dropped.
int8_t FindPcodeMark(DocumentContext& ctx, int32_t start, uint32_t size) {
    AddressStream(ctx, start, size);
    ctx.Fault = OleFault::None;
    uint32_t d = 0;
    return ModuleReader(ctx, size).Mark(d);
}

namespace {

// Only stream entries pass. Names that are empty or begin with '_' are refused, as are the system
// names (SameEntryName gives 0 on a match) and an empty stream named Macros.
bool IsModuleCandidate(const uint8_t* entry) {
    if (EntryType(entry) != kEntryStream)
        return false;
    const uint8_t first = entry[dirent::kName];
    if ((first == 0 && entry[dirent::kName + 1] == 0) || first == '_')
        return false;
    for (const char* name : kSystemNames)
        if (SameEntryName(entry, name) == 0)
            return false;
    return !(SameEntryName(entry, "Macros") == 0 && EntrySize(entry) == 0);
}

} // namespace

// A checksum in kVbaKnownChecksums gives 2 without a pattern match. Otherwise the tail left in
// ctx.Buffer is matched; tail <= kDocumentBufferSize, so the int16_t cast keeps it.
int8_t CheckVbaModule(DocumentContext& ctx, int32_t start, uint32_t size) {
    uint32_t crc = 0;
    uint32_t tail = 0;
    if (int8_t r = ReadVbaModule(ctx, start, size, crc, tail); r != 0)
        return r;
    if (std::find(std::begin(kVbaKnownChecksums), std::end(kVbaKnownChecksums), crc) !=
        std::end(kVbaKnownChecksums))
        return 2;
    return MatchMacroSignature(ctx, static_cast<int16_t>(tail)) == 2 ? 2 : -3;
}

int8_t ScanVbaProject(DocumentContext& ctx) {
    // -2 means no module candidate was checked; it becomes -3 once any one was, and -5 results
    // leave it as it was.
    int8_t best = -2;
    DirectoryWalk walk(ctx);
    while (const uint8_t* entry = walk.Next()) {
        if (!IsModuleCandidate(entry))
            continue;
        const int32_t start = EntryStart(entry);
        const uint32_t size = EntrySize(entry);
        const int8_t r = CheckVbaModule(ctx, start, size);
        // Set for every module checked, so on a 2 or -1 they name the module that ended the scan.
        ctx.HitStart = start;
        ctx.HitExtra = static_cast<int32_t>(size);
        if (r == 2 || r == -1)
            return r;
        if (r == -3)
            best = -3;
    }
    // The walk stopping early with an engine fault is -1; any other stop keeps best.
    return !walk.Ended() && ctx.Fault == OleFault::Engine ? -1 : best;
}

uint32_t AnalyzeVbaModule(const ModuleReaderView& view, int32_t start, uint32_t size) {
    namespace rs = reader_state;
    uint8_t* state = view.state;
    // A fresh context is built from the packed reader state; the state is written back only after
    // a successful read, so every failure leaves it as it was.
    auto ctx = std::make_unique<DocumentContext>();
    ctx->IoInMini = state[rs::kIoInMini];
    ctx->CurSector = Load32(state + rs::kCurSector);
    ctx->MiniCursor = static_cast<int32_t>(Load32(state + rs::kMiniCursor));
    ctx->MiniStreamStart = static_cast<int32_t>(Load32(state + rs::kMiniStreamStart));
    ctx->Handle = static_cast<int32_t>(Load32(state + rs::kHandle));
    ctx->MiniCutoff = Load32(state + rs::kMiniCutoff);
    ctx->CachedFatIndex = Load32(state + rs::kCachedFatIndex);
    ctx->FatSectorCount = Load32(state + rs::kFatSectorCount);
    ctx->MiniFatBytes = Load16(state + rs::kMiniFatBytes);
    ctx->MiniFatStart = static_cast<int32_t>(Load32(state + rs::kMiniFatStart));
    std::memcpy(ctx->FatCache, state + rs::kFatCache, sizeof ctx->FatCache);

    // The module's own tables stay its own: the analysis works on copies.
    HeldAllocationTables held(*ctx);
    // FatSectorCount entries of 4 bytes each.
    const uint32_t listBytes = ctx->FatSectorCount * 4;
    if (listBytes != 0) {
        ctx->FatSectorList = static_cast<uint32_t*>(EngineAlloc(listBytes));
        if (!ctx->FatSectorList)
            return kVbaAnalysisFailed;
        std::memcpy(ctx->FatSectorList, view.fatSectorList, listBytes);
    }
    if (ctx->MiniFatBytes != 0) {
        const uint32_t miniBytes = ctx->MiniFatBytes;
        ctx->MiniFat = static_cast<uint32_t*>(EngineAlloc(miniBytes));
        if (!ctx->MiniFat)
            return kVbaAnalysisFailed;
        ctx->MiniFatBytes = miniBytes;
        std::memcpy(ctx->MiniFat, view.miniFat, miniBytes);
    }
    const int32_t fileSize = EngineFileSize(ctx->Handle);
    if (fileSize < 0)
        return 0xFFFB;
    ctx->FileSize = fileSize;
    // Index of the last whole sector: a 4096-byte file with 512-byte sectors gives 7; files of at
    // most one sector give 0.
    ctx->SectorLimit = fileSize > static_cast<int32_t>(kOleSectorSize)
                           ? (static_cast<uint32_t>(fileSize) - 1) / kOleSectorSize
                           : 0;

    uint32_t crc = 0;
    uint32_t tail = 0;
    // Any nonzero result, engine failure included, is reported as 0xFFFB.
    if (ReadVbaModule(*ctx, start, size, crc, tail) != 0)
        return 0xFFFB;
    const KnownModule* known = nullptr;
    for (const KnownModule& k : kServiceKnown)
        if (k.crc == crc)
            known = &k;
    const uint32_t handed = known ? kVbaSampleBlockSize : tail;

    state[rs::kIoInMini] = ctx->IoInMini;
    Store32(state + rs::kCurSector, ctx->CurSector);
    Store32(state + rs::kMiniCursor, static_cast<uint32_t>(ctx->MiniCursor));
    Store32(state + rs::kMiniStreamStart, static_cast<uint32_t>(ctx->MiniStreamStart));
    Store32(state + rs::kHandle, static_cast<uint32_t>(ctx->Handle));
    Store32(state + rs::kMiniCutoff, ctx->MiniCutoff);
    Store32(state + rs::kCachedFatIndex, ctx->CachedFatIndex);
    std::memcpy(state + rs::kFatCache, ctx->FatCache, sizeof ctx->FatCache);
    Store32(state + rs::kFatSectorCount, ctx->FatSectorCount);
    Store32(state + rs::kMiniFatStart, static_cast<uint32_t>(ctx->MiniFatStart));
    // The tail is copied first; for a known checksum the block then overwrites the output's start
    // and the size handed back is the block's.
    std::memcpy(view.output, ctx->Buffer, handed);
    Store16(state + rs::kHandedBack, static_cast<uint16_t>(handed));
    if (known)
        std::memcpy(view.output, known->block, kVbaSampleBlockSize);
    // The counter goes up by one for each module analysed (wrapping at 16 bits), and kCleared is
    // zeroed.
    Store16(state + rs::kCounter, static_cast<uint16_t>(Load16(state + rs::kCounter) + 1));
    Store16(state + rs::kCleared, 0);
    return 0;
}

} // namespace wd::engine
