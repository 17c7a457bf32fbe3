#include "filescan.h"

#include "debug_log.h"
#include "engine_requests.h"
#include "library_state.h"
#include "module_host.h"
#include "office_scan.h"
#include "repair.h"
#include "search.h"
#include "signature_record.h"
#include "vandal_checks.h"
#include "wd/engine/limits.h"
#include "wd/tables/table_format.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace wd::engine {
namespace {

namespace rf = tables::recflag;
using tables::Load16;
using tables::Load32;
using tables::Store16;

OfficeScanFn OfficeScanner = nullptr;

// An archive member that the unpacker extracted: "NAME.EXT.wdz" in its folder
// WDUNZIP.TMP. Both compared as bytes: an upper-case ".WDZ" is an ordinary extension.
constexpr char kMemberSuffix[] = ".wdz";
constexpr char kMemberFolder[] = "WDUNZIP.TMP";

// Work-buffer bytes that hold nothing of a file before the first module call.
constexpr size_t kClearedBytes[] = {8, 9, 10, 11, 34, 35};

constexpr uint8_t kTypeNone = 0;
constexpr uint8_t kTypeCom = 1;
constexpr uint8_t kTypeExe = 2;
constexpr uint8_t kTypeDocument = 4;
constexpr uint8_t kTypeJava = 6;
constexpr uint8_t kTypeCabinet = 8;

// Scan states: the first call, the module's answer "search and decide", and "clean".
constexpr uint16_t kStateFirst = 1;
constexpr uint16_t kStateDecide = 0;
constexpr uint16_t kStateClean = 0xFFFF;

constexpr char kHarmlessPrefix[] = "gB";

uint32_t RecordFlags() {
    return Load32(Library.RecordBuffer.data() + tables::rec::kFlags);
}

uint16_t RecordWord(size_t offset) {
    return Load16(Library.RecordBuffer.data() + offset);
}

size_t LastDot(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot ? static_cast<size_t>(dot - name) : 0;
}

// The three characters after the dot at index dot go to the work buffer; a name without
// three of them leaves the field as it was.
void PutExtension(uint8_t* work, const char* name, size_t dot) {
    if (dot != 0 && std::strlen(name + dot + 1) >= 3)
        std::memcpy(work + kWorkExtensionOffset, name + dot + 1, 3);
}

// The work buffer as the first module call of a file expects it.
void PrepareWork(uint8_t* work) {
    for (size_t at : kClearedBytes)
        work[at] = 0;
    Store16(work + kWorkStartOffset, static_cast<uint16_t>(kWorkExtensionOffset));
    Store16(work + kWorkLengthOffset, 0);
}

std::optional<uint16_t> CallModule(uint16_t state, uint8_t* work) {
    TableSet& set = Library.Tables;
    return CallScanModule(state, Library.CurrentHandle, {work, set.WorkBuffer.size()},
                          {set.ScanModuleCode.data(), set.ScanModuleCode.size()},
                          ModuleSubject::File);
}

// The record's name, ended: it fills its 20 bytes when it is that long.
struct RecordName {
    char text[kVirusNameSize + 1] = {};
    RecordName() {
        std::memcpy(text, Library.RecordBuffer.data() + tables::rec::kName, kVirusNameSize);
    }
};

// How a scan ends: through the macro pass of function 13, or straight to the close.
enum class End { MacroPass, Close };

class FileScan {
public:
    explicit FileScan(ScanBlock* block) : block_(block), work_(Library.Tables.WorkBuffer.data()) {}

    End Run() {
        int32_t size = EngineFileSize(Library.CurrentHandle);
        if (size < kMinScanSize) { // -1 when the size is not to be had
            block_->Status = status::kClean;
            return End::Close;
        }
        TakeExtension();
        PrepareWork(work_);

        for (int pass = 0;; ++pass) {
            // A module that never settles is stopped: a failure, never "clean".
            if (pass == kMaxScanPasses) {
                block_->Status = status::kFailed;
                return End::Close;
            }
            std::optional<End> end = Pass();
            if (end)
                return *end;
        }
    }

