#include "repair.h"

#include "engine_requests.h"
#include "filescan.h"
#include "library_state.h"
#include "module_host.h"
#include "scanned_file.h"
#include "wd/engine/limits.h"
#include "wd/tables/table_format.h"

#include <algorithm>
#include <vector>

namespace wd::engine {
namespace {

namespace rec = tables::rec;
namespace rf = tables::recflag;
using tables::Load16;
using tables::Load32;
using tables::Store16;
using tables::Store32;

constexpr uint16_t kNoRoutineLow = 0xFFFF;
constexpr uint8_t kNoRoutineHigh = 0xFF;

// EXE header words.
constexpr size_t kLastPageBytes = 2;
constexpr size_t kPageCount = 4;
constexpr size_t kInitialSs = 14;
constexpr size_t kInitialSp = 16;
constexpr size_t kInitialIp = 20;
constexpr size_t kInitialCs = 22;
constexpr int32_t kPageSize = 512;
constexpr uint16_t kSegmentLowering = 0x10;

// How the repair went: removed, refused before anything was written (the status stays),
// cannot be removed, or failed (the status stays, or what the routine's load set).
enum class Outcome { Removed, Refused, CannotRemove, Failed };

class FileRepair {
public:
    explicit FileRepair(uint16_t record)
        : block_(Library.CurrentBlock), set_(Library.Tables), work_(set_.WorkBuffer.data()),
          data_(set_.WorkData()), record_(Library.RecordBuffer.data()), recordNumber_(record) {}

    void Run() {
        size_ = EngineFileSize(Library.CurrentHandle);
        if (size_ < 0)
            return;
        // Only a file whose original the library can keep is written at all.
        if (size_ > kRepairBackupLimit) {
            block_->Status = status::kCannotRemove;
            return;
        }
        if (!ReloadComWindow() || !ReopenScannedFile() || !original_.Keep(size_) ||
            !LoadBeforeEntry())
            return;
        Outcome outcome = RunRoutine();
        // A repair is believed only when the file no longer carries what it removed: a
        // routine or method that misjudged the file must not leave a damaged program
        // behind a status that says it is clean.
        if (outcome == Outcome::Removed) {
            if (RescanFor(recordNumber_) == Rescan::Gone) {
                block_->Status = status::kClean;
                return;
            }
            original_.PutBack();
            block_->Status = status::kFailed;
            return;
        }
        if (outcome == Outcome::CannotRemove)
            block_->Status = status::kCannotRemove;
        // Whatever was written goes back: never a half-repaired program behind a status
        // that does not say so.
        if (touched_ && !original_.PutBack())
            block_->Status = status::kFailed;
    }

private:
    int32_t Handle() const { return Library.CurrentHandle; }
    uint32_t Flags() const { return Load32(record_ + rec::kFlags); }
    uint16_t Word(size_t offset) const { return Load16(record_ + offset); }
    int16_t Signed(size_t offset) const { return static_cast<int16_t>(Word(offset)); }
    int32_t EntryPosition() const {
        return static_cast<int32_t>(Load32(work_ + kWorkEntryPositionOffset));
    }

    bool SeekTo(int32_t position) { return EngineSeek(Handle(), position, 0) == position; }
    bool Read(void* to, int32_t count) { return EngineRead(Handle(), to, count) == count; }
    // Never a write of nothing: that would cut the file where it stands.
    bool Write(const void* from, int32_t count) {
        if (count <= 0)
            return false;
        touched_ = true;
        return EngineWrite(Handle(), from, count) == count;
    }
    bool Cut() {
        touched_ = true;
        return EngineWrite(Handle(), data_, 0) != -1;
    }

