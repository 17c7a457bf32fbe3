// Chains of sectors and mini sectors, and the transfers of stream bytes along them. Every
// walk is bounded by what the file can hold, and every sector number it meets is checked
// against it, so that a loop or a number from nowhere is a failure, never a hang or a
// transfer outside the file.
#include "compound_file.h"
#include "engine_requests.h"
#include "wd/tables/table_format.h"

#include <algorithm>
#include <cstring>

namespace wd::engine {
namespace {

using tables::Load32;

// The highest file position a read may reach: positions are passed to EngineSeek and EngineRead as
// signed 32-bit values.
constexpr int64_t kLargestPosition = 0x7FFFFFFF;

// Records why the operation stopped and returns -1; bool callers use it as "return Fail(...),
// false" so the fault is set before they answer false.
int Fail(DocumentContext& ctx, OleFault fault) {
    ctx.Fault = fault;
    return -1;
}

// Sector numbers are valid only in [0, SectorLimit); the negative marker values, read as int32,
// fall outside.
bool InFile(const DocumentContext& ctx, int64_t sector) {
    return sector >= 0 && sector < static_cast<int64_t>(ctx.SectorLimit);
}

// The header takes the first sector-sized block, so sector s starts one sector later: with
// 512-byte sectors, sector 3 lies at 2048.
int64_t SectorPosition(int64_t sector) {
    return (sector + 1) * kOleSectorSize;
}

// Walks steps sectors along the FAT chain from start, on from the cursor when it stood on
// the same chain no further along. A chain that would need more steps than the file has
// sectors is a loop.
bool WalkChain(DocumentContext& ctx, ChainCursor& cursor, int32_t start, uint32_t steps,
               uint32_t& sector) {
    // A chain through SectorLimit sectors can take at most SectorLimit - 1 steps, so more steps
    // than that can only come from a loop.
    if (!InFile(ctx, start) || steps >= ctx.SectorLimit)
        return Fail(ctx, OleFault::Structure), false;
    uint32_t at = 0;
    auto current = static_cast<uint32_t>(start);
    // Resumes from the cursor only when it was left on this big-stream chain at or before the
    // wanted step. Reading step 5 just after step 4 then costs one NextSector call, not five.
    if (cursor.Start == start && !cursor.InMini && cursor.Index <= steps) {
        at = cursor.Index;
        current = cursor.Sector;
    }
    // NextSector reads and rewrites ctx.CurSector, so the position is loaded before each step and
    // taken back after it.
    for (; at < steps; ++at) {
        ctx.CurSector = current;
        if (NextSector(ctx) != 0)
            return false;
        current = ctx.CurSector;
    }
    // The 0 marks a big-sector cursor, so WalkMini does not take it for a mini-chain position.
    cursor = {start, 0, steps, current};
    ctx.CurSector = current;
    sector = current;
    return true;
}

// Four bytes per mini FAT entry; with no mini FAT loaded there are no entries, and every mini walk
// fails.
uint32_t MiniFatEntries(const DocumentContext& ctx) {
    return ctx.MiniFat ? ctx.MiniFatBytes / 4 : 0;
}

// One step along the mini FAT.
bool MiniStep(DocumentContext& ctx, uint32_t& cursor) {
    const uint32_t entries = MiniFatEntries(ctx);
    if (cursor >= entries)
        return Fail(ctx, OleFault::Structure), false;
    const auto next = static_cast<int32_t>(ctx.MiniFat[cursor]);
    // A negative entry is a marker: the end-of-chain marker becomes ChainEnd, any other marker a
    // broken structure.
    if (next < 0)
        return Fail(ctx, next == kEndOfChain ? OleFault::ChainEnd : OleFault::Structure), false;
    // A step that points to itself, or past the mini FAT, is refused; longer loops are cut off by
    // WalkMini's limit on the step count.
    if (static_cast<uint32_t>(next) == cursor || static_cast<uint32_t>(next) >= entries)
        return Fail(ctx, OleFault::Structure), false;
    cursor = static_cast<uint32_t>(next);
    return true;
}

bool WalkMini(DocumentContext& ctx, int32_t start, uint32_t steps, uint32_t& mini) {
    const uint32_t entries = MiniFatEntries(ctx);
    // No mini chain can take as many steps as the mini FAT has entries.
    if (start < 0 || static_cast<uint32_t>(start) >= entries || steps >= entries)
        return Fail(ctx, OleFault::Structure), false;
    // Mini and big chains of the addressed stream share StreamCursor; the InMini field tells which
    // walk left it.
    ChainCursor& cursor = ctx.StreamCursor;
    uint32_t at = 0;
    auto current = static_cast<uint32_t>(start);
    if (cursor.Start == start && cursor.InMini && cursor.Index <= steps) {
        at = cursor.Index;
        current = cursor.Sector;
    }
    for (; at < steps; ++at)
        if (!MiniStep(ctx, current))
            return false;
    cursor = {start, 1, steps, current};
    // The mini sector reached is also left in ctx.MiniCursor.
    ctx.MiniCursor = static_cast<int32_t>(current);
    mini = current;
    return true;
}

// The file position of unit index of the addressed stream.
bool Locate(DocumentContext& ctx, uint32_t index, int64_t& position) {
    // For a big stream, the unit index is simply the number of FAT steps from the stream's first
    // sector.
    uint32_t sector = 0;
    if (!ctx.IoInMini) {
        if (!WalkChain(ctx, ctx.StreamCursor, ctx.IoStart, index, sector))
            return false;
        position = SectorPosition(sector);
        return true;
    }
    // For a mini stream, the mini FAT gives the mini sector, and then the mini stream's own FAT
    // chain, with its own cursor, gives the big sector that holds it.
    uint32_t mini = 0;
    if (!WalkMini(ctx, ctx.IoStart, index, mini) ||
        !WalkChain(ctx, ctx.MiniStreamCursor, ctx.MiniStreamStart, mini / kOleMiniPerSector,
                   sector))
        return false;
    // With eight 64-byte mini sectors per sector, mini sector 19 is in step 2 of the mini stream's
    // chain, 3 × 64 = 192 bytes in.
    position = SectorPosition(sector) + (mini % kOleMiniPerSector) * kOleMiniSectorSize;
    return true;
}

} // namespace

int NextSector(DocumentContext& ctx) {
    // Which FAT sector holds the entry for CurSector: with 128 entries per sector, sector 300 is
    // in FAT sector 2, slot 44.
    const uint32_t index = ctx.CurSector / kOleFatEntriesPerSector;
    // No FAT list, or an index past its end, means the sector number does not belong to this file.
    if (!ctx.FatSectorList || index >= ctx.FatSectorCount)
        return Fail(ctx, OleFault::Structure);
    // A single FAT sector is cached, and it is read again only when a different one is needed.
    if (ctx.CachedFatIndex != index) {
        const auto fat = static_cast<int32_t>(ctx.FatSectorList[index]);
        // A read that fails part-way leaves the cache holding neither sector.
        ctx.CachedFatIndex = kNoFatSector;
        if (!InFile(ctx, fat))
            return Fail(ctx, OleFault::Structure);
        // ReadAtFile has already recorded the fault.
        if (!ReadAtFile(ctx, SectorPosition(fat), ctx.FatCache, kOleSectorSize))
            return -1;
        ctx.CachedFatIndex = index;
    }
    const auto next =
        static_cast<int32_t>(Load32(ctx.FatCache + (ctx.CurSector % kOleFatEntriesPerSector) * 4));
    // The marker is left in CurSector, and the fault tells callers whether the chain simply ended
    // (ChainEnd) or is damaged.
    if (next < 0) {
        ctx.CurSector = static_cast<uint32_t>(next);
        return Fail(ctx, next == kEndOfChain ? OleFault::ChainEnd : OleFault::Structure);
    }
    // A sector that points to itself would hold the walk for ever.
    if (static_cast<uint32_t>(next) == ctx.CurSector || !InFile(ctx, next))
        return Fail(ctx, OleFault::Structure);
    ctx.CurSector = static_cast<uint32_t>(next);
    return 0;
}

int32_t StreamIo(DocumentContext& ctx, uint32_t offset, void* buffer, uint16_t count,
                 uint8_t write) {
    // An empty transfer returns at once and leaves the previous fault in place.
    if (count == 0)
        return 0;
    // The fault is cleared so that ReadFailure afterwards speaks only of this transfer.
    ctx.Fault = OleFault::None;
    const uint32_t unit = ctx.IoInMini ? kOleMiniSectorSize : kOleSectorSize;
    // The first unit and the offset inside it: with 512-byte units, offset 1000 is unit 1, byte
    // 488, and the first piece is 24 bytes.
    uint32_t index = offset / unit;
    uint32_t within = offset % unit;
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        int64_t position = 0;
        // Each unit is located again; the cursors make each following unit of a sequential
        // transfer cost one step.
        if (!Locate(ctx, index, position))
            return -1;
        const uint32_t piece = std::min<uint32_t>(unit - within, count - done);
        const bool moved = write ? WriteAtFile(ctx, position + within, bytes + done, piece)
                                 : ReadAtFile(ctx, position + within, bytes + done, piece);
        if (!moved)
            return -1;
        done += piece;
        // Every unit after the first is transferred from its start.
        within = 0;
        ++index;
    }
    // Returns count on success and -1 on failure, with the cause in ctx.Fault.
    return count;
}

