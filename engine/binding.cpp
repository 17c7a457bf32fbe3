/*
 * Binds the scanning engine library that sits beside this library and exposes the calls that reach
 * it. AttachLibrary works out the platform once, sets up the debug log, loads the platform's
 * engine file from ownPath's folder and looks up its CALLHANDLEREQUEST entry. The Call functions
 * stamp that entry into each request before they pass it on. DetachLibrary forgets the
 * engine-owned tables before the module is freed. All of this shares the global Library state, so
 * the attach must come before any call.
 */
#include "binding.h"

#include "debug_log.h"
#include "dispatch.h"
#include "integrity_check.h"
#include "integrity_db.h"
#include "library_state.h"
#include "wd/platform/module.h"
#include "wd/platform/registry.h"
#include "wd/platform/system.h"

namespace wd::engine {
namespace {

namespace plat = wd::platform;

// The registry value overrides the built-in code. A missing key or value keeps
// kDefaultDriverDisableCode, and the key is closed only when it was opened.
uint32_t DriverDisableCode() {
    plat::HKEY key = 0;
    uint32_t code = kDefaultDriverDisableCode;
    if (plat::RegOpenKey(plat::HKEY_LOCAL_MACHINE, kDriverDisableKey, key) == 0) {
        uint32_t value = 0;
        if (plat::RegQueryDword(key, kDriverDisableValue, value) == 0)
            code = value;
        plat::RegCloseKey(key);
    }
    return code;
}

} // namespace

const char* EngineFileName(int platform) {
    return platform == 1 ? "QRM95.DLL" : platform == 2 ? "QRMNT.DLL" : "";
}

int AttachLibrary(const std::string& ownPath) {
    // The platform is looked up only while it is still 0, so a later attach keeps the first
    // answer.
    if (Library.Platform == 0) {
        switch (plat::PlatformId()) {
        case plat::VER_PLATFORM_WIN32_WINDOWS:
            Library.Platform = 1;
            break;
        case plat::VER_PLATFORM_WIN32_NT:
            Library.Platform = 2;
            break;
        case plat::VER_PLATFORM_WIN32s:
            Library.Platform = 3;
            break;
        default:
            break;
        }
    }
    // Win32s (3) and unknown platforms have no engine file, so they are refused.
    if (Library.Platform != 1 && Library.Platform != 2)
        return 0;
    // Only the engine beside this library is ever bound: a search by bare name could pick
    // up a planted copy from elsewhere.
    size_t cut = ownPath.find_last_of('/');
    if (ownPath.empty() || cut == std::string::npos)
        return 0;
    // The folder keeps its trailing slash so that the engine file name can be appended directly.
    // For example, "/x/lib.so" gives "/x/", which becomes "/x/QRMNT.DLL" on platform 2.
    std::string folder = ownPath.substr(0, cut + 1);

    ConfigureDebugLog(ownPath.c_str());
    Library.TraceLevel = ReadDebugValue("DebugFileLevel", 0);
    Library.DebugInfoLevel = ReadDebugValue("DebugInfoLevel", 0);

    auto* engine = plat::LoadLibrary(folder + EngineFileName(Library.Platform));
    if (!engine)
        return 0;
    // The module is recorded even when the entry is missing, so DetachLibrary still frees it.
    Library.EngineModule = engine;
    Library.EngineEntry =
        reinterpret_cast<EngineHandlerFn>(plat::GetProcAddress(engine, "CALLHANDLEREQUEST"));
    return Library.EngineEntry ? 1 : 0;
}

void DetachLibrary() {
    // The engine's memory goes with the engine.
    Library.Tables.WorkBuffer.Forget();
    Library.Tables.ScanModuleCode.Forget();
    Library.Tables.RepairRoutineCode.Forget();
    Library.Tables.NodeArray.Forget();
    Integrity.Image.Forget();
    Library.TablesLoaded = false;
    // The module is freed last, after the tables above, and only when one was loaded.
    if (Library.EngineModule)
        plat::FreeLibrary(static_cast<plat::ModuleHandle>(Library.EngineModule));
    Library.EngineModule = nullptr;
    Library.EngineEntry = nullptr;
    CloseDebugLog();
}

intptr_t CallScanEngine(EngineRequest* request, ScanBlock* block) {
    if (!request)
        return 0;
    request->Handler = Library.EngineEntry;
    DispatchScanFunction(request, block);
    // The function always returns 0, whatever the dispatch did.
    return 0;
}

intptr_t CallPicEngine(EngineRequest* request, IntegrityBlock* block) {
    if (!request)
        return 0;
    request->Handler = Library.EngineEntry;
    if (!block)
        return 0;
    // CallScope covers the whole check. The handler is stamped into the request even when no block
    // follows.
    CallScope call(request, nullptr);
    RunIntegrityCheck(*block);
    return 0;
}

intptr_t CallHandleRequest(EngineRequest* request) {
    if (!Library.EngineEntry || !request)
        return 0;
    return Library.EngineEntry(request);
}

intptr_t DisableDriver(uint32_t code) {
    // A wrong code ends here, before any call into the engine.
    if (code != DriverDisableCode()) {
        if (Library.TraceLevel != 0)
            DebugPrint(1, "Wrong authentication code: 0x%X", code);
        return 0;
    }
    // A failure the engine reports, or no engine at all, is no success.
    EngineRequest request{};
    request.Code = REQ_DISABLE_DRIVER;
    if (!Library.EngineEntry)
        return 0;
    // The engine's answer is read from request.Error, not from the entry's return value.
    Library.EngineEntry(&request);
    if (request.Error != 0)
        return 0;
    if (Library.TraceLevel != 0)
        DebugPrint(1, "\n** Device disabled successfuly. **");
    return 1;
}

} // namespace wd::engine
