// The virus list (scan functions 6 and 7) over a hostile table set that loaded, and over a
// table file 1 changed after the load (cut short, grown, any bytes). The list gives at
// most one name per record the load counted and per whole record the file holds, each in
// its 20 bytes, and then stops with a status other than 0; a list read to its end leaves
// nothing open, and function 1 then frees everything.
#include "dispatch.h"
#include "fake_engine.h"
#include "fuzz_check.h"
#include "library_state.h"
#include "table_set_load.h"
#include "tables.h"

#include "wd/tables/table_format.h"

#include <algorithm>

using namespace wd::engine;
using namespace wd::engine::test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TableSetInput in;
    if (!fuzz::ParseInput(data, size, in) || in.table1.size() > (1u << 20) ||
        in.table3.size() > (1u << 20))
        return 0;
    fuzz::LoadTableSetInput(in);
    FakeEngine& engine = FakeEngine::Get();
    if (!Library.TablesLoaded) {
        CHECK(engine.LiveBlocks() == 0 && engine.LiveHandles() == 0);
        return 0;
    }

    std::string listed = in.table1;
    if (in.mode & fuzz::kReplaceTable1) {
        listed = in.window;
        engine.AddFile(ScanCall().table1, listed);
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