    bool Stopped() const { return stop_; }
    uint8_t FileType() const { return fileType_; }

private:
    // The extension the scan module classifies by, taken from the last '.' of the name.
    void TakeExtension() {
        char* name = block_->FileName;
        if (!name)
            return;
        size_t dot = LastDot(name);
        if (dot != 0 && std::memcmp(name + dot, kMemberSuffix, sizeof kMemberSuffix) == 0 &&
            std::strstr(name, kMemberFolder) != nullptr) {
            name[dot] = '\0';
            dot = LastDot(name);
        }
        PutExtension(work_, name, dot);
        if (Library.DebugInfoLevel > 2)
            DebugPrint(1, "Detected extension: 0x%X, %.3s", static_cast<unsigned>(block_->Handle),
                       name + std::min(dot + 1, std::strlen(name)));
    }

    // One call of the scan module and what follows from its answer; empty: another pass.
    std::optional<End> Pass() {
        std::optional<uint16_t> answer = CallModule(state_, work_);
        if (!answer) {
            block_->Status = status::kFailed;
            return End::Close;
        }
        state_ = *answer;
        fileType_ = work_[kWorkFileTypeOffset];
        if (Library.DebugInfoLevel > 2)
            DebugPrint(1, "Specscan result: 0x%X, FileType: 0x%X, Handle: 0x%X",
                       static_cast<unsigned>(static_cast<int16_t>(state_)), fileType_,
                       static_cast<unsigned>(Library.CurrentHandle));

        if (fileType_ >= kTypeJava && fileType_ <= kTypeCabinet) {
            if (Library.Tables.NameCount != 0)
                CheckVandalFile();
            else
                block_->Status = status::kClean;
            return End::MacroPass;
        }
        if (state_ == kStateClean) {
            block_->Status = status::kClean;
            return End::Close;
        }
        if (std::optional<End> end = TakeHits())
            return end;
        if (exactCount_ != 0 && Library.CleanMode != 0) {
            Clean();
            return End::MacroPass;
        }
        return Decide();
    }

    // The hits of this pass, from the first to the last or to an exact one.
    std::optional<End> TakeHits() {
        while (uint16_t c = FindSignature(0)) {
            if (!ReadSignatureRecord(c)) {
                // Hits after the exact one are only traced: tracing never changes a result.
                if (exactHit_ != 0)
                    break;
                return End::Close;
            }
            const uint32_t flags = RecordFlags();
            if (Library.DebugInfoLevel > 1)
                DebugPrint(1, "Found: %-5i, %-20s, Flags: 0x%X", c, RecordName().text, flags);
            if (exactHit_ != 0)
                continue;
            const uint32_t nodeFlags = Library.FoundNode ? Library.FoundNode->Flags : 0;
            if (nodeFlags & rf::kFilesOnly) {
                sideHit_ = c;
                continue;
            }
            lastHit_ = c;
            if (nodeFlags & rf::kPrograms)
                lastProgramHit_ = c;
            if (std::memcmp(RecordName().text, kHarmlessPrefix, 2) == 0) {
                block_->Status = status::kClean;
                return End::Close;
            }
            if (fileType_ == kTypeCom && (flags & rf::kFromEntry)) {
                const auto entry = static_cast<uint16_t>(Load32(work_ + kWorkEntryPositionOffset));
                Library.MatchOffset = static_cast<int16_t>(Library.MatchOffset + entry -
                                                           Load16(work_ + kWorkEntryAdjustOffset) +
                                                           RecordWord(tables::rec::kVirusSize));
            }
            if (!IsExact(flags))
                continue;
            ++exactCount_;
            exactRecord_ = c;
            if (Library.DebugInfoLevel <= 1)
                break;
            exactHit_ = c;
            DebugPrint(1, "Last virus was exact match (removable)");
        }
        if (exactHit_ != 0) {
            if (!ReadSignatureRecord(exactHit_))
                return End::Close;
            lastHit_ = exactHit_;
        }
        return std::nullopt;
    }

