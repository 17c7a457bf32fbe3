// The entry points of TESSARON.DLL, and the attach and detach that the platform's
// LoadLibrary and FreeLibrary run.
#include "binding.h"

#include "wd/platform/module.h"

#define WD_EXPORT extern "C" __attribute__((visibility("default")))

WD_EXPORT intptr_t CALLSCANENGINE(EngineRequest* request, ScanBlock* block) {
    return wd::engine::CallScanEngine(request, block);
}

WD_EXPORT intptr_t CALLPICENGINE(EngineRequest* request, IntegrityBlock* block) {
    return wd::engine::CallPicEngine(request, block);
}

WD_EXPORT intptr_t CALLHANDLEREQUEST(EngineRequest* request) {
    return wd::engine::CallHandleRequest(request);
}

WD_EXPORT intptr_t DISABLEDRIVER(uint32_t code) {
    return wd::engine::DisableDriver(code);
}

WD_EXPORT int WdModuleAttach(void) {
    return wd::engine::AttachLibrary(
        wd::platform::ModulePathOf(reinterpret_cast<const void*>(&WdModuleAttach)));
}

WD_EXPORT void WdModuleDetach(void) {
    wd::engine::DetachLibrary();
}
