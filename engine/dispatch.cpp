#include "dispatch.h"

#include "boot_scan.h"
#include "debug_log.h"
#include "filescan.h"
#include "init_steps.h"
#include "library_state.h"
#include "macro_table.h"
#include "memory_scan.h"
#include "module_host.h"
#include "name_tables.h"
#include "tables.h"
#include "vandal_checks.h"
#include "virus_list.h"
#include "wd/engine/limits.h"

#include <chrono>
#include <cstring>

namespace wd::engine {
namespace {

// Whether the result trace and the timing line follow the function.
enum class Trace { Lines, None };

using ScanFunctionFn = Trace (*)(ScanBlock*);

Trace Initialise(ScanBlock* block) {
    InitialiseTables(block);
    return Trace::Lines;
}

Trace Terminate(ScanBlock* block) {
    TerminateTables(block);
    return Trace::Lines;
}

// Functions 2, 3, 8 and 13 take a Handle of 0 for "open FileName"; function 12 takes it
// as the engine handle it is.
Trace File(ScanBlock* block) {
    if (block->Function != SF_SCAN_HANDLE && block->Handle == 0)
        block->Handle = -1;
    if (block->Function == SF_CLEAN_FILE)
        Library.CleanMode = 1;
    ScanFile();
    return Trace::Lines;
}

Trace FirstName(ScanBlock*) {
    NextVirusName(1);
    return Trace::Lines;
}

Trace NextName(ScanBlock*) {
    NextVirusName(0);
    return Trace::Lines;
}

Trace Memory(ScanBlock*) {
    ScanMemory();
    return Trace::Lines;
}

// Functions 4 and 5: the boot sectors of the drive in Handle.
Trace ScanBootSectors(ScanBlock*) {
    ScanBoot();
    return Trace::Lines;
}

Trace CleanBootSectors(ScanBlock*) {
    Library.CleanMode = 1;
    ScanBoot();
    return Trace::Lines;
}

// Stamps bytes 508-509 of the boot sector. On a hard disk sector 0 is the master boot
// record, whose partition table holds those bytes: hard disks are refused.
Trace StampBoot(ScanBlock* block) {
    constexpr int32_t kFirstHardDisk = 0x80;
    constexpr size_t kStampOffset = 508;
    const auto drive = static_cast<uint8_t>(block->Handle & 0xFF);
    Library.BootDrive = drive;
    if (drive >= kFirstHardDisk)
        return Trace::Lines;
    uint8_t sector[512];
    if (!SendRequest(REQ_SECTOR_IO, drive, reinterpret_cast<intptr_t>(sector), 0))
        return Trace::Lines;
    tables::Store16(sector + kStampOffset, static_cast<uint16_t>(block->ParamA & 0xFFFF));
    if (EngineSectorIo(drive, sector, 1))
        block->Status = status::kClean;
    return Trace::Lines;
}

Trace CheckBuffer(ScanBlock*) {
    CheckVandalBuffer();
    return Trace::Lines;
}

// A file that cannot be opened ends the call at once, without the closing trace lines.
Trace CheckFile(ScanBlock* block) {
    int32_t handle = EngineOpen(block->FileName, REQ_OPEN);
    block->Handle = handle;
    if (handle == -1)
        return Trace::None;
    Library.CurrentHandle = handle;
    CheckVandalFile();
    Library.CurrentHandle = -1;
    if (!EngineClose(handle))
        block->Status = status::kFailed;
    return Trace::Lines;
}

// Boot-sector image in memory, never cleaned; the boot check takes the drive of the
// last boot scan. The buffer is checked here, the sector by the boot check. A buffer
// shorter than a sector is refused like a missing one: the check copies a whole sector.
Trace CheckSectorImage(ScanBlock* block) {
    Library.CleanMode = 0;
    Library.MbrPass = false;
    if (block->ParamA == 0 || block->ParamB > kWorkDataSize ||
        block->ParamB < Library.SectorBuffer.size()) {
        block->Status = status::kBadSectorBuffer;
        return Trace::Lines;
    }
    std::memcpy(Library.SectorBuffer.data(), reinterpret_cast<const void*>(block->ParamA),
                Library.SectorBuffer.size());
    if (CheckBootSector())
        block->Status = status::kClean;
    return Trace::Lines;
}

// ParamA 0 asks whether the function exists; 1 reloads the name tables; both raise the
// initialisation count except the probe.
Trace AddInit(ScanBlock* block) {
    if (block->ParamA == 0) {
        block->ParamA = 1;
        block->Status = status::kClean;
        return Trace::Lines;
    }
    if (block->ParamA == 1)
        LoadNameTables(Library.Tables, nullptr);
    ++Library.InitCount;
    block->Status = status::kClean;
    return Trace::Lines;
}

Trace InfoBlock(ScanBlock* block) {
    block->Status = status::kClean;
    block->ParamA = reinterpret_cast<uintptr_t>(Library.InfoBlock.data());
    return Trace::Lines;
}

constexpr ScanFunctionFn kScanFunctions[SF_LAST + 1] = {
    Initialise,       // 0
    Terminate,        // 1
    File,             // 2
    File,             // 3
    ScanBootSectors,  // 4
    CleanBootSectors, // 5
    FirstName,        // 6
    NextName,         // 7
    File,             // 8
    Memory,           // 9
    StampBoot,        // 10
    CheckSectorImage, // 11
    File,             // 12
    File,             // 13
    CheckBuffer,      // 14
    AddInit,          // 15
    InfoBlock,        // 16
    CheckFile,        // 17
};

void CloseHandle(int32_t& handle, bool& ok) {
    if (handle == -1)
        return;
    if (!EngineClose(handle))
        ok = false;
    handle = -1;
}

LaterTableSteps LaterSteps = RealLaterTableSteps();

// The steps of the initialisation, each announced in InitStep before it runs; the
// routines set finer codes of their own.
bool LoadTableSet(TableSet& staged, ScanBlock* block) {
    Library.InitStep = step::kAllocScanTables;
    if (!AllocScanTables(staged))
        return false;
    Library.InitStep = step::kLoadScanModule;
    if (!LoadCodeModule(staged.ScanModuleCode, 0, block->Table2Path, staged))
        return false;
    Library.InitStep = step::kLoadSignatureTree;
    if (!LoadSignatureTree(staged))
        return false;
    Library.InitStep = step::kLoadMacroTable;
    if (!LaterSteps.loadMacroTable(block, staged))
        return false;
    Library.InitStep = step::kLoadNameTables;
    return LaterSteps.loadNameTables(staged) != 0;
}

std::function<int64_t()> Clock;

// Milliseconds of a clock that never steps back, so that a call across a change of the
// wall clock (a new minute, a time zone, a correction) still gives its elapsed time.
int64_t NowMs() {
    if (Clock)
        return Clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LaterTableSteps RealLaterTableSteps() {
    return {LoadMacroTable, [](TableSet& set) { return LoadNameTables(set, &set.Proof); }};
}

void SetLaterTableSteps(const LaterTableSteps& steps) {
    LaterSteps = steps;
}

void SetDispatchClock(std::function<int64_t()> nowMs) {
    Clock = std::move(nowMs);
}

void InitialiseTables(ScanBlock* block) {
    // The virus list walks table file 1 of the set in use; it starts again afterwards.
    EndVirusList();
    TableSet staged;
    bool ok = LoadTableSet(staged, block);
    if (ok) {
        Library.InitStep = step::kDone;
        block->Status = status::kClean;
        ++Library.InitCount;
        // The new set is complete: only now does the old one go, with what its scan
        // module still held.
        ReleaseModuleMemory();
        if (Library.TablesLoaded)
            FreeScanTables(Library.Tables);
        Library.Tables = std::move(staged);
        Library.InfoBlock = Library.Tables.InfoBlock;
        Library.TablesLoaded = true;
    } else {
        // The set in use, if any, stays as it was; what the failed load holds goes back.
        if (!Library.TablesLoaded && staged.InfoRead)
            Library.InfoBlock = staged.InfoBlock;
        FreeScanTables(staged);
        // Given back now: a request after the step code is set would clear it.
        staged.MacroTable.Free();
        staged.NameTable.Free();
        bool closed = true;
        CloseHandle(Library.CurrentHandle, closed);
        CloseHandle(Library.TableHandle, closed);
        if (!Library.TablesLoaded)
            FreeMacroTable();
    }
    if (Library.CurrentRequest)
        Library.CurrentRequest->Error = Library.InitStep;
}

void TerminateTables(ScanBlock* block) {
    ReleaseModuleMemory();
    bool ok = FreeScanTables(Library.Tables) != 0;
    CloseHandle(Library.CurrentHandle, ok);
    CloseHandle(Library.TableHandle, ok);
    FreeMacroTable();
    // Nothing reads the name table until the next load, which replaces it; held past
    // the end it would stay with the engine when the host unloads the library.
    Library.Tables.NameTable.Free();
    EndVirusList();
    Library.TablesLoaded = false;
    if (ok)
        block->Status = status::kClean;
}

void DispatchScanFunction(EngineRequest* request, ScanBlock* block) {
    Library.CleanMode = 0;
    CallScope call(request, block);

    if (!request || !block || request->Marker != kBlockMarker ||
        (block->Marker != kBlockMarker && block->Marker != kTraceMarker))
        return;
    if (block->Marker == kTraceMarker)
        Library.TraceLevel = 1;

    const uint32_t function = block->Function;
    if (function != SF_INIT && function != SF_ADD_INIT &&
        (Library.InitCount == 0 || (function != SF_INFO_BLOCK && !Library.TablesLoaded))) {
        block->Status = status::kNotInitialised;
        return;
    }

    const bool timing = Library.DebugInfoLevel == 1;
    int64_t started = timing ? NowMs() : 0;
    if (Library.TraceLevel != 0)
        DebugPrint(1, "\n\n");
    if (Library.TraceLevel > 1)
        DebugPrint(2, "\nFunction %i: 0x%X 0x%X 0x%X\nName: %.200s", static_cast<int>(function),
                   static_cast<unsigned>(block->ParamA), block->ParamB,
                   static_cast<unsigned>(block->Handle), block->FileName ? block->FileName : "");

    block->Status = status::kFailed;
    Trace trace = Trace::Lines;
    if (function > SF_LAST)
        block->Status = status::kBadFunction;
    else
        trace = kScanFunctions[function](block);
    if (trace == Trace::None)
        return;

    if (Library.TraceLevel > 1)
        DebugPrint(2, "Function Result: 0x%X, Error: 0x%X", block->Status,
                   static_cast<unsigned>(request->Error));
    if (timing) {
        int64_t ms = NowMs() - started;
        if (function == SF_INIT)
            DebugPrint(1, "Initialization time: %i", static_cast<int>(ms));
        else if (function == SF_SCAN_FILE || function == SF_SCAN_HANDLE)
            DebugPrint(1, "Scanned file: %s, time: %i", block->FileName ? block->FileName : "",
                       static_cast<int>(ms));
    }
}

} // namespace wd::engine