    bool IsExact(uint32_t flags) const {
        if (fileType_ == kTypeDocument)
            return true;
        if (!(flags & rf::kExactPossible) || !(flags & rf::kPrograms))
            return false;
        const auto offset = static_cast<uint16_t>(Library.MatchOffset);
        auto fits = [offset](uint16_t want) { return want == offset || want == 0xFFFF; };
        return (fileType_ == kTypeCom && fits(RecordWord(tables::rec::kExactCom))) ||
               (fileType_ == kTypeExe && fits(RecordWord(tables::rec::kExactExe)));
    }

    // Removes the exact hit, with the file's date, time and attributes kept.
    void Clean() {
        uint64_t written = 0, accessed = 0, attributes = 0;
        const bool saved = SendRequest(
            REQ_GET_FILE_TIME, Library.CurrentHandle, reinterpret_cast<intptr_t>(&written),
            reinterpret_cast<intptr_t>(&accessed), reinterpret_cast<intptr_t>(&attributes));
        if (fileType_ == kTypeDocument)
            (OfficeScanner ? OfficeScanner : ScanOfficeDocument)(exactRecord_, block_);
        else
            RepairFile(exactRecord_);
        // Without the saved values there is nothing to put back: zeros would date the
        // file to 1601.
        if (saved && block_->Handle != -1)
            SendRequest(REQ_SET_FILE_TIME, block_->Handle, reinterpret_cast<intptr_t>(&written),
                        reinterpret_cast<intptr_t>(&accessed),
                        reinterpret_cast<intptr_t>(&attributes));
    }

    // The hit to report, its name and flags, and the status of this pass.
    std::optional<End> Decide() {
        uint16_t candidate = lastHit_;
        if (sideHit_ != 0 || (lastProgramHit_ != 0 && lastProgramHit_ != lastHit_)) {
            if (lastHit_ == 0)
                candidate = sideHit_;
            else if (!(RecordFlags() & rf::kPrograms) && lastProgramHit_ != 0)
                candidate = lastProgramHit_;
        }
        if (candidate != 0) {
            if (!ReadSignatureRecord(candidate))
                return End::Close;
            if (block_->VirusName)
                std::memcpy(block_->VirusName, Library.RecordBuffer.data() + tables::rec::kName,
                            kVirusNameSize);
            block_->Flags = RecordFlags();
        }
        const uint32_t flags = RecordFlags();
        if (exactCount_ != 0) {
            block_->Status = RecordWord(tables::rec::kRepairOffsetLow) == 0xFFFF
                                 ? found::kExactNoRoutine
                                 : found::kExactWithRoutine;
            return End::MacroPass;
        }
        if ((state_ == kStateDecide || fileType_ == kTypeDocument) && candidate != 0 &&
            (flags & (rf::kPrograms | rf::kBootSectors))) {
            block_->Status = FoundStatus(flags);
            return End::MacroPass;
        }
        if (state_ == kStateDecide) {
            stop_ = true;
            block_->Status = status::kClean;
            return End::MacroPass;
        }
        return std::nullopt;
    }

    uint32_t FoundStatus(uint32_t flags) const {
        if (fileType_ == kTypeNone) {
            if (flags & rf::kFilesOnly)
                return status::kClean;
            return (flags & rf::kBootSectors) ? found::kBootVirusInType0 : found::kVirusInType0;
        }
        if (flags & rf::kTrojan)
            return found::kTrojan;
        if (flags & rf::kDestructive)
            return found::kDestructive;
        if (flags & rf::kFilesOnly)
            return found::kFlagged4000;
        if ((flags & rf::kBootSectors) && !(flags & rf::kPrograms))
            return found::kBootVirusInFile;
        if (flags & rf::kExactPossible)
            return found::kNotExact;
        return found::kVirus;
    }