// Gives the file position of one stream byte, for the stream chosen by AddressStream, without
// transferring anything.
bool StreamPosition(DocumentContext& ctx, uint32_t offset, int64_t& position) {
    const uint32_t unit = ctx.IoInMini ? kOleMiniSectorSize : kOleSectorSize;
    if (!Locate(ctx, offset / unit, position))
        return false;
    position += offset % unit;
    return true;
}

bool ReadAtFile(DocumentContext& ctx, int64_t position, void* buffer, uint32_t count) {
    // The end must stay within 32-bit signed positions so that the casts below keep the value.
    if (position < 0 || position + count > kLargestPosition)
        return Fail(ctx, OleFault::Structure), false;
    if (count == 0)
        return true;
    const auto at = static_cast<int32_t>(position);
    // Origin 0 seeks from the start of the file, and the engine must report the same position
    // back.
    if (EngineSeek(ctx.Handle, at, 0) != at)
        return Fail(ctx, OleFault::Engine), false;
    const int32_t got = EngineRead(ctx.Handle, buffer, static_cast<int32_t>(count));
    // A negative count is an engine error; a short read is a separate fault, so ReadFailure treats
    // it as damaged structure, not engine failure.
    if (got < 0)
        return Fail(ctx, OleFault::Engine), false;
    if (got != static_cast<int32_t>(count))
        return Fail(ctx, OleFault::Short), false;
    return true;
}