    // A COM virus whose record says so is looked at from the file's end.
    bool ReloadComWindow() {
        if (work_[kWorkObjectKindOffset] != object_kind::kCom || !(Flags() & rf::kFromEntry))
            return true;
        const uint16_t virusSize = Word(rec::kVirusSize);
        const int32_t position = virusSize < size_ ? size_ - virusSize : 0;
        if (!SeekTo(position))
            return false;
        Store32(work_ + kWorkEntryPositionOffset, static_cast<uint32_t>(position));
        int32_t got = EngineRead(Handle(), data_ + kMatchOrigin, kRepairEntryWindow);
        Store16(work_ + kWorkLengthOffset, static_cast<uint16_t>(got < 0 ? 0xFFFF : got));
        if (got < 0)
            return false;
        Store16(work_ + kWorkStartOffset, static_cast<uint16_t>(kMatchOrigin));
        return true;
    }

    // The bytes just before the entry, for records that name saved bytes there.
    bool LoadBeforeEntry() {
        const int32_t entry = EntryPosition();
        const int32_t count = entry < 0 ? 0 : std::min(entry, kRepairBeforeEntry);
        return SeekTo(entry - count) && Read(data_ + kMatchOrigin - count, count);
    }

    // Tables before the format with long offsets have no high byte: none or 0.
    uint32_t RoutineOffset() {
        const uint8_t* info = set_.InfoBlock.data();
        const bool longOffsets =
            Load16(info + tables::kInfoMarkerOffset) == tables::kInfoMarker &&
            Load16(info + tables::kInfoFormatOffset) >= tables::kFormatLongRepairOffsets;
        if (!longOffsets)
            record_[rec::kRepairOffsetHigh] =
                Word(rec::kRepairOffsetLow) != kNoRoutineLow ? 0 : kNoRoutineHigh;
        return (static_cast<uint32_t>(record_[rec::kRepairOffsetHigh]) << 16) |
               Word(rec::kRepairOffsetLow);
    }

    Outcome RunRoutine() {
        const uint32_t offset = RoutineOffset();
        if (offset == tables::kNoRepairRoutine)
            return Generic();
        // The routine writes through the engine as it likes.
        touched_ = true;
        switch (RunRepairRoutine(offset, Handle(), ModuleSubject::File)) {
        case kRepairLeftToLibrary:
            return Generic();
        case kRepairRemoved:
            return Outcome::Removed;
        case kRepairImpossible:
            return Outcome::CannotRemove;
        default:
            return Outcome::Failed;
        }
    }

    Outcome Generic() {
        if (work_[kWorkObjectKindOffset] == object_kind::kExe)
            return RebuildExeHeader();
        if (Flags() & rf::kVirusInFront)
            return MoveProgramDown();
        if (Flags() & rf::kStartSavedAtEnd)
            return PutStartBack();
        return PutSavedBytesBack();
    }

    // A record's data offset counts from the entry (data offset 2048); nothing outside
    // the data area is ever read.
    const uint8_t* DataAt(int16_t offset, int32_t count) const {
        const int32_t at = kMatchOrigin + offset;
        if (at < 0 || count < 0 || at + count > static_cast<int32_t>(kWorkDataSize))
            return nullptr;
        return data_ + at;
    }

    int32_t NewLength(int16_t adjust) const {
        return ((Flags() & rf::kLengthFromSize) ? size_ : EntryPosition()) + adjust;
    }

    // The file's new end must leave a program: neither empty nor longer than the file.
    bool Fits(int32_t length) const { return length > 0 && length <= size_; }

    Outcome End(int32_t length) {
        return SeekTo(length) && Cut() ? Outcome::Removed : Outcome::Failed;
    }

