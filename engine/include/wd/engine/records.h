#pragma once
// The records every caller of TESSARON.DLL passes across the library boundary: the
// engine request record, the scan block and the integrity block, with the request
// codes, scan functions, statuses and found bits. The console, the tools, the
// stand-in engine and the tests all include this one header.
//
// Field order is the historical 32-bit order. Address fields are pointer-sized, every
// other field is 32-bit (handles, positions and sizes sign-extended, so -1 survives).
// On x86-64 that gives the offsets asserted at the end; nothing writes these records
// to a file.
#include <cstddef>
#include <cstdint>

extern "C" {

struct EngineRequest;
using EngineHandlerFn = intptr_t (*)(EngineRequest*);

struct EngineRequest {
    EngineHandlerFn Handler;       // the engine's CALLHANDLEREQUEST, stored by every call
    EngineHandlerFn HostCallback;  // the host's callback; the library never touches it
    int32_t Code;                  // request code
    int32_t Error;                 // 0 after success; after scan function 0 the step code
    intptr_t P1;
    intptr_t P2;
    intptr_t P3;
    intptr_t P4;
    intptr_t P5;
    int32_t Reserved;
    uint32_t Marker;  // kBlockMarker
};

struct ScanBlock {
    uint32_t Function;
    uint32_t Unused1;
    uint32_t Unused2;
    char* FileName;
    int32_t Handle;
    char* Table1Path;
    char* Table2Path;
    char* Table3Path;
    uint32_t Status;
    char* VirusName;  // 20-byte buffer
    uint32_t Flags;
    char* Version;     // at least 9 bytes
    uintptr_t ParamA;  // an address for functions 11, 14 and 16
    uint32_t ParamB;
    uint32_t Marker;  // kBlockMarker, or kTraceMarker
};

struct IntegrityBlock {
    uint32_t Mode;  // 0 load the folder's database, 1 write it back, 2 check one file
    uint32_t Unused1;
    uint32_t Unused2;
    char* Path;    // a file of the folder; in mode 2 the file checked
    char* DbName;  // the database's plain 8.3 name
    uint32_t Result;
    uint32_t Kind;  // with result 3: the change reported; with result 1, 8: a restore
                    // that did not give the recorded file back
};

// The library's exports, resolved by name at run time.
using CallScanEngineFn = intptr_t (*)(EngineRequest*, ScanBlock*);
using CallPicEngineFn = intptr_t (*)(EngineRequest*, IntegrityBlock*);
using CallHandleRequestFn = intptr_t (*)(EngineRequest*);
using DisableDriverFn = intptr_t (*)(uint32_t);

}  // extern "C"

