#include "integrity_db.h"

#include "library_state.h"
#include "wd/platform/drives.h"
#include "wd/tables/table_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace wd::engine {

using namespace integrity;
using tables::Load16;
using tables::Load32;
using tables::Store16;
using tables::Store32;

IntegrityState Integrity;

namespace {

// The record value of the key stream with the carry flag that its rotations through
// carry take in: each operation leaves the flag as the processor would.
struct CarryValue {
    uint32_t v = 0;
    bool cf = false;

    void RotateLeft(unsigned n) {
        v = std::rotl(v, static_cast<int>(n));
        cf = (v & 1) != 0;
    }
    void Add(uint32_t a) {
        cf = v > UINT32_MAX - a;
        v += a;
    }
    void Subtract(uint32_t a) {
        cf = v < a;
        v -= a;
    }
    void Xor(uint32_t a) {
        v ^= a;
        cf = false;
    }
    void RotateRightThroughCarry(unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            bool out = (v & 1) != 0;
            v = (v >> 1) | (static_cast<uint32_t>(cf) << 31);
            cf = out;
        }
    }
    uint16_t Low() const { return static_cast<uint16_t>(v); }
    void SetLow(uint16_t low) { v = (v & 0xFFFF0000u) | low; }
    void SubtractLow(uint16_t a) {
        cf = Low() < a;
        SetLow(static_cast<uint16_t>(Low() - a));
    }
    void AddLow(uint16_t a) {
        cf = Low() + a > 0xFFFF;
        SetLow(static_cast<uint16_t>(Low() + a));
    }
    void XorLow(uint16_t a) {
        SetLow(Low() ^ a);
        cf = false;
    }
};

CarryValue MixRecordValue(uint32_t start, uint32_t key) {
    CarryValue v{start};
    v.RotateLeft(kMixRotate1);
    v.Add(start);
    v.RotateLeft(kMixRotate2);
    v.Add(start);
    v.Subtract(key);
    v.RotateRightThroughCarry(kStep1Rotate);
    if (!v.cf) {
        v.SubtractLow(kStep1Subtract);
        v.Xor(kStep1Xor);
    }
    v.RotateRightThroughCarry(kStep2Rotate);
    if (!v.cf) {
        v.AddLow(kStep2Add);
        v.RotateLeft(kStep2RotateLeft);
    }
    v.RotateRightThroughCarry(kStep3Rotate);
    if (!v.cf)
        v.AddLow(kStep3Add);
    v.RotateRightThroughCarry(kStep4Rotate);
    if (!v.cf)
        v.XorLow(kStep4Xor);
    return v;
}

// A block of the file read whole, or not at all: a short read is no read.
bool ReadExactly(int32_t handle, void* buffer, size_t count) {
    return EngineRead(handle, buffer, static_cast<int32_t>(count)) == static_cast<int32_t>(count);
}

bool WriteExactly(int32_t handle, const void* buffer, size_t count) {
    return EngineWrite(handle, buffer, static_cast<int32_t>(count)) == static_cast<int32_t>(count);
}

// A plain name: no folder or drive in it, and no longer than an 8.3 name.
bool IsPlainDbName(const char* name) {
    size_t n = 0;
    for (; name[n] != '\0'; ++n) {
        if (n == kMaxDbNameLength || name[n] == '\\' || name[n] == '/' || name[n] == ':')
            return false;
    }
    return n > 0;
}

// Opens the database for reading: P2 0 and P3 1 tell the engine which open this is.
int32_t OpenDatabase() {
    if (!SendRequest(REQ_OPEN, reinterpret_cast<intptr_t>(Integrity.DbPath.data()), 0, 1))
        return -1;
    return RequestResult(1);
}

void CloseDatabase(int32_t& handle) {
    if (handle != -1)
        EngineClose(handle);
    handle = -1;
}

enum class Load { Done, Damaged, Full };

// Step 5: the records, one 328-byte read each, until the end of the file.
Load LoadRecords(int32_t handle) {
    IntegrityState& db = Integrity;
    for (;;) {
        ++db.RecordNumber;
        int32_t p = EngineSeek(handle, 0, 1);
        if (p < static_cast<int32_t>(kHeaderSize))
            return Load::Damaged;
        // Every record read so far stays in the image, also when it is full: a database
        // this library wrote may take up to the whole block.
        size_t used = static_cast<size_t>(p) - kHeaderSize;
        if (used > kRecordsLimit) {
            db.DbEnd = std::min<size_t>(used, kImageSize);
            return Load::Full;
        }
        db.DbEnd = used;
        uint8_t* record = db.DbBase() + used;
        int32_t got = EngineRead(handle, record, static_cast<int32_t>(kMaxRecordSize));
        if (got < 0)
            return Load::Damaged;
        if (got == 0)
            return Load::Done;
        DbScramble(record, static_cast<size_t>(got), kRecordKey, db.RecordNumber, db.DbSeed);
        if (static_cast<size_t>(got) < kRecordFixedSize)
            return Load::Damaged;
        size_t size = RecordSize(record);
        if (size > static_cast<size_t>(got))
            return Load::Damaged;
        if (EngineSeek(handle, p + static_cast<int32_t>(size), 0) == -1)
            return Load::Damaged;
        if (DbChecksum(record + 4, size - 4, kRecordKey) != Load32(record + kRecordChecksumOffset))
            return Load::Damaged;
    }
}

