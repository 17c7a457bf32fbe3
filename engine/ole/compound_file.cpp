// The open of a compound document: its header, its allocation tables, and one walk over
// its directory that finds out by the entries' names what kind of document it is and
// hands each stream to the scanner that knows it.
#include "compound_file.h"
#include "engine_requests.h"
#include "library_state.h"
#include "macro_table.h"
#include "office_scanners.h"
#include "wd/tables/table_format.h"
#include "word_fib.h"

#include <algorithm>
#include <cstring>

namespace wd::engine {
namespace {

using tables::Load16;
using tables::Load32;

// The first eight bytes of the header must equal these, or ReadHeader answers -4.
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Header fields.
namespace header {
constexpr size_t kFatCount = 0x2C;
constexpr size_t kDirStart = 0x30;
constexpr size_t kMiniCutoff = 0x38;
constexpr size_t kMiniFatStart = 0x3C;
constexpr size_t kDifatStart = 0x44;
} // namespace header

// The trailing 0 is a member of the list, so a FIB identifier of 0 passes the check in
// WordDocument too; only fib::kWord97Identifier sets IsWord97.
constexpr uint16_t kFibIdentifiers[] = {
    0xA5DC, 0xA697, 0xA698, 0xA699, 0x8098, 0x8099, fib::kWord97Identifier, 0};

// Reads the unsigned 32-bit field as signed, so chain marks such as kNoMiniFat compare as negative
// numbers.
int32_t Signed(const uint8_t* p) {
    return static_cast<int32_t>(Load32(p));
}

// How the walk over the directory ended: at its end, or by a rule (or a failure) that
// leaves Result as it stands.
enum class WalkEnd { Exhausted, Stopped };

// Applies one rule per directory entry, chosen by its name. bookSeen_ lets _VBA_PROJECT count only
// after a Book entry earlier in the walk. vbaHandled_ tells Finish whether a project rule already
// scanned the Book stream.
class DirectoryRules {
public:
    explicit DirectoryRules(DocumentContext& ctx) : ctx_(ctx) {}

    WalkEnd Run() {
        DirectoryWalk walk(ctx_);
        // OpenCompoundFile has already read the root entry, so the walk's first entry is skipped.
        walk.Next(); // the root, read before the walk
        while (const uint8_t* entry = walk.Next()) {
            if (Entry(entry) == WalkEnd::Stopped)
                return WalkEnd::Stopped;
        }
        // Next gave null either at the chain's end or on a failed step; only the failure turns
        // ctx.Fault into Result.
        if (walk.Ended())
            return WalkEnd::Exhausted;
        ctx_.Result = ReadFailure(ctx_);
        return WalkEnd::Stopped;
    }

    // What the walk leaves when it reached the directory's end.
    void Finish() {
        // A Book entry was seen but no project rule ran: the Book stream is scanned here. A hit
        // leaves Result 2 with CleanState 5.
        if (ctx_.HasVba && !vbaHandled_) {
            if (Scanned(ScanBookStream(ctx_, ctx_.BookStart, ctx_.BookSize)) == 2) {
                ctx_.CleanState = 5;
                return;
            }
            // An engine failure keeps -1. Any other Book answer goes on to the WordDocument check,
            // which may replace it.
            if (ctx_.Result == -1)
                return;
        }
        // Without a WordDocument entry, Result becomes -2 whatever the walk left.
        if (ctx_.WordDocStart == -1)
            ctx_.Result = -2;
    }

private:
    // A scanner's 8-bit answer as the walk keeps it.
    int16_t Scanned(int8_t result) {
        ctx_.Result = result;
        return result;
    }

    WalkEnd Entry(const uint8_t* entry) {
        // Book only records where its stream lies; the walk goes on.
        if (SameEntryName(entry, "Book") == 0) {
            ctx_.BookStart = EntryStart(entry);
            ctx_.BookSize = EntrySize(entry);
            bookSeen_ = true;
            ctx_.HasVba = 1;
            return WalkEnd::Exhausted;
        }
        if (SameEntryName(entry, "_VBA_PROJECT_CUR") == 0)
            return Excel97Project();
        if (SameEntryName(entry, "_VBA_PROJECT") == 0 && bookSeen_)
            return Excel95Project();
        if (SameEntryName(entry, "WordDocument") == 0)
            return WordDocument(entry);
        return WalkEnd::Exhausted;
    }

