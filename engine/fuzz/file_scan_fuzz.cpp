// Any file content under any name through the file scans (functions 2, 12, 13 and 17)
// and the cleaning (function 3), with the shipped tables, their scan module and repair
// routines. A scan never changes the file; a cleaning either answers 0 and a scan then
// no longer finds the virus the first scan named, or leaves the file as it was. An archive member
// (NAME.wdz under WDUNZIP.TMP) is scanned as NAME, and the file NAME beside it is never written.
// No call leaves an engine handle open or a block of engine memory held.
//
// Input: a form byte, the name up to a 0 byte, then the file's content (file_scan_input.h).
#include "dispatch.h"
#include "engine_requests.h"
#include "fake_engine.h"
#include "file_scan_input.h"
#include "fuzz_check.h"
#include "library_state.h"
#include "shipped_tables.h"

#include <cstdlib>
#include <cstring>

using namespace wd::engine;
using namespace wd::engine::test;

namespace {

// The shipped tables, loaded once.
struct Stage {
    Stage() {
        fuzz::LoadShippedTables();
        handles = FakeEngine::Get().LiveHandles();
        blocks = FakeEngine::Get().LiveBlocks();
    }
    size_t handles = 0;
    size_t blocks = 0; // what the loaded tables hold
};

struct Answer {
    uint32_t status;
    std::string name; // the virus's, when one was found
};

Answer Call(uint32_t function, const std::string& path, int32_t handle = 0) {
    ScanCall call(function);
    std::memcpy(call.fileName, path.c_str(), path.size() + 1);
    call.block.Handle = handle;
    call.Run();
    const uint32_t status = call.block.Status;
    return {status, status > status::kCannotRemove && status != status::kEndOfList
                        ? std::string(call.virusName, strnlen(call.virusName, 20))
                        : std::string()};
}

// An engine handle outside a scan call, for function 12.
template <class F> auto Direct(F f) {
    ScanCall call(SF_SCAN_HANDLE);
    call.request.Handler = &FakeEngine::Handle;
    Library.CurrentRequest = &call.request;
    Library.CurrentBlock = &call.block;
    auto result = f();
    Library.CurrentRequest = nullptr;
    Library.CurrentBlock = nullptr;
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Stage stage;
    fuzz::FileScanInput in;
    if (!fuzz::ParseFileScanInput(data, size, in))
        return 0;
    FakeEngine& engine = FakeEngine::Get();
    const fuzz::FileScanPaths paths = fuzz::PathsFor(in);
    engine.AddFile(paths.subject, in.content);
    engine.AddFile(paths.namesake, in.content);
    auto released = [&] {
        return engine.LiveHandles() == stage.handles && engine.LiveBlocks() == stage.blocks;
    };
    auto unchanged = [&] {
        return engine.File(paths.subject) == in.content &&
               engine.File(paths.namesake) == in.content && released();
    };

    const Answer scanned = Call(SF_SCAN_FILE, paths.subject);
    CHECK(unchanged());
    const int32_t handle = Direct([&] { return EngineOpen(paths.subject.c_str(), REQ_OPEN); });
    CHECK(handle != -1);
    Call(SF_SCAN_HANDLE, paths.subject, handle);
    Direct([&] { return EngineClose(handle); });
    CHECK(unchanged());
    const uint32_t macros = Call(SF_SCAN_FILE_MACROS, paths.subject).status;
    // Only a document whose macro virus is reported loses its macros.
    CHECK(released());
    CHECK(unchanged() || (macros & found::kMacroVirus));
    engine.AddFile(paths.subject, in.content);
    Call(SF_CHECK_FILE, paths.subject);
    CHECK(unchanged());

    const uint32_t cleaned = Call(SF_CLEAN_FILE, paths.subject).status;
    CHECK(engine.File(paths.namesake) == in.content && released());
    // A cleaning takes out the virus the scan named; a second one in the same file may
    // still be there.
    if (cleaned == status::kClean) {
        const Answer rescan = Call(SF_SCAN_FILE, paths.subject);
        CHECK(rescan.status == status::kClean || rescan.name != scanned.name);
    } else
        CHECK(engine.File(paths.subject) == in.content);

    engine.RemoveFile(paths.subject);
    engine.RemoveFile(paths.namesake);
    return 0;
}
