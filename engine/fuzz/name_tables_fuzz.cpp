// The name tables' and the macro table's loaders over files of any content, with a proof
// made for them so that the loaders get past the hashes; then the pattern search, the
// vandal check and the whole-file search over the input's data with whatever loaded.
// Nothing may be left held, no walk may hang and no read may leave its buffer.
#include "fake_engine.h"
#include "fuzz_check.h"
#include "library_state.h"
#include "macro_table.h"
#include "name_tables.h"
#include "name_tables_input.h"
#include "vandal_checks.h"

#include "wd/tables/table_signature.h"

#include <cstdlib>
#include <cstring>

using namespace wd::engine;
using namespace wd::engine::test;
namespace tables = wd::tables;

namespace {

tables::Sha256 HashOf(const std::string& s) {
    return tables::Sha256Of({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

void Run(const fuzz::NameTablesInput& in, ScanCall& call) {
    FakeEngine& engine = FakeEngine::Get();
    if (in.mode & fuzz::kNames1)
        engine.AddFile("C:\\WD\\wddrv1.oxv", in.names1);
    if (in.mode & fuzz::kNames2)
        engine.AddFile("C:\\WD\\wddrv2.oxv", in.names2);
    if (in.mode & fuzz::kMacros)
        engine.AddFile("C:\\WD\\wddrv1.oxd", in.macros);
    TableSet set;
    set.Proven = true;
    set.Proof.files[static_cast<size_t>(tables::TableRole::Names1)] =
        HashOf(in.mode & fuzz::kWrongProof ? in.names2 : in.names1);
    set.Proof.files[static_cast<size_t>(tables::TableRole::Names2)] = HashOf(in.names2);
    set.Proof.files[static_cast<size_t>(tables::TableRole::Macros)] = HashOf(in.macros);

    int names = LoadNameTables(set, &set.Proof);
    uint32_t s = call.block.Status;
    CHECK(names == 1 ? s == 0 : s == 1 || s == 16);
    CHECK(static_cast<size_t>(set.NameCount) * kNameEntrySize <= set.NameTable.size());
    int macros = LoadMacroTable(&call.block, set);
    s = call.block.Status;
    CHECK(macros == 1 ? s == 0 : s == 1 || s == 16 || s == 37);
    CHECK(static_cast<size_t>(set.MacroCount) * kMacroEntrySize <= set.MacroTable.size() ||
          !set.MacroTable.held());
    Library.Tables = std::move(set);

    DocumentContext ctx;
    std::memcpy(ctx.Buffer, in.data.data(), std::min(in.data.size(), sizeof ctx.Buffer));
    auto len = static_cast<int16_t>(std::min<size_t>(in.data.size(), 0x7FFF));
    // The table's index finds what the search pattern by pattern finds.
    DocumentContext literal = ctx;
    for (int i = 0; i < 8; ++i) {
        int found = MatchMacroSignature(ctx, len);
        CHECK(MatchMacroSignature(literal, len, MacroSearch::Literal) == found);
        CHECK(std::memcmp(ctx.Buffer, literal.Buffer, sizeof ctx.Buffer) == 0 &&
              ctx.CleanState == literal.CleanState && ctx.CapMatch == literal.CapMatch);
        if (found != 2)
            break;
    }

    std::string buffer = in.data;
    call.block.ParamA = reinterpret_cast<uintptr_t>(buffer.data());
    call.block.ParamB = static_cast<uint32_t>(buffer.size());
    CheckVandalBuffer();

    engine.AddFile("C:\\DOCS\\FUZZ.DOC", in.data);
    DocumentContext raw;
    raw.Handle = EngineOpen("C:\\DOCS\\FUZZ.DOC", REQ_OPEN_RW);
    int8_t verdict = ScanRawFile(raw, in.mode & fuzz::kCleanRawScan);
    CHECK(verdict == 2 || verdict == -3 || verdict == -1);
    EngineClose(raw.Handle);
    // Given back while the call is still in progress.
    Library.Tables = TableSet{};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::NameTablesInput in;
    if (!fuzz::ParseNameTablesInput(data, size, in) || in.data.size() > 65536)
        return 0;
    Library = LibraryState{};
    FakeEngine& engine = FakeEngine::Get();
    engine.Reset();
    engine.KeepLog(false);
    {
        ScanCall call(SF_INIT);
        call.block.Table1Path = call.table1.data();
        call.request.Handler = &FakeEngine::Handle;
        Library.CurrentRequest = &call.request;
        Library.CurrentBlock = &call.block;
        Run(in, call);
        Library.CurrentRequest = nullptr;
        Library.CurrentBlock = nullptr;
    }
    CHECK(engine.LiveBlocks() == 0 && engine.LiveHandles() == 0);
    return 0;
}