    // Method a: the EXE header gets back the entry and stack the virus kept, and the
    // length the file had.
    Outcome RebuildExeHeader() {
        uint8_t header[kWorkHeaderSize];
        std::copy_n(work_ + kWorkHeaderOffset, kWorkHeaderSize, header);
        const bool lower = (Flags() & rf::kLowerSegments) != 0;
        const struct {
            size_t from;
            size_t to;
            bool segment;
        } words[] = {{rec::kCsFrom, kInitialCs, true},
                     {rec::kIpFrom, kInitialIp, false},
                     {rec::kSsFrom, kInitialSs, true},
                     {rec::kSpFrom, kInitialSp, false}};
        for (const auto& w : words) {
            const int16_t from = Signed(w.from);
            if (from == -1)
                continue;
            const uint8_t* saved = DataAt(from, 2);
            if (!saved)
                return Outcome::Refused;
            uint16_t value = Load16(saved);
            if (w.segment && lower)
                value = static_cast<uint16_t>(value - kSegmentLowering);
            Store16(header + w.to, value);
        }
        const int32_t length = NewLength(Signed(rec::kExeEndAdjust));
        if (!Fits(length))
            return Outcome::Refused;
        int32_t pages = length / kPageSize + 1;
        int32_t last = length - (pages - 1) * kPageSize;
        if (last == 0) { // a full last page counts 512 bytes, not 0
            last = kPageSize;
            --pages;
        }
        Store16(header + kPageCount, static_cast<uint16_t>(pages));
        Store16(header + kLastPageBytes, static_cast<uint16_t>(last));
        if (!SeekTo(0) || !Write(header, kWorkHeaderSize))
            return Outcome::Failed;
        return End(length);
    }

    // Method b: the program moves down over the virus in front of it.
    Outcome MoveProgramDown() {
        const int32_t virusSize = Word(rec::kVirusSize);
        if (virusSize >= size_)
            return Outcome::Refused;
        std::vector<uint8_t> piece(kRepairMoveChunk);
        int32_t source = virusSize;
        int32_t target = 0;
        for (;;) {
            if (!SeekTo(source))
                return Outcome::Failed;
            const int32_t got = EngineRead(Handle(), piece.data(), kRepairMoveChunk);
            if (got < 0)
                return Outcome::Failed;
            if (got > 0 && (!SeekTo(target) || !Write(piece.data(), got)))
                return Outcome::Failed;
            source += got;
            target += got;
            if (got != kRepairMoveChunk)
                break;
        }
        return End(target);
    }

    // Method c: the program's start, saved at the file's end, goes back to the front.
    Outcome PutStartBack() {
        const int32_t virusSize = Word(rec::kVirusSize);
        if (virusSize == 0 || virusSize >= size_)
            return Outcome::Refused;
        if (virusSize > kRepairSavedStartMax)
            return Outcome::Failed;
        std::vector<uint8_t> start(static_cast<size_t>(virusSize));
        if (EngineSeek(Handle(), -virusSize, 2) == -1 || !Read(start.data(), virusSize))
            return Outcome::Failed;
        if (!SeekTo(0) || !Write(start.data(), virusSize))
            return Outcome::Failed;
        return End(size_ - virusSize);
    }

    // Method d: a few saved bytes go back, and the file ends where the program did.
    Outcome PutSavedBytesBack() {
        const int32_t length = NewLength(Signed(rec::kEndAdjust));
        if (!Fits(length))
            return Outcome::Refused;
        const int16_t from = Signed(rec::kSavedFrom);
        if (from != -1) {
            const int32_t count = record_[rec::kSavedCount];
            const uint8_t* saved = DataAt(from, count);
            if (count == 0 || !saved)
                return Outcome::Refused;
            if (!SeekTo(Signed(rec::kSavedTo)) || !Write(saved, count))
                return Outcome::Failed;
        }
        return End(length);
    }

    ScanBlock* block_;
    TableSet& set_;
    uint8_t* work_;
    uint8_t* data_;
    uint8_t* record_;
    uint16_t recordNumber_;
    int32_t size_ = 0;
    OriginalFile original_;
    bool touched_ = false;
};

} // namespace

void RepairFile(uint32_t n) {
    if (!Library.CurrentBlock || !Library.TablesLoaded)
        return;
    FileRepair(static_cast<uint16_t>(n)).Run();
}

} // namespace wd::engine
