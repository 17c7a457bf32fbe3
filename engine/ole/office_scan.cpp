// The Office document scan: reopens the document for writing, walks it with the
// compound-file reader, and in the removal mode runs the removal that fits the virus
// found until a walk finds none; in the whole-document mode it counts the macros and
// takes them all out when a macro virus is known. A removal ends with status 0 only when
// a rescan no longer finds the virus the file scan named. A call that does not end with
// status 0 leaves the document as it was: its bytes are kept before the first write and
// go back.
#include "office_scan.h"

#include "compound_file.h"
#include "engine_requests.h"
#include "excel_macros.h"
#include "filescan.h"
#include "library_state.h"
#include "scanned_file.h"
#include "wd/engine/limits.h"
#include "word6_macros.h"
#include "word97_macros.h"

#include <cstring>
#include <memory>

namespace wd::engine {
namespace {

OfficeRemovalFn RemovalStep = nullptr;

constexpr uint8_t kCannotRemove = 250;
constexpr uint8_t kBookRulesState = 5;

// The document's own name (after its folder) has an extension that begins with D, O, T.
bool IsTemplateName(const char* name) {
    if (!name)
        return false;
    const char* own = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            own = p + 1;
    const char* dot = std::strrchr(own, '.');
    if (!dot)
        return false;
    auto is = [](char c, char letter) { return c == letter || c == letter - 'A' + 'a'; };
    return is(dot[1], 'D') && is(dot[2], 'O') && is(dot[3], 'T');
}

bool LowByteIs(int result, uint8_t value) {
    return static_cast<uint8_t>(result) == value;
}

// The removal that fits the virus the walk found.
int RemoveFound(DocumentContext& ctx) {
    if (RemovalStep)
        return RemovalStep(ctx);
    if (ctx.Result == 4)
        return RemoveVbaVirus(ctx);
    if (!ctx.IsWord97)
        return RemoveWordBasicMacros(ctx, ctx.FoundMacro);
    const int r = RemoveWord97Macro(ctx, ctx.FoundMacro);
    return LowByteIs(r, 0xFA) ? RemoveVbaVirus(ctx) : r;
}

bool Unparsed(const DocumentContext& ctx) {
    return ctx.Result == -4 || ctx.Unrecognised;
}

class OfficeScan {
public:
    OfficeScan(ScanBlock* block) : block_(block), ctx_(std::make_unique<DocumentContext>()) {}

    void Run(uint16_t clean) {
        if (!Library.Tables.MacroTable.held() || !Reopen()) {
            block_->Status = status::kFailed;
            return;
        }
        ctx_->Handle = block_->Handle;
        ctx_->NotTemplate = IsTemplateName(block_->FileName) ? 0 : 1;
        ctx_->CleanState = 255;
        ctx_->FoundMacro = -1;
        ctx_->IsWord97 = 0;
        ctx_->HasVba = 0;
        Library.Excel97Project = 0;
        size_ = EngineFileSize(ctx_->Handle);
        if (clean != 0)
            Remove(clean);
        else
            WholeDocument();
        EngineSeek(ctx_->Handle, 0, 0);
    }

private:
    // The file by the name it was scanned under, now for reading and writing.
    bool Reopen() {
        if (block_->Handle != -1) {
            Library.CurrentHandle = block_->Handle;
            return ReopenScannedFile();
        }
        const int32_t handle = EngineOpen(Library.ScannedName.c_str(), REQ_OPEN_RW);
        block_->Handle = handle;
        Library.CurrentHandle = handle;
        return handle != -1;
    }

    bool Keep() { return original_.kept() || (size_ >= 0 && original_.Keep(size_)); }

    // Status 0 stands; any other puts the original back where the document changed (and
    // is 1 when that fails).
    void End(uint32_t status) {
        if (status != status::kClean && original_.kept() && Unchanged() != 1 &&
            !original_.PutBack())
            status = status::kFailed;
        block_->Status = status;
    }

