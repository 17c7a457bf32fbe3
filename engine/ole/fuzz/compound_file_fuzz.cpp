// Any bytes as a compound document: the open and its directory walk with every scanner,
// then, as the Office document scan would, the Word 6/95 removal of what it found and
// the whole-table detach. Nothing may be left held, no read may leave its buffer, and
// every walk must end.
#include "document_context.h"
#include "fake_engine.h"
#include "fuzz/fuzz_check.h"
#include "fuzz_patterns.h"
#include "library_state.h"
#include "macro_table.h"
#include "ole/compound_file.h"
#include "ole/fib_detach.h"
#include "ole/word6_macros.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace wd::engine;
using namespace wd::engine::test;

namespace {

constexpr char kPath[] = "C:\\DOCS\\FUZZ.DOC";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Library = LibraryState{};
    FakeEngine& engine = FakeEngine::Get();
    engine.Reset();
    engine.KeepLog(false);
    ScanCall call(SF_SCAN_FILE);
    call.request.Handler = &FakeEngine::Handle;
    Library.CurrentRequest = &call.request;
    Library.CurrentBlock = &call.block;
    LoadFuzzPatterns(
        {{"WD-OLE-TEST-RAW-PATTERN!", "WD-Test-Raw"}, {"WD-TEST-WORD6-MACRO-PAT!", "Winword.CAP"}});
    const size_t blocks = engine.LiveBlocks();
    engine.AddFile(kPath, std::string(reinterpret_cast<const char*>(data), size));

    DocumentContext ctx;
    ctx.Handle = EngineOpen(kPath, REQ_OPEN_RW);
    ctx.FoundMacro = -1;
    OpenCompoundFile(ctx);
    CHECK(ctx.Result >= -5 && ctx.Result <= 4);
    // The removal cycles of a Word 6/95 document, bounded as the document scan bounds them.
    for (int cycle = 0; cycle < 8 && ctx.Result == 3 && !ctx.IsWord97; ++cycle) {
        const int r = RemoveWordBasicMacros(ctx, ctx.FoundMacro);
        CHECK(r == 0 || r == 8 || r == -1 || r == -6);
        ctx.Result = 0;
        OpenCompoundFile(ctx);
    }
    if (ctx.Result == 3)
        ClearDocumentMacros(ctx, true);
    CHECK(!ctx.FatSectorList && !ctx.MiniFat);
    CHECK(engine.LiveBlocks() == blocks);
    EngineClose(ctx.Handle);
    CHECK(engine.LiveHandles() == 0);
    Library.Tables.MacroTable.Free();
    Library.CurrentRequest = nullptr;
    Library.CurrentBlock = nullptr;
    return 0;
}