// Steps 3 to 6 on an open database.
Load LoadFile(int32_t handle) {
    IntegrityState& db = Integrity;
    if (EngineFileSize(handle) == -1)
        return Load::Damaged;
    uint8_t header[kHeaderSize];
    if (!ReadExactly(handle, header, sizeof header) || header[0] != kMagic[0] ||
        header[1] != kMagic[1])
        return Load::Damaged;
    db.DbSeed = Load32(header + kHeaderSeedOffset);
    DbScramble(header + kHeaderScrambledFrom, kHeaderSize - kHeaderScrambledFrom, kHeaderKey, 0,
               db.DbSeed);
    if (DbChecksum(header + kHeaderScrambledFrom, kHeaderChecksumOffset - kHeaderScrambledFrom,
                   kHeaderKey) != Load32(header + kHeaderChecksumOffset))
        return Load::Damaged;
    return LoadRecords(handle);
}

bool WriteHeader(int32_t handle) {
    IntegrityState& db = Integrity;
    uint8_t header[kHeaderSize] = {};
    header[0] = kMagic[0];
    header[1] = kMagic[1];
    Store16(header + kHeaderVersionOffset, kHeaderVersion);
    Store32(header + kHeaderFlagsOffset, kHeaderFlags);
    SendRequest(REQ_ENGINE_VALUE);
    db.DbSeed = static_cast<uint32_t>(RequestResult(1));
    Store32(header + kHeaderSeedOffset, db.DbSeed);
    Store32(header + kHeaderChecksumOffset,
            DbChecksum(header + kHeaderScrambledFrom, kHeaderChecksumOffset - kHeaderScrambledFrom,
                       kHeaderKey));
    DbScramble(header + kHeaderScrambledFrom, kHeaderSize - kHeaderScrambledFrom, kHeaderKey, 0,
               db.DbSeed);
    return WriteExactly(handle, header, sizeof header);
}

// Step 5 of the write-back: every record of the image, checksummed and scrambled.
bool WriteRecords(int32_t handle) {
    IntegrityState& db = Integrity;
    db.RecordNumber = 0;
    uint8_t work[kMaxRecordSize];
    for (size_t at = 0; at < db.DbEnd;) {
        size_t size = RecordSize(db.DbBase() + at);
        if (at + size > db.DbEnd)
            return false;
        ++db.RecordNumber;
        std::memcpy(work, db.DbBase() + at, size);
        Store32(work + kRecordChecksumOffset, DbChecksum(work + 4, size - 4, kRecordKey));
        DbScramble(work, size, kRecordKey, db.RecordNumber, db.DbSeed);
        if (!WriteExactly(handle, work, size))
            return false;
        at += size;
    }
    return true;
}

void SetHiddenAttribute() {
    SendRequest(REQ_SET_ATTR, reinterpret_cast<intptr_t>(Integrity.DbPath.data()), 2);
}

} // namespace

uint32_t DbChecksum(const uint8_t* data, size_t length, uint32_t seed) {
    uint32_t sum = ~seed;
    for (size_t i = 0; i < length; ++i) {
        sum += data[i];
        sum = std::rotl(sum, static_cast<int>(kChecksumRotate));
    }
    return sum;
}

void DbScramble(uint8_t* data, size_t length, uint32_t key, uint32_t recordNumber, uint32_t seed) {
    uint32_t start = key == kHeaderKey ? kHeaderRecordNumber : recordNumber;
    CarryValue v = MixRecordValue(start, key);
    uint32_t s = seed;
    uint32_t k = key;
    // The stream would run one word past the data; only the data's own bytes change.
    for (size_t at = 0; at < length; at += 4) {
        s = std::rotl(s, static_cast<int>(kStreamSeedRotate));
        k = std::rotr(k, static_cast<int>(kStreamKeyRotate));
        v.AddLow(kStreamAdd);
        v.RotateLeft(kStreamValueRotate);
        uint32_t stream = s ^ k ^ v.v;
        for (size_t b = 0; b < 4 && at + b < length; ++b)
            data[at + b] ^= static_cast<uint8_t>(stream >> (8 * b));
    }
}

size_t RecordSize(const uint8_t* record) {
    return kRecordFixedSize + Load16(record + kRecordNameLengthOffset);
}