bool WriteAtFile(DocumentContext& ctx, int64_t position, const void* buffer, uint32_t count) {
    // Only bytes the document has are written: a stream that says it lies past the end
    // would otherwise make the file longer.
    if (position < 0 || position + count > ctx.FileSize)
        return Fail(ctx, OleFault::Structure), false;
    // A write of nothing would cut the file.
    if (count == 0)
        return true;
    // The position already passed the FileSize check above.
    const auto at = static_cast<int32_t>(position);
    if (EngineSeek(ctx.Handle, at, 0) != at)
        return Fail(ctx, OleFault::Engine), false;
    const int32_t put = EngineWrite(ctx.Handle, buffer, static_cast<int32_t>(count));
    if (put < 0)
        return Fail(ctx, OleFault::Engine), false;
    if (put != static_cast<int32_t>(count))
        return Fail(ctx, OleFault::Short), false;
    return true;
}

// Chooses the stream that the following transfers address, together with its storage: a declared
// size below MiniCutoff means mini sectors, so a stream of size 0 is mini whenever the cutoff is
// above 0.
void AddressStream(DocumentContext& ctx, int32_t start, uint32_t size) {
    ctx.IoStart = start;
    ctx.IoInMini = size < ctx.MiniCutoff ? 1 : 0;
}

namespace {

// A transfer of any length as StreamIo transfers of at most 65,535 bytes.
bool TransferStream(DocumentContext& ctx, uint32_t offset, uint8_t* bytes, uint32_t count,
                    uint8_t write) {
    for (uint32_t done = 0; done < count;) {
        // Each piece fits StreamIo's 16-bit count.
        const auto piece = static_cast<uint16_t>(std::min(count - done, kOleMaxTransfer));
        // The check stops before the stream offset would pass 32 bits; any short or failed piece
        // ends the whole transfer with false.
        if (static_cast<uint64_t>(offset) + done > 0xFFFFFFFFu ||
            StreamIo(ctx, offset + done, bytes + done, piece, write) != piece)
            return false;
        done += piece;
    }
    return true;
}

} // namespace