namespace wd::engine {

inline constexpr uint32_t kBlockMarker = 0x12345678;
// A scan block carrying this marker also raises the trace level to 1 for the process.
inline constexpr uint32_t kTraceMarker = 0x12345679;

// Requests of the engine request record.
enum EngineRequestCode : int32_t {
    REQ_OPEN = 1,
    REQ_CREATE = 2,
    REQ_OPEN_RW = 4,
    REQ_READ = 20,
    REQ_WRITE = 21,
    REQ_SEEK_SET = 30,
    REQ_SEEK_END = 31,
    REQ_SEEK_CUR = 32,
    REQ_FILE_SIZE = 40,
    REQ_GET_FILE_TIME = 41,
    REQ_HANDLE_NAME = 43,
    REQ_SET_FILE_TIME = 52,
    REQ_SET_ATTR = 53,
    REQ_CLOSE = 90,
    REQ_ALLOC = 100,
    REQ_FREE = 101,
    REQ_ENGINE_VALUE = 110,
    REQ_DRIVER_HANDLE = 120,
    REQ_READ_MEMORY = 140,
    REQ_REAL_INTERRUPT = 141,
    REQ_SECTOR_IO = 142,
    REQ_BIOS_DISK = 143,
    REQ_DISABLE_DRIVER = 300,
    // Host requests of the integrity checker; the engine passes them to HostCallback.
    REQ_HOST_FIRST = 1000,
    HOST_SCAN_HANDLE = 1010,
    HOST_TABLES_VALUE = 1012,
    HOST_DECISION = 9000,
};

enum ScanFunction : uint32_t {
    SF_INIT = 0,
    SF_TERMINATE = 1,
    SF_SCAN_FILE = 2,
    SF_CLEAN_FILE = 3,
    SF_SCAN_BOOT = 4,
    SF_CLEAN_BOOT = 5,
    SF_FIRST_NAME = 6,
    SF_NEXT_NAME = 7,
    SF_SCAN_FILE_ALT = 8,
    SF_SCAN_MEMORY = 9,
    SF_STAMP_BOOT = 10,
    SF_CHECK_SECTOR = 11,
    SF_SCAN_HANDLE = 12,
    SF_SCAN_FILE_MACROS = 13,
    SF_CHECK_BUFFER = 14,
    SF_ADD_INIT = 15,
    SF_INFO_BLOCK = 16,
    SF_CHECK_FILE = 17,
    SF_LAST = SF_CHECK_FILE,
};

// Status values of the scan block.
namespace status {
inline constexpr uint32_t kClean = 0;
inline constexpr uint32_t kFailed = 1;
inline constexpr uint32_t kBadFunction = 2;
inline constexpr uint32_t kNotInitialised = 3;
inline constexpr uint32_t kBadSectorBuffer = 4;
inline constexpr uint32_t kBadModule = 16;
inline constexpr uint32_t kShortInfoRecord = 32;
inline constexpr uint32_t kIndexMismatch = 34;
inline constexpr uint32_t kFormatTooNew = 36;
inline constexpr uint32_t kMacroTableDamaged = 37;
inline constexpr uint32_t kCannotRemove = 48;
inline constexpr uint32_t kEndOfList = 64;
}  // namespace status

// Found bits of the scan block's status.
namespace found {
inline constexpr uint32_t kFlagged4000 = 0x100;
inline constexpr uint32_t kExactNoRoutine = 0x1000;  // boot scan: found on a diskette
inline constexpr uint32_t kExactWithRoutine = 0x4000;
inline constexpr uint32_t kVirus = 0x10000;  // boot scan: hard disk, or never removed
inline constexpr uint32_t kNotExact = 0x20000;
inline constexpr uint32_t kDestructive = 0x40000;
inline constexpr uint32_t kTrojan = 0x80000;
inline constexpr uint32_t kBootVirusInFile = 0x100000;  // boot scan: boot record base bit
inline constexpr uint32_t kMasterBootRecord = 0x200000;
inline constexpr uint32_t kVirusInType0 = 0x400000;
inline constexpr uint32_t kBootVirusInType0 = 0x800000;
inline constexpr uint32_t kJavaVandal = 0x1000000;
inline constexpr uint32_t kActiveXVandal = 0x2000000;
inline constexpr uint32_t kMacroVirus = 0x4000000;
inline constexpr uint32_t kUnknownVandal = 0x80000000;  // boot scan: heuristic only
}  // namespace found

// CALLPICENGINE: results, kinds of change (P1 of host request 9000, and Kind with
// result 3) and the host's answer bits to request 9000.
namespace integrity {
enum Mode : uint32_t { kLoad = 0, kWriteBack = 1, kCheck = 2 };
namespace result {
inline constexpr uint32_t kDone = 0;
inline constexpr uint32_t kFailed = 1;
inline constexpr uint32_t kVirus = 2;     // the host's scan found a virus
inline constexpr uint32_t kReported = 3;  // the host asked for the change to be reported
inline constexpr uint32_t kFull = 4;      // the database has no room
}  // namespace result
namespace kind {
inline constexpr uint32_t kNoRecord = 2;
inline constexpr uint32_t kFirstBytes = 4;
inline constexpr uint32_t kRestorable = 8;
inline constexpr uint32_t kSize = 16;
inline constexpr uint32_t kHeadSum = 32;
inline constexpr uint32_t kCompound = 64;
}  // namespace kind
namespace answer {
inline constexpr intptr_t kAccept = 0;
inline constexpr intptr_t kReport = 2;
inline constexpr intptr_t kRestore = 8;
inline constexpr intptr_t kReportNew = 64;
}  // namespace answer
}  // namespace integrity

}  // namespace wd::engine

#if defined(__x86_64__)
static_assert(sizeof(EngineRequest) == 72);
static_assert(offsetof(EngineRequest, HostCallback) == 8);
static_assert(offsetof(EngineRequest, Code) == 16);
static_assert(offsetof(EngineRequest, Error) == 20);
static_assert(offsetof(EngineRequest, P1) == 24);
static_assert(offsetof(EngineRequest, P5) == 56);
static_assert(offsetof(EngineRequest, Reserved) == 64);
static_assert(offsetof(EngineRequest, Marker) == 68);
static_assert(sizeof(ScanBlock) == 104);
static_assert(offsetof(ScanBlock, FileName) == 16);
static_assert(offsetof(ScanBlock, Handle) == 24);
static_assert(offsetof(ScanBlock, Table1Path) == 32);
static_assert(offsetof(ScanBlock, Table3Path) == 48);
static_assert(offsetof(ScanBlock, Status) == 56);
static_assert(offsetof(ScanBlock, VirusName) == 64);
static_assert(offsetof(ScanBlock, Flags) == 72);
static_assert(offsetof(ScanBlock, Version) == 80);
static_assert(offsetof(ScanBlock, ParamA) == 88);
static_assert(offsetof(ScanBlock, ParamB) == 96);
static_assert(offsetof(ScanBlock, Marker) == 100);
static_assert(sizeof(IntegrityBlock) == 40);
static_assert(offsetof(IntegrityBlock, Path) == 16);
static_assert(offsetof(IntegrityBlock, DbName) == 24);
static_assert(offsetof(IntegrityBlock, Result) == 32);
static_assert(offsetof(IntegrityBlock, Kind) == 36);
#elif defined(__i386__)
static_assert(sizeof(EngineRequest) == 44);
static_assert(sizeof(ScanBlock) == 60);
static_assert(sizeof(IntegrityBlock) == 28);
#endif
