// Scan function 0 over table files of any content, signed so that the loader gets past
// the signature check and reads the tree; then a search of the input's window by the
// tree walk and by the index, which must agree; then function 1. Nothing may be left
// held, and no read may leave its buffer.
#include "dispatch.h"
#include "fake_engine.h"
#include "fuzz_check.h"
#include "library_state.h"
#include "search.h"
#include "table_set_load.h"
#include "tables.h"

#include "wd/tables/table_format.h"
#include "wd/tables/table_signature.h"

#include <cstdlib>
#include <cstring>

using namespace wd::engine;
using namespace wd::engine::test;
namespace tables = wd::tables;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TableSetInput in;
    if (!fuzz::ParseInput(data, size, in) || in.table1.size() > (1u << 20) ||
        in.table3.size() > (1u << 20))
        return 0;
    const uint32_t loaded = fuzz::LoadTableSetInput(in);
    FakeEngine& engine = FakeEngine::Get();
    CHECK(loaded == status::kClean || !Library.TablesLoaded);

    if (Library.TablesLoaded && (in.mode & fuzz::kSearchAfterLoad) && in.window.size() >= 4) {
        uint8_t* work = Library.Tables.WorkBuffer.data();
        size_t n = std::min(in.window.size() - 4, kWorkDataSize);
        std::memcpy(work + kWorkHeadSize, in.window.data() + 4, n);
        uint16_t start = tables::Load16(reinterpret_cast<const uint8_t*>(in.window.data()));
        uint16_t length = tables::Load16(reinterpret_cast<const uint8_t*>(in.window.data()) + 2);
        for (uint32_t mask : {0u, 0x4000u}) {
            uint16_t ws = start, wl = length, is = start, il = length;
            for (int i = 0; i < 64; ++i) {
                tables::Store16(work, ws);
                tables::Store16(work + 2, wl);
                uint16_t a = FindSignatureIn(Library.Tables, mask, true);
                const SignatureNode* aNode = Library.FoundNode;
                ws = tables::Load16(work);
                wl = tables::Load16(work + 2);
                tables::Store16(work, is);
                tables::Store16(work + 2, il);
                uint16_t b = FindSignatureIn(Library.Tables, mask, false);
                is = tables::Load16(work);
                il = tables::Load16(work + 2);
                CHECK(a == b && ws == is && wl == il && (!a || aNode == Library.FoundNode));
                if (!a)
                    break;
            }
        }
    }
    if (Library.TablesLoaded) {
        ScanCall terminate(SF_TERMINATE);
        terminate.Run();
        CHECK(terminate.block.Status == status::kClean);
    }
    CHECK(engine.LiveBlocks() == 0 && engine.LiveHandles() == 0);
    return 0;
}