    // Whether the document still holds what was kept: 1 it does, 0 it does not, -1 it
    // could not be read.
    int Unchanged() {
        const int32_t size = EngineFileSize(ctx_->Handle);
        if (size < 0)
            return -1;
        if (size != original_.size())
            return 0;
        EngineMemory now;
        if (size > 0 && !now.Allocate(static_cast<uint32_t>(size)))
            return -1;
        if (EngineSeek(ctx_->Handle, 0, 0) != 0 ||
            EngineRead(ctx_->Handle, now.data(), size) != size)
            return -1;
        return size == 0 ||
               std::memcmp(now.data(), original_.data(), static_cast<size_t>(size)) == 0;
    }

    void Remove(uint16_t record) {
        DocumentContext& ctx = *ctx_;
        if (!Keep()) {
            block_->Status = size_ > kRepairBackupLimit ? status::kCannotRemove : status::kFailed;
            return;
        }
        bool firstUnparsed = false;
        for (uint32_t cycle = 0;; ++cycle) {
            if (cycle == kOfficeCleaningCycles)
                return End(status::kCannotRemove);
            ctx.Result = 0;
            OpenCompoundFile(ctx);
            if (cycle == 0)
                firstUnparsed = Unparsed(ctx);
            if ((ctx.Result == 3 || ctx.Result == 4) && ctx.CleanState != kCannotRemove) {
                if (LowByteIs(RemoveFound(ctx), 0xFF))
                    return End(status::kFailed);
            }
            EngineSeek(ctx.Handle, 0, 0);
            if (ctx.CleanState != kCannotRemove)
                ctx.CleanState = kBookRulesState;
            const int book = CleanBookStream(ctx);
            if (book == -1)
                return End(status::kFailed);
            if (cycle == 0)
                ctx.CleanState = static_cast<uint8_t>(book);
            EngineSeek(ctx.Handle, 0, 0);
            if ((ctx.Result != 3 && ctx.Result != 4) || ctx.CleanState == kCannotRemove)
                break;
        }
        if (ctx.Result == -1)
            return End(status::kFailed);
        if (ctx.Result == -4 || ctx.CleanState == kCannotRemove)
            return End(status::kCannotRemove);
        // A cleaning that left a structure the reader no longer knows is not believed.
        if (Unparsed(ctx) && !firstUnparsed)
            return End(status::kFailed);
        // Nothing written is nothing removed.
        switch (Unchanged()) {
        case 1:
            return End(status::kCannotRemove);
        case 0:
            return End(Proven(record));
        default:
            return End(status::kFailed);
        }
    }

    // The macro virus taken out need not be the virus the file scan named: a document
    // may carry a file virus's signature besides. The named one still found cannot be
    // removed here; a rescan that cannot tell is a failure.
    static uint32_t Proven(uint16_t record) {
        switch (RescanFor(record)) {
        case Rescan::Gone:
            return status::kClean;
        case Rescan::Found:
            return status::kCannotRemove;
        default:
            return status::kFailed;
        }
    }

    void WholeDocument() {
        DocumentContext& ctx = *ctx_;
        block_->ParamA = 0;
        ctx.Result = 0;
        OpenCompoundFile(ctx);
        ctx.FoundMacro = -2;
        if (ctx.Result == -1)
            return End(status::kFailed);
        if (ctx.Result == -4)
            return End(status::kClean);
        const bool removes = ctx.Result == 3 || ctx.Result == 4;
        if (removes && !Keep()) {
            // Too large to keep, or unreadable: counted, and left as it is.
            block_->ParamA = ctx.MacroItemCount;
            return End(status::kFailed);
        }
        int r = 0;
        if (ctx.Result == 4)
            r = VbaModulePass(ctx);
        block_->ParamA = ctx.MacroItemCount;
        if (ctx.Result == 3)
            r = ctx.IsWord97 ? RemoveWord97Macro(ctx, -2) : RemoveWordBasicMacros(ctx, -2);
        if (LowByteIs(r, 0xFF))
            return End(status::kFailed);
        // A macro table that could not be counted still held the virus the walk found.
        End(status::kClean);
        if (removes)
            block_->Status = found::kMacroVirus;
    }

    ScanBlock* block_;
    std::unique_ptr<DocumentContext> ctx_;
    OriginalFile original_;
    int32_t size_ = -1;
};

} // namespace

void ScanOfficeDocument(uint16_t clean, ScanBlock* block) {
    OfficeScan(block).Run(clean);
}

void SetOfficeRemovalStep(OfficeRemovalFn step) {
    RemovalStep = step;
}

} // namespace wd::engine
