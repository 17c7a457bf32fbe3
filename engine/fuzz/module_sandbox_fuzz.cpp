// Any bytes run as a scan module, over a file and with every service at hand. Whatever
// the code does, the call must end, the host must not touch memory outside the blocks it
// mapped, and the module's blocks must all come back.
#include "fake_engine.h"
#include "library_state.h"
#include "module_host.h"

#include <cstdlib>
#include <cstring>

using namespace wd::engine;
using namespace wd::engine::test;

namespace {

struct Stage {
    ScanCall call{SF_SCAN_FILE};
    int32_t file = -1;

    Stage() {
        FakeEngine::Get().KeepLog(false);
        FakeEngine::Get().AddFile("C:\\FUZZ.COM", std::string(3000, 'x'));
        call.request.Handler = &FakeEngine::Handle;
        Library.CurrentRequest = &call.request;
        Library.CurrentBlock = &call.block;
        file = EngineOpen("C:\\FUZZ.COM", REQ_OPEN);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Stage stage;
    if (size == 0 || size > 0xFFFF)
        return 0;
    const size_t blocks = FakeEngine::Get().LiveBlocks();
    EngineMemory code;
    EngineMemory work;
    if (!code.Allocate(static_cast<uint32_t>(size)) || !work.Allocate(kWorkBufferSize))
        std::abort();
    std::memcpy(code.data(), data, size);
    CallScanModule(1, stage.file, {work.data(), work.size()}, {code.data(), code.size()},
                   ModuleSubject::File);
    ReleaseModuleMemory();
    if (!code.Free() || !work.Free() || FakeEngine::Get().LiveBlocks() != blocks)
        std::abort();
    return 0;
}
