#pragma once
// The library-wide state of the engine shell: one instance, one call at a time. Every
// routine of the library (dispatcher, table loading, search, and the scanners, repair and
// module host that build on them) reaches the call in progress and the tables here.
#include "engine_requests.h"
#include "macro_index.h"
#include "search_index.h"
#include "signature_node.h"
#include "wd/engine/limits.h"
#include "wd/engine/records.h"
#include "wd/tables/table_signature.h"

#include <array>
#include <cstdint>
#include <string>

namespace wd::engine {

// One loaded set of virus tables with the memory that goes with it. Function 0 builds a
// new set completely before it replaces the one in use.
struct TableSet {
    EngineMemory WorkBuffer;
    EngineMemory ScanModuleCode;
    EngineMemory RepairRoutineCode;
    EngineMemory NodeArray;
    uint16_t RecordCount = 0;
    int32_t RootNode = -1;       // node index, -1 none
    int32_t Table1Size = 0;      // as step 264 found it
    tables::TableManifest Proof; // the verified signature file
    bool Proven = false;
    SearchIndex Index;
    std::array<uint8_t, tables::kInfoBlockSize> InfoBlock{};
    bool InfoRead = false;

    // The macro table (MacroCount entries of kMacroEntrySize bytes) and the name tables
    // (NameCount entries of kNameEntrySize bytes), loaded at steps 768 and 848.
    EngineMemory MacroTable;
    uint16_t MacroCount = 0;
    MacroPatternIndex MacroIndex; // of MacroTable, in the library's own memory
    EngineMemory NameTable;
    uint16_t NameCount = 0;

    SignatureNode* Nodes() const { return reinterpret_cast<SignatureNode*>(NodeArray.data()); }
    uint8_t* WorkData() const { return WorkBuffer.data() + kWorkHeadSize; }
};

// The last signature record read, alone on a page of its own, so that a repair
// routine's sandbox can map it in place without showing anything beside it.
struct alignas(kModulePageSize) RecordPage : std::array<uint8_t, tables::kRecordSize> {};
static_assert(sizeof(RecordPage) == kModulePageSize);

struct LibraryState {
    // The call in progress; null between calls.
    EngineRequest* CurrentRequest = nullptr;
    ScanBlock* CurrentBlock = nullptr;
    uint16_t CleanMode = 0; // cleared at every call

    // The outside engine, bound while the library is loaded.
    void* EngineModule = nullptr;
    EngineHandlerFn EngineEntry = nullptr;
    int Platform = 0; // 0 unknown, 1 Windows 95, 2 Windows NT, 3 Win32s

    // Scan functions.
    uint16_t InitCount = 0;
    bool TablesLoaded = false;
    uint16_t InitStep = 0;
    int32_t TraceLevel = 0;
    int32_t DebugInfoLevel = 0;

    // The tables in use, and what outlives a set.
    TableSet Tables;
    std::array<uint8_t, tables::kInfoBlockSize> InfoBlock{}; // handed out by function 16
    bool FormatMarked = false;

    // Handles: the file under scan (a table file while loading) and a second table file.
    int32_t CurrentHandle = -1;
    int32_t TableHandle = -1;
    // The name the file under scan was opened by, or that its handle carries: what a
    // repair opens for writing. FileName may hold less: an archive member's name is cut
    // to the member's own for the scan module.
    std::string ScannedName;

    // Results of the last search and the last signature record read.
    int16_t MatchOffset = 0;
    uint16_t MatchRecord = 0;
    const SignatureNode* FoundNode = nullptr;
    RecordPage RecordBuffer{};

    // The virus list: table file 1 while it is walked, and the last record handed out.
    int32_t ListHandle = -1;
    uint16_t ListPosition = 0;

    // The vandal checks read files through this buffer.
    std::array<uint8_t, kVandalBufferSize> VandalBuffer{};

    // The memory scan's register block, in the layout of the DPMI real-mode call
    // structure; zero at load, and what the engine wrote back stays between calls.
    std::array<uint8_t, kRealModeRegistersSize> RealModeRegisters{};

    // Drive of the last boot-sector scan or stamp.
    uint8_t BootDrive = 0;
    // The boot check: the sector under check, whether the last boot scan was of a
    // diskette, and whether the sector is the first hard disk's master boot record.
    std::array<uint8_t, kBootSectorBytes> SectorBuffer{};
    bool FloppyDrive = false;
    bool MbrPass = false;

    // The Office document scan: set when the directory walk meets an Excel 97 VBA
    // project, read by the Excel cleaning.
    uint8_t Excel97Project = 0;
};

extern LibraryState Library;

// Makes a caller's records the current ones for one exported call, and puts back those
// of an outer call when it ends: a host may scan from inside the integrity checker's
// callback, and the check goes on with its own record afterwards.
class CallScope {
public:
    CallScope(EngineRequest* request, ScanBlock* block)
        : outerRequest_(Library.CurrentRequest), outerBlock_(Library.CurrentBlock) {
        Library.CurrentRequest = request;
        Library.CurrentBlock = block;
    }
    ~CallScope() {
        Library.CurrentRequest = outerRequest_;
        Library.CurrentBlock = outerBlock_;
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    EngineRequest* outerRequest_;
    ScanBlock* outerBlock_;
};

// The current block's status word; a call without a block has none to set.
void SetStatus(uint32_t status);

} // namespace wd::engine