    WalkEnd Excel97Project() {
        ctx_.HasVba = 1;
        Library.Excel97Project = 1;
        vbaHandled_ = true;
        int16_t r = Scanned(ScanVbaProject(ctx_));
        // A VBA hit becomes 4 and ends the walk, and so does -1. Any other answer goes on to the
        // Book scan, where a hit ends the walk with Result 2 and CleanState 250.
        if (r == 2) {
            ctx_.Result = 4;
            return WalkEnd::Stopped;
        }
        if (r == -1)
            return WalkEnd::Stopped;
        r = Scanned(ScanBookStream(ctx_, ctx_.BookStart, ctx_.BookSize));
        if (r == 2) {
            ctx_.CleanState = 250;
            return WalkEnd::Stopped;
        }
        return r == -1 ? WalkEnd::Stopped : WalkEnd::Exhausted;
    }

    // The flag stays cleared when the rule ends the walk: the Excel cleaning then blanks
    // the module in the Excel 5/95 layout.
    WalkEnd Excel95Project() {
        ctx_.HasVba = 1;
        // The old flag is put back only when the walk continues past this entry.
        const uint8_t saved = Library.Excel97Project;
        Library.Excel97Project = 0;
        vbaHandled_ = true;
        int16_t r = Scanned(ScanExcel95Modules(ctx_));
        if (r == 2) {
            ctx_.Result = 4;
            return WalkEnd::Stopped;
        }
        if (r == -1)
            return WalkEnd::Stopped;
        r = Scanned(ScanBookStream(ctx_, ctx_.BookStart, ctx_.BookSize));
        if (r == 2) {
            ctx_.CleanState = 5;
            return WalkEnd::Stopped;
        }
        if (r == -1)
            return WalkEnd::Stopped;
        Library.Excel97Project = saved;
        return WalkEnd::Exhausted;
    }

    WalkEnd Unreadable() {
        ctx_.Result = ReadFailure(ctx_);
        return WalkEnd::Stopped;
    }

    WalkEnd WordDocument(const uint8_t* entry) {
        ctx_.WordDocStart = EntryStart(entry);
        ctx_.WordDocSize = EntrySize(entry);
        // A stream shorter than the mini cutoff lives in the root's mini stream. The flag is only
        // ever set here; ReadHeader clears it.
        if (EntrySize(entry) < ctx_.MiniCutoff)
            ctx_.WordDocInMini = 1;
        AddressStream(ctx_, ctx_.WordDocStart, 0);
        ctx_.IoInMini = ctx_.WordDocInMini;
        uint8_t fibHead[fib::kHeadRead];
        if (!ReadStream(ctx_, 0, fibHead, sizeof fibHead))
            return Unreadable();
        const uint16_t identifier = Load16(fibHead + fib::kIdentifier);
        // An identifier outside the list gives -5, which OpenCompoundFile turns into a whole-file
        // pattern scan.
        if (std::find(std::begin(kFibIdentifiers), std::end(kFibIdentifiers), identifier) ==
            std::end(kFibIdentifiers)) {
            ctx_.Result = -5;
            return WalkEnd::Stopped;
        }
        ctx_.IsWord97 = identifier == fib::kWord97Identifier ? 1 : 0;
        ctx_.HitExtra = ctx_.WordDocStart;
        ctx_.KeptWordDocStart = ctx_.WordDocStart;
        ctx_.KeptWordDocInMini = ctx_.WordDocInMini;
        ctx_.TemplateBit = fibHead[fib::kFlags] & fib::kTemplateBit;
        ctx_.FibFlags = Load16(fibHead + fib::kFlags);
        uint8_t pair[8];
        if (!ReadStream(ctx_, ctx_.IsWord97 ? fib::kWord97MacroTable : fib::kWord6MacroTable, pair,
                        sizeof pair))
            return Unreadable();
        ctx_.MacroTableOffset = Load32(pair);
        ctx_.MacroTableSize = Load32(pair + 4);
        // A macro table that is too small sets -2 but lets the walk continue, so a later entry can
        // still change Result.
        if (ctx_.MacroTableSize < kWordMinMacroTable) {
            ctx_.Result = -2;
            return WalkEnd::Exhausted;
        }
        if (ctx_.IsWord97) {
            // When the Word 97 macro scan answers -5, the VBA project scan runs and its answer
            // replaces that -5.
            if (Scanned(ScanWord97Macros(ctx_)) == -5)
                Scanned(ScanVbaProject(ctx_));
        } else {
            Scanned(ScanWordMacros(ctx_));
        }
        // A Word macro hit (2) is reported as 3.
        if (ctx_.Result == 2) {
            ctx_.Result = 3;
            return WalkEnd::Stopped;
        }
        return ctx_.Result == -5 || ctx_.Result == -1 ? WalkEnd::Stopped : WalkEnd::Exhausted;
    }