    ScanBlock* block_;
    uint8_t* work_;
    uint16_t state_ = kStateFirst;
    uint8_t fileType_ = kTypeNone;
    int16_t exactCount_ = 0;
    bool stop_ = false;
    uint16_t lastHit_ = 0;
    uint16_t lastProgramHit_ = 0;
    uint16_t sideHit_ = 0;
    uint16_t exactHit_ = 0;    // kept while tracing
    uint16_t exactRecord_ = 0; // the exact hit that a cleaning removes
};

// Function 13 on a compound document: the whole-document pass counts the macros and takes
// them out. Macros counted, or a macro virus taken out (which a table that could not be
// counted may leave at a count of 0): 0x4000000 with the low 16 bits of the file scan's
// status. Neither: the file scan's verdict stands, so that a virus it found is never
// reported as clean; after a clean file scan the pass's own status counts. A pass that
// failed stays a failure with its count: it left the document with its macros, which the
// found bit alone would say were taken out.
void MacroPass(ScanBlock* block) {
    const uint32_t fileStatus = block->Status;
    block->ParamA = 0;
    (OfficeScanner ? OfficeScanner : ScanOfficeDocument)(0, block);
    if (block->Status == status::kFailed)
        return;
    if (block->ParamA != 0 || block->Status == found::kMacroVirus)
        block->Status = found::kMacroVirus | (fileStatus & 0xFFFF);
    else if (fileStatus != status::kClean)
        block->Status = fileStatus;
}

} // namespace

void SetOfficeScanner(OfficeScanFn scanner) {
    OfficeScanner = scanner;
}

void ScanFile() {
    ScanBlock* block = Library.CurrentBlock;
    if (!block || !Library.TablesLoaded)
        return;
    bool byHandle = false;
    if (block->Handle == -1) {
        block->Handle = EngineOpen(block->FileName, REQ_OPEN);
        if (block->Handle == -1)
            return;
    } else {
        byHandle = true;
        // The engine fills the name or fails; a name it would have to cut is a failure,
        // and the caller's handle stays open as it came.
        if (!block->FileName || !SendRequest(REQ_HANDLE_NAME, block->Handle,
                                             reinterpret_cast<intptr_t>(block->FileName)))
            return;
    }
    Library.CurrentHandle = block->Handle;
    Library.ScannedName = block->FileName;
    if (Library.DebugInfoLevel > 1)
        DebugPrint(1, "Scanning file: 0x%X, %-.200s", static_cast<unsigned>(block->Handle),
                   block->FileName ? block->FileName : "");

    FileScan scan(block);
    if (scan.Run() == End::MacroPass) {
        if (scan.Stopped())
            block->Status = status::kClean;
        if (scan.FileType() == kTypeDocument && block->Function == SF_SCAN_FILE_MACROS)
            MacroPass(block);
    }

    // A repair leaves the file open under a new handle (or none when its reopen failed).
    if (!byHandle && block->Handle != -1 && !EngineClose(block->Handle))
        block->Status = status::kFailed;
    Library.CurrentHandle = -1;
    Library.ScannedName.clear();
}

Rescan RescanFor(uint16_t record) {
    uint8_t* work = Library.Tables.WorkBuffer.data();
    const ScanBlock* block = Library.CurrentBlock;
    if (!work || !block)
        return Rescan::Unknown;
    // Tables give several patterns one name: the virus is gone only when none of them hits.
    const std::optional<std::string> name = SignatureRecordName(record);
    if (!name)
        return Rescan::Unknown;
    if (EngineFileSize(Library.CurrentHandle) < kMinScanSize)
        return Rescan::Gone;
    // The name in the buffer was cut already, if it is a member's: it is not cut again.
    if (block->FileName)
        PutExtension(work, block->FileName, LastDot(block->FileName));
    PrepareWork(work);
    uint16_t state = kStateFirst;
    for (int pass = 0; pass < kMaxScanPasses; ++pass) {
        std::optional<uint16_t> answer = CallModule(state, work);
        if (!answer)
            return Rescan::Unknown;
        state = *answer;
        const uint8_t type = work[kWorkFileTypeOffset];
        if (state == kStateClean || (type >= kTypeJava && type <= kTypeCabinet))
            return Rescan::Gone;
        while (uint16_t c = FindSignature(0)) {
            if (c == record)
                return Rescan::Found;
            const std::optional<std::string> hit = SignatureRecordName(c);
            if (!hit)
                return Rescan::Unknown;
            if (*hit == *name)
                return Rescan::Found;
        }
        if (state == kStateDecide)
            return Rescan::Gone;
    }
    return Rescan::Unknown;
}

} // namespace wd::engine
