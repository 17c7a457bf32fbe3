#pragma once
// The compound-file reader: Word and Excel documents read through the engine's file
// requests, with a fixed geometry (512-byte sectors chained through the FAT, 64-byte mini
// sectors in the root's mini stream chained through the mini FAT, 128-byte directory
// entries). Everything it knows of a document stands in the DocumentContext.
#include "document_context.h"

#include <cstdint>

namespace wd::engine {

// Directory entry fields.
namespace dirent {
inline constexpr uint32_t kName = 0; // UTF-16, 32 characters at most
inline constexpr uint32_t kNameChars = 32;
inline constexpr uint32_t kType = 0x42;
inline constexpr uint32_t kStart = 0x74;
inline constexpr uint32_t kSize = 0x78;
} // namespace dirent
inline constexpr uint8_t kEntryStorage = 1;
inline constexpr uint8_t kEntryStream = 2;

// Sector numbers that end a chain; only the end-of-chain mark ends one properly.
inline constexpr int32_t kEndOfChain = -2;
inline constexpr int32_t kNoMiniFat = -2;

// CachedFatIndex when no FAT sector is cached.
inline constexpr uint32_t kNoFatSector = 0xFFFFFFFF;

inline bool EngineFailed(const DocumentContext& ctx) {
    return ctx.Fault == OleFault::Engine;
}

// Reads the header, the FAT-sector list, the mini FAT and the directory of the document
// open on ctx.Handle, runs the scanners the entries call for, and leaves the outcome in
// ctx.Result: 0 nothing found, 3 a Word macro virus, 4 a VBA virus, -1 the engine failed,
// -2 no macros, -3 nothing found by the last scanner, -4 not a compound file, or what the
// whole-file pattern scan gave when the structure is not one (-5). The caller sets
// Result 0, Handle, NotTemplate, CleanState 255, IsWord97 0, HasVba 0 and clears
// Excel97Project before the first call.
void OpenCompoundFile(DocumentContext& ctx);

// One step along the FAT chain from ctx.CurSector: 0, or -1 at the chain's end (CurSector
// then holds the negative mark), on a failed read, a loop or a sector out of range
// (ctx.Fault says which).
int NextSector(DocumentContext& ctx);

// Reads (write 0) or writes count bytes at offset of the stream that starts at
// ctx.IoStart (in the mini stream when ctx.IoInMini). count, 0 for nothing, or -1 with
// ctx.Fault set; a transfer that comes back short is a failure.
int32_t StreamIo(DocumentContext& ctx, uint32_t offset, void* buffer, uint16_t count,
                 uint8_t write);

// 0 when the entry's UTF-16 name, low byte by low byte, is exactly text; else 1.
int SameEntryName(const uint8_t* entryName, const char* text);

// Loads FatSectorList and MiniFat again from the counts and start sectors in ctx: 0, or
// -1 (ctx.Fault says why; nothing is then held). FreeAllocationTables gives both back.
int ReloadAllocationTables(DocumentContext& ctx);
void FreeAllocationTables(DocumentContext& ctx);

// Gives the allocation tables back on every way out of a routine that loaded them.
class HeldAllocationTables {
public:
    explicit HeldAllocationTables(DocumentContext& ctx) : ctx_(ctx) {}
    ~HeldAllocationTables() { FreeAllocationTables(ctx_); }
    HeldAllocationTables(const HeldAllocationTables&) = delete;
    HeldAllocationTables& operator=(const HeldAllocationTables&) = delete;

private:
    DocumentContext& ctx_;
};

// A directory entry's fields.
uint8_t EntryType(const uint8_t* entry);
int32_t EntryStart(const uint8_t* entry);
uint32_t EntrySize(const uint8_t* entry);

// Addresses the stream of a directory entry for StreamIo.
void AddressStream(DocumentContext& ctx, int32_t start, uint32_t size);

// The file position of offset in the addressed stream.
bool StreamPosition(DocumentContext& ctx, uint32_t offset, int64_t& position);

// Reads exactly count bytes at offset of the addressed stream.
bool ReadStream(DocumentContext& ctx, uint32_t offset, void* buffer, uint32_t count);
bool WriteStream(DocumentContext& ctx, uint32_t offset, const void* buffer, uint32_t count);

// The value a scanner gives for a read that failed: -1 when the engine refused it, -5
// when the structure is not one or the file ended early.
int8_t ReadFailure(const DocumentContext& ctx);

// A seek and a transfer at a file position of the document, exact or failed (ctx.Fault).
bool ReadAtFile(DocumentContext& ctx, int64_t position, void* buffer, uint32_t count);
bool WriteAtFile(DocumentContext& ctx, int64_t position, const void* buffer, uint32_t count);

// Walks the directory along its FAT chain from ctx.DirStart, one sector of four entries
// at a time. Next gives the next entry, or null at the chain's end (Ended) or when a
// step failed (ctx.Fault). Position is the file position of the entry given last.
class DirectoryWalk {
public:
    explicit DirectoryWalk(DocumentContext& ctx);
    const uint8_t* Next();
    bool Ended() const { return ended_; }
    int64_t Position() const;
    uint32_t Index() const { return index_ - 1; } // the entry's number in the directory

private:
    DocumentContext& ctx_;
    uint8_t sector_[kOleSectorSize] = {};
    int32_t current_ = -1;
    uint32_t steps_ = 0;
    uint32_t index_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

} // namespace wd::engine
