// The integrity database's loader over files of any content, then a check and a
// write-back: no read may leave its buffer, nothing may stay held, and whatever the
// loader kept must be written back as a database that loads again whole.
#include "binding.h"
#include "fake_engine.h"
#include "fuzz_check.h"
#include "integrity_db.h"
#include "library_state.h"

#include <cstdlib>
#include <string>

using namespace wd::engine;
using namespace wd::engine::test;

namespace {

intptr_t Host(EngineRequest* r) {
    if (r->Code == HOST_TABLES_VALUE)
        r->P1 = 7;
    return 1;
}

uint32_t Call(uint32_t mode, const char* path) {
    EngineRequest request{};
    request.HostCallback = &Host;
    IntegrityBlock block{};
    std::string p = path, db = "WDPIC.DB";
    block.Mode = mode;
    block.Path = p.data();
    block.DbName = db.data();
    CallPicEngine(&request, &block);
    return block.Result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FakeEngine& engine = FakeEngine::Get();
    engine.Reset();
    engine.KeepLog(false);
    Library.EngineEntry = &FakeEngine::Handle;
    engine.AddFile("C:\\F\\WDPIC.DB", std::string(reinterpret_cast<const char*>(data), size));
    engine.AddFile("C:\\F\\A.EXE", std::string(reinterpret_cast<const char*>(data), size / 2));

    uint32_t loaded = Call(integrity::kLoad, "C:\\F\\A.EXE");
    CHECK(loaded == integrity::result::kDone || loaded == integrity::result::kFull);
    CHECK(Integrity.DbEnd <= integrity::kImageSize);
    uint32_t checked = Call(integrity::kCheck, "C:\\F\\A.EXE");
    CHECK(checked <= integrity::result::kFull);
    CHECK(Call(integrity::kWriteBack, "C:\\F\\A.EXE") == integrity::result::kDone);
    CHECK(engine.LiveBlocks() == 0 && engine.LiveHandles() == 0);

    // What was written back loads without damage: nothing is rewritten.
    const std::string written = engine.File("C:\\F\\WDPIC.DB");
    uint32_t again = Call(integrity::kLoad, "C:\\F\\A.EXE");
    CHECK(again == integrity::result::kDone || again == integrity::result::kFull);
    CHECK(!Integrity.DbDirty || written.empty());
    Call(integrity::kWriteBack, "C:\\F\\A.EXE");
    CHECK(engine.LiveBlocks() == 0 && engine.LiveHandles() == 0);
    return 0;
}
