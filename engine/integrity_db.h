#pragma once
// The integrity database of one folder: the file (a header, then scrambled records), its
// image in engine memory while the folder is checked, and the checker's state. One
// folder pass at a time: load (mode 0), check files (mode 2), write back (mode 1).
#include "engine_requests.h"
#include "integrity_format.h"
#include "wd/engine/records.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace wd::engine {

struct IntegrityState {
    // The database.
    std::array<char, integrity::kDbPathSize> DbPath{};
    EngineMemory Image; // DbBase is Image.data()
    size_t DbEnd = 0;   // offsets into the image
    size_t DbCursor = 0;
    uint32_t DbSeed = 0;
    uint32_t RecordNumber = 0;
    bool DbDirty = false;
    bool DbExisted = false;
    // The name part of the checked path, for FindRecord.
    const char* Name = nullptr;
    size_t NameLength = 0;

    // The check of one file.
    bool Asked = false;
    bool UpdateRecord = false;
    bool SizeChanged = false;
    bool SizeShrank = false;
    bool SmallSizeChange = false;
    bool FileOpen = false;
    bool RestoreFailed = false;
    int32_t Handle = -1;
    int32_t FileSize = 0;
    uint32_t Kind = 0;
    uint16_t TablesValue = 0;
    std::array<uint8_t, integrity::kFirstBlockSize> FirstBlock{};
    std::array<uint8_t, integrity::kTailSize> Tail{};
    std::array<uint8_t, integrity::kMaxRecordSize> Record{}; // the record being checked

    uint8_t* DbBase() const { return Image.data(); }
};

extern IntegrityState Integrity;

// The sum that guards headers, records and the file checksums: from the complement of
// the seed, each byte added and the sum rotated.
uint32_t DbChecksum(const uint8_t* data, size_t length, uint32_t seed);

// XORs exactly `length` bytes with the key stream of (key, record number, seed); applied
// twice it gives the data back. The header key starts from the header's own number.
void DbScramble(uint8_t* data, size_t length, uint32_t key, uint32_t recordNumber, uint32_t seed);

// DbPath from the block's path and database name, and the name part of the path. False
// when the name is not a plain 8.3-sized name, the path has no room for it in DbPath, or
// the name part is longer than a record can hold: nothing may be opened then.
bool BuildDbPath(const IntegrityBlock& block);
// The name part of a checked path, for a path of the loaded folder and database only,
// spelt as at the load: the record of any other would go into the wrong database.
bool TakeCheckedName(const IntegrityBlock& block);

// The first record named exactly (length bytes, case counts), or DbEnd; DbCursor is left
// on it.
size_t FindRecord(const char* name, size_t length);
// Copies a record (68 + its NameLength bytes) to DbCursor and marks the image dirty.
void StoreRecord(const uint8_t* record);
size_t RecordSize(const uint8_t* record);

// Mode 0 and mode 1; the result goes into the block.
void LoadDatabase(IntegrityBlock& block);
void WriteDatabase(IntegrityBlock& block);

// Everything of the checker back to its start; the image is given back first when a call
// is in progress.
void ClearIntegrityState();

} // namespace wd::engine