namespace {

// The database path of a block's path, and the name part of that path: a host path
// parts at "/" alone, since its names may hold "\".
bool SplitPath(const IntegrityBlock& block, std::array<char, kDbPathSize>& dbPath,
               const char** name, size_t* nameLength) {
    if (!block.Path || !block.DbName || !IsPlainDbName(block.DbName))
        return false;
    const std::string_view path(block.Path);
    const size_t folder = platform::NameStart(path);
    const size_t dbName = std::strlen(block.DbName);
    if (folder + dbName + 1 > dbPath.size() || path.size() - folder > kMaxNameLength)
        return false;
    dbPath.fill(0);
    std::memcpy(dbPath.data(), path.data(), folder);
    std::memcpy(dbPath.data() + folder, block.DbName, dbName + 1);
    *name = block.Path + folder;
    *nameLength = path.size() - folder;
    return true;
}

} // namespace

bool BuildDbPath(const IntegrityBlock& block) {
    IntegrityState& db = Integrity;
    db.Name = nullptr;
    db.NameLength = 0;
    return SplitPath(block, db.DbPath, &db.Name, &db.NameLength);
}

bool TakeCheckedName(const IntegrityBlock& block) {
    IntegrityState& db = Integrity;
    std::array<char, kDbPathSize> dbPath{};
    const char* name = nullptr;
    size_t length = 0;
    if (!SplitPath(block, dbPath, &name, &length) || dbPath != db.DbPath)
        return false;
    db.Name = name;
    db.NameLength = length;
    return true;
}

size_t FindRecord(const char* name, size_t length) {
    IntegrityState& db = Integrity;
    size_t at = 0;
    while (at + kRecordFixedSize <= db.DbEnd) {
        const uint8_t* record = db.DbBase() + at;
        size_t size = RecordSize(record);
        if (at + size > db.DbEnd)
            break;
        if (Load16(record + kRecordNameLengthOffset) == length &&
            std::memcmp(record + kRecordFixedSize, name, length) == 0) {
            db.DbCursor = at;
            return at;
        }
        at += size;
    }
    db.DbCursor = db.DbEnd;
    return db.DbEnd;
}

void StoreRecord(const uint8_t* record) {
    IntegrityState& db = Integrity;
    size_t size = RecordSize(record);
    std::memcpy(db.DbBase() + db.DbCursor, record, size);
    db.DbEnd = std::max(db.DbEnd, db.DbCursor + size);
    db.DbDirty = true;
}

void LoadDatabase(IntegrityBlock& block) {
    IntegrityState& db = Integrity;
    db.RecordNumber = 0;
    db.DbDirty = false;
    db.DbExisted = false;
    // The name is checked before anything is allocated or opened.
    if (!BuildDbPath(block)) {
        block.Result = integrity::result::kFailed;
        return;
    }
    // A second load without a write-back gives the first image back.
    if (!db.Image.Allocate(kImageSize)) {
        block.Result = integrity::result::kFailed;
        return;
    }
    db.DbEnd = db.DbCursor = 0;
    int32_t handle = OpenDatabase();
    if (handle == -1) {
        // No database yet: the image stays empty. One that may not be read is a failure.
        constexpr int32_t kAccessDenied = 5;
        if (Library.CurrentRequest->Error == kAccessDenied)
            block.Result = integrity::result::kFailed;
        return;
    }
    db.DbExisted = true;
    switch (LoadFile(handle)) {
    case Load::Done:
        break;
    case Load::Full:
        block.Result = integrity::result::kFull;
        break;
    case Load::Damaged:
        // Silently rebuilt: the records before the damage stay, the file is rewritten.
        db.DbDirty = true;
        break;
    }
    CloseDatabase(handle);
}

void WriteDatabase(IntegrityBlock& block) {
    IntegrityState& db = Integrity;
    if (db.DbDirty && db.Image.held()) {
        if (db.DbExisted)
            SetHiddenAttribute();
        int32_t handle = -1;
        if (SendRequest(REQ_CREATE, reinterpret_cast<intptr_t>(db.DbPath.data()), 0, 0))
            handle = RequestResult(1);
        if (handle == -1) {
            block.Result = integrity::result::kFailed;
        } else {
            // A database that could not be written whole is no success.
            bool written =
                WriteHeader(handle) && WriteRecords(handle) && EngineWrite(handle, nullptr, 0) == 0;
            if (!EngineClose(handle))
                written = false;
            handle = -1;
            SetHiddenAttribute();
            if (!written)
                block.Result = integrity::result::kFailed;
        }
    }
    ClearIntegrityState();
}

void ClearIntegrityState() {
    Integrity.Image.Free();
    Integrity.Image.Forget();
    Integrity = IntegrityState{};
}

} // namespace wd::engine
