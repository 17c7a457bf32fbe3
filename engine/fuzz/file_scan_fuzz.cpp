// Any file content under any name through the file scans (functions 2, 12, 13 and 17)
// and the cleaning (function 3), with the shipped tables, their scan module and repair
// routines. A scan never changes the file; a cleaning either answers 0 and a scan then
// finds nothing, or leaves the file as it was. An archive member (NAME.wdz under
// WDUNZIP.TMP) is scanned as NAME, and the file NAME beside it is never written.
//
// Input: a form byte, the name up to a 0 byte, then the file's content (file_scan_input.h).
#include "dispatch.h"
#include "engine_requests.h"
#include "fake_engine.h"
#include "file_scan_input.h"
#include "library_state.h"
#include "shipped_tables.h"

#include <cstdlib>
#include <cstring>

using namespace wd::engine;
using namespace wd::engine::test;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The shipped tables, loaded once.
struct Stage {
    Stage() {
        fuzz::LoadShippedTables();
        handles = FakeEngine::Get().LiveHandles();
    }
    size_t handles = 0;
};

uint32_t Call(uint32_t function, const std::string& path, int32_t handle = 0) {
    ScanCall call(function);
    std::memcpy(call.fileName, path.c_str(), path.size() + 1);
    call.block.Handle = handle;
    call.Run();
    return call.block.Status;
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
    auto unchanged = [&] {
        return engine.File(paths.subject) == in.content &&
               engine.File(paths.namesake) == in.content && engine.LiveHandles() == stage.handles;
    };

    Call(SF_SCAN_FILE, paths.subject);
    Check(unchanged());
    const int32_t handle = Direct([&] { return EngineOpen(paths.subject.c_str(), REQ_OPEN); });
    Check(handle != -1);
    Call(SF_SCAN_HANDLE, paths.subject, handle);
    Direct([&] { return EngineClose(handle); });
    Check(unchanged());
    const uint32_t macros = Call(SF_SCAN_FILE_MACROS, paths.subject);
    // Macros are not taken out yet; anything else is.
    Check(unchanged() || (macros & found::kMacroVirus));
    engine.AddFile(paths.subject, in.content);
    Call(SF_CHECK_FILE, paths.subject);
    Check(unchanged());

    const uint32_t cleaned = Call(SF_CLEAN_FILE, paths.subject);
    Check(engine.File(paths.namesake) == in.content && engine.LiveHandles() == stage.handles);
    if (cleaned == status::kClean)
        Check(Call(SF_SCAN_FILE, paths.subject) == status::kClean);
    else
        Check(engine.File(paths.subject) == in.content);

    engine.RemoveFile(paths.subject);
    engine.RemoveFile(paths.namesake);
    return 0;
}
