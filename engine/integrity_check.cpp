#include "integrity_check.h"

#include "integrity_db.h"
#include "library_state.h"
#include "wd/tables/table_format.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace wd::engine {

using namespace integrity;
using tables::Load16;
using tables::Load32;
using tables::Store16;
using tables::Store32;

namespace {

namespace result = integrity::result;
namespace kind = integrity::kind;
namespace answer = integrity::answer;

// A step's result, and whether the check ends with it.
struct Outcome {
    uint32_t result = result::kDone;
    bool stop = false;
};

uint8_t* RecordField(size_t offset) {
    return Integrity.Record.data() + offset;
}

// The host's answer to a change. After the first answer of a check every later question
// counts as accepted, except the compound-file question, which is always put.
// A request the host does not answer fails the check: nothing is restored or stored on
// an answer nobody gave.
bool AskHost(uint32_t askedKind, intptr_t* reply) {
    IntegrityState& s = Integrity;
    *reply = answer::kAccept;
    if (s.Asked && askedKind != kind::kCompound)
        return true;
    if (!SendRequest(HOST_DECISION, askedKind))
        return false;
    *reply = Library.CurrentRequest->P1;
    s.Asked = true;
    s.UpdateRecord = true;
    return true;
}

using FirstBlock = std::array<uint8_t, kFirstBlockSize>;

bool UnderExeRule(const FirstBlock& block) {
    return (block[0] == 'M' && block[1] == 'Z') || (block[0] == 'Z' && block[1] == 'M');
}

// The MZ rule: an executable's header bytes after the first 32 do not count; they stay
// zero in the block.
uint32_t HeadSumOf(FirstBlock& block, size_t size) {
    if (UnderExeRule(block))
        std::fill(block.begin() + kExeHeaderFrom, block.begin() + kExeHeaderTo, 0);
    return DbChecksum(block.data(), std::min(size, kFirstBlockSize), kFileKey);
}

// What the record keeps beside HeadSum so that a restore can be checked byte for byte:
// the sum of an executable's whole first block, 0 for a block HeadSum covers whole.
uint32_t WholeSumOf(const FirstBlock& block, size_t size) {
    if (!UnderExeRule(block))
        return 0;
    return DbChecksum(block.data(), std::min(size, kFirstBlockSize), kFileKey);
}

// An executable's block matches the record in the bytes HeadSum leaves out; a record that
// never kept their sum cannot vouch for them.
bool WholeSumMatches(const FirstBlock& block, size_t size) {
    uint32_t whole = WholeSumOf(block, size);
    uint32_t kept = Load32(RecordField(kRecordWholeSumOffset));
    return whole == 0 || (kept != 0 && kept == whole);
}

// Both tests keep the value they computed in the record, matched or not.
bool TestHeadSum(FirstBlock& block) {
    uint32_t sum = HeadSumOf(block, Load32(RecordField(kRecordFileSizeOffset)));
    bool match = sum == Load32(RecordField(kRecordHeadSumOffset));
    Store32(RecordField(kRecordHeadSumOffset), sum);
    return match;
}

// The tail of 2048 bytes that ends at the record's size; a file no longer than that has
// none and counts as equal. A tail that cannot be read whole matches nothing: stale bytes
// of another file must never make a file look restorable.
enum class Tail { Match, NoMatch, Unread };

Tail TestTailSum() {
    IntegrityState& s = Integrity;
    uint32_t size = Load32(RecordField(kRecordFileSizeOffset));
    if (size <= kTailSize)
        return Tail::Match;
    int32_t from = static_cast<int32_t>(size - kTailSize);
    if (EngineSeek(s.Handle, from, 0) != from ||
        EngineRead(s.Handle, s.Tail.data(), static_cast<int32_t>(kTailSize)) !=
            static_cast<int32_t>(kTailSize))
        return Tail::Unread;
    uint32_t sum = DbChecksum(s.Tail.data(), kTailSize, kFileKey);
    bool match = sum == Load32(RecordField(kRecordTailSumOffset));
    Store32(RecordField(kRecordTailSumOffset), sum);
    return match ? Tail::Match : Tail::NoMatch;
}

void TakeCurrentFirstBytes() {
    std::memcpy(RecordField(kRecordFirstBytesOffset), Integrity.FirstBlock.data(), kFirstBytesSize);
}

// Step 1: the record of the file, found or new, in the work area.
Outcome PrepareRecord() {
    IntegrityState& s = Integrity;
    s.Record.fill(0);
    Store16(RecordField(kRecordOneOffset), 1);
    Store16(RecordField(kRecordNameLengthOffset), static_cast<uint16_t>(s.NameLength));
    std::memcpy(RecordField(kRecordFixedSize), s.Name, s.NameLength);
    size_t at = FindRecord(s.Name, s.NameLength);
    if (at != s.DbEnd) {
        std::memcpy(s.Record.data(), s.DbBase() + at, RecordSize(s.DbBase() + at));
        s.UpdateRecord = false;
        return {};
    }
    s.UpdateRecord = true;
    if (s.DbEnd > kRecordsLimit)
        return {result::kFull, true};
    return {};
}

// The restored file read back: its size, first bytes, first block and tail are the
// record's. Writes that went through are no proof: another writer, or bytes the restore
// test could not see, leave a file that only looks restored.
bool RestoreConfirmed() {
    IntegrityState& s = Integrity;
    const uint32_t size = Load32(RecordField(kRecordFileSizeOffset));
    if (EngineFileSize(s.Handle) != static_cast<int32_t>(size))
        return false;
    FirstBlock block{};
    const auto head = static_cast<int32_t>(std::min<size_t>(size, kFirstBlockSize));
    if (EngineSeek(s.Handle, 0, 0) != 0 || EngineRead(s.Handle, block.data(), head) != head)
        return false;
    if (std::memcmp(block.data(), RecordField(kRecordFirstBytesOffset),
                    std::min<size_t>(size, kFirstBytesSize)) != 0 ||
        !WholeSumMatches(block, size) ||
        HeadSumOf(block, size) != Load32(RecordField(kRecordHeadSumOffset)))
        return false;
    if (size <= kTailSize)
        return true;
    const auto from = static_cast<int32_t>(size - kTailSize);
    return EngineSeek(s.Handle, from, 0) == from &&
           EngineRead(s.Handle, s.Tail.data(), static_cast<int32_t>(kTailSize)) ==
               static_cast<int32_t>(kTailSize) &&
           DbChecksum(s.Tail.data(), kTailSize, kFileKey) ==
               Load32(RecordField(kRecordTailSumOffset));
}

// Puts the recorded first bytes back and cuts the file to its recorded size; true only
// when the file then is as its record says.
bool Restore(const char* path) {
    IntegrityState& s = Integrity;
    EngineClose(s.Handle);
    s.Handle = -1;
    s.FileOpen = false;
    if (!SendRequest(REQ_CREATE, reinterpret_cast<intptr_t>(path), 1, 0))
        return false;
    s.Handle = RequestResult(1);
    s.FileOpen = true;
    auto size = static_cast<int32_t>(Load32(RecordField(kRecordFileSizeOffset)));
    return EngineWrite(s.Handle, RecordField(kRecordFirstBytesOffset),
                       static_cast<int32_t>(kFirstBytesSize)) ==
               static_cast<int32_t>(kFirstBytesSize) &&
           EngineSeek(s.Handle, size, 0) == size &&
           EngineWrite(s.Handle, s.FirstBlock.data(), 0) == 0 && RestoreConfirmed();
}

// Step 7, when the first 32 bytes differ from the record's: a change to ask about, or
// one that can be put back. Stop with `restored` when the file was restored.
Outcome FirstBytesChanged(const IntegrityBlock& block, bool* restored) {
    IntegrityState& s = Integrity;
    *restored = false;
    intptr_t reply = 0;
    auto askChanged = [&]() -> Outcome {
        s.Kind = kind::kFirstBytes;
        if (!AskHost(kind::kFirstBytes, &reply))
            return {result::kFailed, true};
        if (reply & answer::kReport)
            return {result::kReported, true};
        TakeCurrentFirstBytes();
        return {};
    };
    if (s.UpdateRecord) {
        TakeCurrentFirstBytes();
        return {};
    }
    s.Kind = kind::kFirstBytes;
    if (s.SizeShrank)
        return askChanged();

    // The recorded first bytes go in front of a copy: were they an executable's and the
    // current ones not, the MZ rule would otherwise leave the file's own block cleared
    // and its new HeadSum would be of bytes the file does not hold. Bytes the MZ rule
    // leaves out must match as well: a restore keeps them as they are.
    FirstBlock restoredBlock = s.FirstBlock;
    std::memcpy(restoredBlock.data(), RecordField(kRecordFirstBytesOffset), kFirstBytesSize);
    const bool wholeMatch =
        WholeSumMatches(restoredBlock, Load32(RecordField(kRecordFileSizeOffset)));
    if (!TestHeadSum(restoredBlock) || !wholeMatch || TestTailSum() != Tail::Match)
        return askChanged();

    s.Kind = kind::kRestorable;
    if (!AskHost(kind::kRestorable, &reply))
        return {result::kFailed, true};
    if (reply & answer::kReport)
        return {result::kReported, true};
    if (reply & answer::kRestore) {
        if (!Restore(block.Path)) {
            s.RestoreFailed = true;
            return {result::kFailed, true};
        }
        *restored = true;
        return {};
    }
    TakeCurrentFirstBytes();
    return {};
}

// Steps 8 to 10: the size, the first block, and the tail of a changed file.
Outcome SizeAndSums(int32_t size) {
    IntegrityState& s = Integrity;
    intptr_t reply = 0;
    Store32(RecordField(kRecordFileSizeOffset), static_cast<uint32_t>(size));
    if (s.SizeChanged) {
        s.Kind = kind::kSize;
        if (s.SmallSizeChange) {
            s.Asked = true;
        } else {
            if (!AskHost(kind::kSize, &reply))
                return {result::kFailed, true};
            if (reply & answer::kReport)
                return {result::kReported, true};
        }
    }
    Store32(RecordField(kRecordWholeSumOffset),
            WholeSumOf(s.FirstBlock, static_cast<size_t>(size)));
    if (!TestHeadSum(s.FirstBlock)) {
        s.Kind = kind::kHeadSum;
        if (!AskHost(kind::kHeadSum, &reply))
            return {result::kFailed, true};
        if (reply & answer::kReport)
            return {result::kReported, true};
    }
    // A tail that cannot be read is never stored as if it had been.
    if (s.Asked && TestTailSum() == Tail::Unread)
        return {result::kFailed, true};
    return {};
}

// Steps 11 to 13: the host scans a new, changed or differently scanned file before its
// record is stored.
uint32_t ScanAndStore() {
    IntegrityState& s = Integrity;
    SendRequest(HOST_TABLES_VALUE);
    auto tablesValue = static_cast<uint16_t>(Library.CurrentRequest->P1);
    if (tablesValue != Load16(RecordField(kRecordTablesValueOffset)))
        s.UpdateRecord = true;
    if (!s.Asked && !s.UpdateRecord)
        return result::kDone;
    if (!SendRequest(HOST_SCAN_HANDLE, s.Handle))
        return result::kFailed;
    if (Library.CurrentRequest->P2 != 0)
        return result::kVirus;
    Store16(RecordField(kRecordTablesValueOffset), tablesValue);
    StoreRecord(s.Record.data());
    return result::kDone;
}

uint32_t Check(IntegrityBlock& block) {
    IntegrityState& s = Integrity;
    s.SizeChanged = s.SizeShrank = s.SmallSizeChange = s.RestoreFailed = false;
    if (!s.Image.held() || !TakeCheckedName(block))
        return result::kFailed;
    if (Outcome o = PrepareRecord(); o.stop)
        return o.result;

    s.Handle = EngineOpen(block.Path, REQ_OPEN);
    if (s.Handle == -1)
        return result::kFailed;
    s.FileOpen = true;
    int32_t size = EngineFileSize(s.Handle);
    if (size < 0)
        return result::kFailed;

    intptr_t reply = 0;
    if (s.UpdateRecord) {
        s.Kind = kind::kNoRecord;
        if (!AskHost(kind::kNoRecord, &reply))
            return result::kFailed;
        if (reply & (answer::kReportNew | answer::kReport))
            return result::kReported;
    }

    auto recorded = static_cast<int64_t>(Load32(RecordField(kRecordFileSizeOffset)));
    if (recorded != size) {
        s.SizeChanged = true;
        s.SizeShrank = recorded > size;
        s.SmallSizeChange = std::abs(recorded - size) <= kSmallSizeChange;
    }

    s.FirstBlock.fill(0);
    if (EngineRead(s.Handle, s.FirstBlock.data(), static_cast<int32_t>(kFirstBlockSize)) < 0)
        return result::kFailed;
    if (s.FirstBlock[0] == 0xD0 && s.FirstBlock[1] == 0xCF) {
        s.Kind = kind::kCompound;
        if (!AskHost(kind::kCompound, &reply))
            return result::kFailed;
        if (reply & answer::kReport)
            return result::kReported;
    }

    bool restored = false;
    if (static_cast<size_t>(size) < kFirstBytesSize) {
        TakeCurrentFirstBytes();
    } else if (std::memcmp(s.FirstBlock.data(), RecordField(kRecordFirstBytesOffset),
                           kFirstBytesSize) != 0) {
        if (Outcome o = FirstBytesChanged(block, &restored); o.stop)
            return o.result;
    }
    if (!restored) {
        if (Outcome o = SizeAndSums(size); o.stop)
            return o.result;
    }
    return ScanAndStore();
}

} // namespace

void CheckFile(IntegrityBlock& block) {
    block.Result = Check(block);
    if (block.Result == result::kReported || Integrity.RestoreFailed)
        block.Kind = Integrity.Kind;
}

void RunIntegrityCheck(IntegrityBlock& block) {
    IntegrityState& s = Integrity;
    s.RecordNumber = 0;
    block.Result = result::kDone;
    s.Asked = false;
    switch (block.Mode) {
    case integrity::kWriteBack:
        WriteDatabase(block);
        break;
    case integrity::kCheck:
        CheckFile(block);
        break;
    default:
        LoadDatabase(block);
        break;
    }
    s.UpdateRecord = false;
    if (s.FileOpen)
        EngineClose(s.Handle);
    s.FileOpen = false;
    s.Handle = -1;
}

} // namespace wd::engine
