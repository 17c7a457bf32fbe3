// Any bytes as a document for the Office document scan, in the removal mode and in the
// whole-document mode. Nothing may be left held or open, a removal that does not answer
// 0 must leave the file as it was, and a document the whole-document mode wrote to is
// never reported clean. The removal's rescan runs a scan module that loads nothing, so
// finds nothing: a removal may answer 0.
#include "document_context.h"
#include "fake_engine.h"
#include "fuzz/fuzz_check.h"
#include "fuzz_patterns.h"
#include "library_state.h"
#include "macro_table.h"
#include "office_scan.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace wd::engine;
using namespace wd::engine::test;

namespace {

constexpr char kPath[] = "C:\\DOCS\\FUZZ.DOC";

// xor ax, ax; ret: search what the work buffer holds, which is nothing.
constexpr uint8_t kLoadsNothing[] = {0x66, 0x31, 0xC0, 0xC3};

void LoadScanModule() {
    TableSet& set = Library.Tables;
    if (!set.WorkBuffer.Allocate(kWorkBufferSize) ||
        !set.ScanModuleCode.Allocate(sizeof kLoadsNothing))
        std::abort();
    std::memcpy(set.ScanModuleCode.data(), kLoadsNothing, sizeof kLoadsNothing);
}

uint32_t Scan(ScanCall& call, uint16_t clean) {
    call.block.Handle = EngineOpen(kPath, REQ_OPEN);
    Library.CurrentHandle = call.block.Handle;
    ScanOfficeDocument(clean, &call.block);
    if (call.block.Handle != -1)
        EngineClose(call.block.Handle);
    Library.CurrentHandle = -1;
    return call.block.Status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Library = LibraryState{};
    FakeEngine& engine = FakeEngine::Get();
    engine.Reset();
    engine.KeepLog(false);
    ScanCall call(SF_CLEAN_FILE);
    call.request.Handler = &FakeEngine::Handle;
    std::strcpy(call.fileName, kPath);
    call.block.FileName = call.fileName;
    Library.CurrentRequest = &call.request;
    Library.CurrentBlock = &call.block;
    Library.ScannedName = kPath;
    // The patterns the seeds carry.
    LoadFuzzPatterns({{"WD-OFFICE-SCAN-PATTERN!!", "WD-Test-Office"},
                      {std::string("NAME-WD-OFFICE-SCAN-\x17\x0E", 22) + "HI", "WD-Test-Name"},
                      {"WD-OLE-TEST-RAW-PATTERN!", "WD-Test-Raw"},
                      {"WD-TEST-WORD6-MACRO-PAT!", "Winword.CAP"}});
    LoadScanModule();
    const size_t blocks = engine.LiveBlocks();
    const std::string original(reinterpret_cast<const char*>(data), size);

    engine.AddFile(kPath, original);
    const uint32_t removal = Scan(call, 1);
    CHECK(removal == 0 || removal == 1 || removal == 48);
    if (removal != 0)
        CHECK(engine.File(kPath) == original);

    engine.AddFile(kPath, original);
    // Only a mode that found a macro virus may have written, and then it says so.
    const uint32_t whole = Scan(call, 0);
    CHECK(whole == 0 || whole == 1 || whole == found::kMacroVirus);
    if (whole != found::kMacroVirus)
        CHECK(engine.File(kPath) == original);

    CHECK(engine.LiveBlocks() == blocks);
    CHECK(engine.LiveHandles() == 0);
    Library.Tables.MacroTable.Free();
    Library.Tables.WorkBuffer.Free();
    Library.Tables.ScanModuleCode.Free();
    Library.CurrentRequest = nullptr;
    Library.CurrentBlock = nullptr;
    return 0;
}
