// The virus list (scan functions 6 and 7) over a hostile table set that loaded, and over a
// table file 1 changed after the load (cut short, grown, any bytes). The list gives at
// most one name per record the load counted and per whole record the file holds, each in
// its 20 bytes, and then stops with a status other than 0; a list read to its end leaves
// nothing open, and function 1 then frees everything.
#include "dispatch.h"
#include "fake_engine.h"
#include "library_state.h"
#include "table_set_signing.h"
#include "tables.h"

#include "wd/tables/table_format.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace wd::engine;
using namespace wd::engine::test;

namespace {

int LoadMacroStandIn(ScanBlock*, TableSet&) {
    return 1;
}
int LoadNamesStandIn(TableSet&) {
    return 1;
}

// A broken rule names its line, so that a campaign's crash says which one it was.
void Require(bool condition, int line) {
    if (condition)
        return;
    std::fprintf(stderr, "rule broken at line %d\n", line);
    std::abort();
}
#define CHECK(condition) Require((condition), __LINE__)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TableSetInput in;
    if (!fuzz::ParseInput(data, size, in) || in.table1.size() > (1u << 20) ||
        in.table3.size() > (1u << 20))
        return 0;
    Library = LibraryState{};
    FakeEngine& engine = FakeEngine::Get();
    engine.Reset();
    engine.KeepLog(false);
    SetPublisherKey(fuzz::FuzzKey().publicKey);
    SetLaterTableSteps(in.mode & fuzz::kLaterStepsDone
                           ? LaterTableSteps{LoadMacroStandIn, LoadNamesStandIn}
                           : RealLaterTableSteps());

    ScanCall init(SF_INIT);
    engine.AddFile(init.table1, in.table1);
    engine.AddFile(init.table2, in.table2);
    engine.AddFile(init.table3, in.table3);
    engine.AddFile("C:\\WD\\WDDRV.SIG",
                   in.mode & fuzz::kRawSignature ? in.signature : fuzz::SignatureFor(in));
    init.Run();
    if (!Library.TablesLoaded) {
        CHECK(engine.LiveBlocks() == 0 && engine.LiveHandles() == 0);
        return 0;
    }

    std::string listed = in.table1;
    if (in.mode & fuzz::kReplaceTable1) {
        listed = in.window;
        engine.AddFile(init.table1, listed);
    }
    const size_t expected =
        std::min<size_t>(Library.Tables.RecordCount, listed.size() / wd::tables::kRecordSize);
    size_t names = 0;
    for (uint32_t function = SF_FIRST_NAME;; function = SF_NEXT_NAME) {
        ScanCall call(function);
        call.Run();
        if (call.block.Status != status::kClean) {
            CHECK(names == expected);
            CHECK(call.block.Status != status::kEndOfList || names == Library.Tables.RecordCount);
            break;
        }
        for (size_t i = wd::tables::rec::kNameSize; i < sizeof call.virusName; ++i)
            CHECK(call.virusName[i] == 0);
        CHECK(++names <= expected);
    }
    CHECK(engine.LiveHandles() == 0);

    ScanCall terminate(SF_TERMINATE);
    terminate.Run();
    CHECK(terminate.block.Status == status::kClean);
    CHECK(engine.LiveBlocks() == 0 && engine.LiveHandles() == 0);
    return 0;
}
