#pragma once
// Every fixed size and bound of the engine shell library, in one place. It lives below
// include/wd/engine so that no search path holds a bare limits.h, which the compiler's
// own <limits.h> would pick up in place of the system's.
#include "wd/tables/table_format.h"

#include <cstddef>
#include <cstdint>

namespace wd::engine {

// The work buffer shared by the search, the scanners and the code modules: a head of
// fields, then the data area the search looks at.
inline constexpr size_t kWorkBufferSize = 8212;
inline constexpr size_t kWorkHeadSize = 20;
inline constexpr size_t kWorkDataSize = kWorkBufferSize - kWorkHeadSize; // 8192
inline constexpr size_t kWorkStartOffset = 0;  // unsigned 16-bit window start
inline constexpr size_t kWorkLengthOffset = 2; // unsigned 16-bit window length
// Hits are reported relative to this data offset (where the file scan puts the entry).
inline constexpr int kMatchOrigin = 2048;

// Fields of the work buffer's head and data area that the scans and the code modules
// share (buffer offsets; data offset d is buffer offset kWorkHeadSize + d).
inline constexpr size_t kWorkObjectKindOffset = 8;     // byte: one of object_kind
inline constexpr size_t kWorkEntryPositionOffset = 16; // signed 32-bit
inline constexpr size_t kWorkEntryAdjustOffset = 26;   // unsigned 16-bit
inline constexpr size_t kWorkHeaderOffset = 44;        // the file's first 32 bytes
inline constexpr size_t kWorkHeaderSize = 32;
inline constexpr size_t kWorkFileTypeOffset = 558;      // byte
inline constexpr size_t kWorkEmulatorEntryOffset = 560; // 32-bit guest address
inline constexpr size_t kWorkExtensionOffset = 2068;    // 3 bytes, data offset 2048

// What the work buffer holds, at kWorkObjectKindOffset.
namespace object_kind {
inline constexpr uint8_t kCom = 1;
inline constexpr uint8_t kExe = 2;
inline constexpr uint8_t kMasterBootRecord = 8;
inline constexpr uint8_t kBootSector = 12;
} // namespace object_kind

// Boot sectors: the sector the boot check works on, at data offset 0 of the work buffer.
inline constexpr size_t kBootSectorBytes = 512;

// The file scan: a file shorter than this is clean without a look; a scan module that
// keeps asking for another pass is stopped after this many (a failure).
inline constexpr int32_t kMinScanSize = 20;
inline constexpr int kMaxScanPasses = 64;
// Request 43 fills this many bytes: 255 characters and the NUL.
inline constexpr size_t kHandleNameSize = 256;

// The file repair: the bytes before the entry it reloads, the window a COM repair reloads
// from the file's end, the piece a virus in front is moved down by, and the largest
// program start saved at the end.
inline constexpr int32_t kRepairBeforeEntry = 1488;
inline constexpr int32_t kRepairEntryWindow = 2048;
inline constexpr int32_t kRepairMoveChunk = 8192;
inline constexpr int32_t kRepairSavedStartMax = 8192;
// A repair first keeps the whole file in engine memory, so that a repair that fails
// half-way can put the original back; a larger file is not repaired.
inline constexpr int32_t kRepairBackupLimit = 16 << 20;

inline constexpr size_t kRepairRoutineSize = 2048;
// Working memory a repair routine gets for one call.
inline constexpr uint32_t kRepairMemorySize = 0xFFFF;

// The code-module sandbox. Blocks are mapped in whole pages; a call that runs longer
// than its budget, or lets the 16-bit emulator run longer than its own, fails.
inline constexpr size_t kModulePageSize = 4096;
inline constexpr size_t kModuleStackSize = 64 * 1024;
inline constexpr uint64_t kModuleInstructionBudget = 4'000'000;
inline constexpr uint32_t kModuleEmulatorStepBudget = 4'000'000;
// The emulator library keeps the room of every translation it drops until its 1 GB
// translation buffer is full, and fails when it is. An instruction that a module ran and
// that it or a service then wrote over must be translated again: it costs the module
// kModuleRetranslationCost instructions of its budget, and once kModuleRetranslationLimit
// of them were written over on a machine, the sandbox closes it after the call.
inline constexpr uint64_t kModuleRetranslationCost = 256;
inline constexpr uint32_t kModuleRetranslationLimit = 4096;
// What the allocation service may hold at once for the scan module, and for a repair
// routine (whose blocks go back when its call ends).
inline constexpr size_t kModuleMemoryLimit = 16u << 20;

// Signature patterns: bytes 0 and 1 are the key; a length outside 3..24 never matches.
inline constexpr uint8_t kMinPatternLength = 3;
inline constexpr uint8_t kMaxPatternLength = 24;
// Wildcard bit b stands for pattern byte b + 1; only bytes 2 to 16 can be wildcards.
inline constexpr size_t kLastWildcardByte = 16;

// Table file 1 can hold at most this many records: the count is a 16-bit value.
inline constexpr size_t kMaxRecords = 0xFFFF;

inline constexpr size_t kVirusNameSize = 20;
inline constexpr size_t kPathBufferSize = 260;

// Name tables and the vandal checks: files are read in pieces of this size, and the
// first CRC covers the first 8,192 bytes.
inline constexpr size_t kVandalBufferSize = 16384;
inline constexpr size_t kVandalFirstBytes = 8192;
inline constexpr size_t kNameEntrySize = 44;
// NameCount is a 16-bit value.
inline constexpr size_t kMaxNameEntries = 0xFFFF;

// The macro table in memory: 24 pattern bytes, a 20-character name and a NUL per entry.
inline constexpr size_t kMacroEntrySize = 45;
// The pattern search's work buffer, and the whole-file search's pieces of it.
inline constexpr size_t kMacroPatternLength = 24;
inline constexpr size_t kDocumentBufferSize = 2112;
inline constexpr size_t kRawChunkSize = kDocumentBufferSize - kMacroPatternLength; // 2088
// One defused occurrence per byte of a chunk is more than any table asks; a table whose
// patterns turn one into the next would otherwise defuse the same byte for ever.
inline constexpr size_t kMaxDefusesPerChunk = kDocumentBufferSize;

// Compound documents: the reader's fixed geometry (the header's size fields are not
// used), the header bytes read in one piece, the FAT sectors it lists itself, and the
// extra FAT-list sectors' entries and next-sector word.
inline constexpr uint32_t kOleSectorSize = 512;
inline constexpr uint32_t kOleMiniSectorSize = 64;
inline constexpr uint32_t kOleMiniPerSector = kOleSectorSize / kOleMiniSectorSize; // 8
inline constexpr uint32_t kOleFatEntriesPerSector = kOleSectorSize / 4;            // 128
inline constexpr uint32_t kOleHeaderRead = 76;
inline constexpr uint32_t kOleHeaderFatEntries = 109;
inline constexpr uint32_t kOleDifatEntriesPerSector = kOleFatEntriesPerSector - 1; // 127
inline constexpr uint32_t kOleDirEntrySize = 128;
inline constexpr uint32_t kOleDirEntriesPerSector = kOleSectorSize / kOleDirEntrySize; // 4
// One transfer of a stream moves at most this many bytes (a 16-bit count); a Word macro
// table or a p-code area longer than this is not read at all.
inline constexpr uint32_t kOleMaxTransfer = 0xFFFF;
// A Word macro table shorter than this holds no macro.
inline constexpr uint32_t kWordMinMacroTable = 27;
// The Office document scan's removal cycles. Each cycle that makes progress takes out a
// macro group or a module, and a 65,535-byte macro table holds at most 2,730 entries; a
// step that never takes its virus out ends here.
inline constexpr uint32_t kOfficeCleaningCycles = 4096;
// What stands in for the tail of a module whose p-code checksum is of the first two
// known viruses: bytes that the virus tables match for them.
inline constexpr char kVbaFirstSampleBlock[] = "WDVBA:PCODE:SAMPLE:BLOCK";
inline constexpr size_t kVbaSampleBlockSize = 24;
// The part of the scan module's reader state that the VBA module service reads and writes.
inline constexpr uint32_t kModuleReaderStateSize = 1626;

// Memory scan: the DPMI real-mode register block, a memory control block with the start
// of its memory, the window searched in each, and the top of conventional memory.
inline constexpr size_t kRealModeRegistersSize = 50;
inline constexpr size_t kMemoryBlockRead = 4112;
inline constexpr size_t kMemoryWindow = 4096;
inline constexpr size_t kMcbHeaderSize = 16;
inline constexpr size_t kPspSize = 256;
inline constexpr uint16_t kConventionalTopSegment = 0xA000;

// Debug log.
inline constexpr size_t kLogLineSize = 1000; // a line is cut at 999 characters
inline constexpr size_t kLogRuleWidth = 71;  // the '=' line that opens a header
inline constexpr size_t kVersionStringSize = 260;

} // namespace wd::engine