    DocumentContext& ctx_;
    bool bookSeen_ = false;
    bool vbaHandled_ = false;
};

// Steps 1 to 4 of the open: the header. False with Result set when the open ends here.
bool ReadHeader(DocumentContext& ctx, uint8_t (&head)[kOleHeaderRead]) {
    const int32_t h = ctx.Handle;
    int32_t size = -1;
    // The second seek's answer is taken as the file size; the third puts the position back at the
    // start before the header read.
    if (EngineSeek(h, 0, 0) != 0 || (size = EngineSeek(h, 0, 2)) < 0 || EngineSeek(h, 0, 0) != 0) {
        ctx.Result = -1;
        return false;
    }
    const int32_t got = EngineRead(h, head, kOleHeaderRead);
    if (got < 0) {
        ctx.Result = -1;
        return false;
    }
    // A short header or a wrong signature means "not a compound file" (-4), whereas a negative
    // read is an engine failure (-1).
    if (got != static_cast<int32_t>(kOleHeaderRead) ||
        std::memcmp(head, kSignature, sizeof kSignature) != 0) {
        ctx.Result = -4;
        return false;
    }
    ctx.FileSize = size;
    // Counts the sectors after the 512-byte header, rounded up. For a size of 1536,
    // (1536-512+511)/512 = 2; for 1537 it gives 3; for 512 or less it gives 0, so InFile rejects
    // every sector.
    ctx.SectorLimit =
        size > static_cast<int32_t>(kOleSectorSize)
            ? (static_cast<uint32_t>(size) - kOleSectorSize + kOleSectorSize - 1) / kOleSectorSize
            : 0;
    ctx.WordDocInMini = 0;
    ctx.MacroItemCount = 0;
    ctx.MiniCutoff = Load32(head + header::kMiniCutoff);
    ctx.MiniFatStart = Signed(head + header::kMiniFatStart);
    ctx.DifatStart = Signed(head + header::kDifatStart);
    ctx.WordDocStart = -1;
    ctx.KeptWordDocStart = -1;
    const int32_t fatCount = Signed(head + header::kFatCount);
    // A FAT count larger than the file's byte size cannot be real.
    if (size < fatCount) {
        ctx.Result = -4;
        return false;
    }
    // Only the low 16 bits are kept: a count of 0x10003 becomes 3.
    ctx.FatSectorCount = static_cast<uint32_t>(fatCount) & 0xFFFF;
    return true;
}

} // namespace

void OpenCompoundFile(DocumentContext& ctx) {
    // Clears the faults and cursors left by an earlier document before anything is read.
    ctx.Fault = OleFault::None;
    ctx.Unrecognised = 0;
    ctx.StreamCursor = {};
    ctx.MiniStreamCursor = {};
    ctx.CachedFatIndex = kNoFatSector;
    uint8_t head[kOleHeaderRead];
    if (!ReadHeader(ctx, head))
        return;
    const int32_t dirStart = Signed(head + header::kDirStart);
    // A zero FAT count or a negative directory start gives -5 and so leads to the raw scan.
    if (ctx.FatSectorCount == 0 || dirStart < 0) {
        ctx.Result = -5;
    } else {
        ctx.DirStart = dirStart;
        // Frees the tables when this block ends, before any raw scan below.
        HeldAllocationTables held(ctx);
        if (ReloadAllocationTables(ctx) != 0) {
            ctx.Result = ReadFailure(ctx);
        } else {
            uint8_t root[kOleDirEntrySize];
            AddressStream(ctx, ctx.DirStart, 0);
            // The directory is read through the FAT, never the mini stream.
            ctx.IoInMini = 0;
            if (!ReadStream(ctx, 0, root, sizeof root)) {
                ctx.Result = ReadFailure(ctx);
            } else {
                // The root entry's start sector is where the mini stream begins.
                ctx.MiniStreamStart = EntryStart(root);
                ctx.HitExtra = -1;
                DirectoryRules rules(ctx);
                // Finish runs only when the walk reached the directory's end; a stopped walk keeps
                // its Result.
                if (rules.Run() == WalkEnd::Exhausted)
                    rules.Finish();
            }
        }
    }
    // Unrecognised records the -5 before the raw scan's answer replaces it.
    ctx.Unrecognised = ctx.Result == -5 ? 1 : 0;
    if (ctx.Result == -5)
        ctx.Result = ScanRawFile(ctx, false);
}

} // namespace wd::engine