bool ReadStream(DocumentContext& ctx, uint32_t offset, void* buffer, uint32_t count) {
    return TransferStream(ctx, offset, static_cast<uint8_t*>(buffer), count, 0);
}

bool WriteStream(DocumentContext& ctx, uint32_t offset, const void* buffer, uint32_t count) {
    // The const is cast away only so that reads and writes can share TransferStream; the write
    // path hands the buffer to WriteAtFile, which takes const data.
    return TransferStream(ctx, offset, static_cast<uint8_t*>(const_cast<void*>(buffer)), count, 1);
}

// Turns the last fault into a scanner answer: -1 when the engine failed, -5 for damaged structure,
// an early chain end or a short read.
int8_t ReadFailure(const DocumentContext& ctx) {
    return ctx.Fault == OleFault::Engine ? -1 : -5;
}

// Returns 0 when the names match and 1 when they do not. Names are UTF-16 with two bytes per
// character, counted up to the first zero character or kNameChars. The case must match, so
// "Worddocument" is not "WordDocument". Each character is matched by its first byte only.
int SameEntryName(const uint8_t* entryName, const char* text) {
    const size_t length = std::strlen(text);
    size_t chars = 0;
    while (chars < dirent::kNameChars &&
           (entryName[2 * chars] != 0 || entryName[2 * chars + 1] != 0))
        ++chars;
    if (chars != length)
        return 1;
    for (size_t i = 0; i < length; ++i)
        if (entryName[2 * i] != static_cast<uint8_t>(text[i]))
            return 1;
    return 0;
}

uint8_t EntryType(const uint8_t* entry) {
    return entry[dirent::kType];
}

int32_t EntryStart(const uint8_t* entry) {
    return static_cast<int32_t>(Load32(entry + dirent::kStart));
}

uint32_t EntrySize(const uint8_t* entry) {
    return Load32(entry + dirent::kSize);
}

// The walk starts at the directory's first sector.
DirectoryWalk::DirectoryWalk(DocumentContext& ctx) : ctx_(ctx), current_(ctx.DirStart) {}

// Gives the directory entries one by one, in array order. It returns null both at the end and on
// failure, and ended_ and failed_ tell which.
const uint8_t* DirectoryWalk::Next() {
    if (ended_ || failed_)
        return nullptr;
    // At each sector boundary a new directory sector is loaded; the first one is DirStart itself,
    // with no FAT step.
    if (index_ % kOleDirEntriesPerSector == 0) {
        if (index_ != 0) {
            ctx_.CurSector = static_cast<uint32_t>(current_);
            if (NextSector(ctx_) != 0) {
                (ctx_.Fault == OleFault::ChainEnd ? ended_ : failed_) = true;
                return nullptr;
            }
            current_ = static_cast<int32_t>(ctx_.CurSector);
            // The directory cannot have more sectors than the file.
            if (++steps_ >= ctx_.SectorLimit) {
                ctx_.Fault = OleFault::Structure;
                failed_ = true;
                return nullptr;
            }
        }
        // Also checks DirStart, which no FAT step has checked.
        if (!InFile(ctx_, current_)) {
            ctx_.Fault = OleFault::Structure;
            failed_ = true;
            return nullptr;
        }
        if (!ReadAtFile(ctx_, SectorPosition(current_), sector_, kOleSectorSize)) {
            failed_ = true;
            return nullptr;
        }
    }
    // Points into sector_, so the entry stays valid only until a later call loads the next sector.
    const uint8_t* entry = sector_ + (index_ % kOleDirEntriesPerSector) * kOleDirEntrySize;
    ++index_;
    return entry;
}

// The file position of the entry last returned. index_ has already moved past it, so one slot is
// taken back; it is written as + per-sector - 1 so the value never goes below zero. With four
// entries per sector, after the sixth entry (6 + 3) % 4 = 1 gives the second slot of the current
// sector.
int64_t DirectoryWalk::Position() const {
    return SectorPosition(current_) +
           static_cast<int64_t>(((index_ + kOleDirEntriesPerSector - 1) % kOleDirEntriesPerSector) *
                                kOleDirEntrySize);
}

} // namespace wd::engine
