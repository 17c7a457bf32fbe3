/*
 * Loads the engine library and resolves its scan, request and integrity-check exports, keeping the
 * module loaded until the EngineLibrary is destroyed. ProgramFolder forwards to the platform
 * layer.
 */
#include "engine_library.h"

#include "wd/platform/errors.h"
#include "wd/platform/module.h"

namespace wd::tools {

namespace platform = wd::platform;

bool EngineLibrary::Load(const std::string& path, std::string* error) {
    module_ = platform::LoadLibrary(path);
    if (module_ == nullptr) {
        // The message carries the platform error number and, when there is one, the loader's own
        // text.
        std::string why = platform::LastLoadError();
        *error = "Error while loading (" + path + "): error " +
                 std::to_string(platform::GetLastError()) + (why.empty() ? "" : ", " + why);
        return false;
    }
    exports_.scan =
        reinterpret_cast<CallScanEngineFn>(platform::GetProcAddress(module_, "CALLSCANENGINE"));
    exports_.handleRequest = reinterpret_cast<CallHandleRequestFn>(
        platform::GetProcAddress(module_, "CALLHANDLEREQUEST"));
    exports_.picEngine =
        reinterpret_cast<CallPicEngineFn>(platform::GetProcAddress(module_, "CALLPICENGINE"));
    // All three exports are required; if any is missing, Load fails and the module stays loaded
    // until the destructor frees it.
    if (!exports_.scan || !exports_.handleRequest || !exports_.picEngine) {
        *error = "DLL error (" + path + "): an export is missing";
        return false;
    }
    return true;
}

EngineLibrary::~EngineLibrary() {
    if (module_ != nullptr)
        platform::FreeLibrary(module_);
}

std::string ProgramFolder() {
    return platform::ProgramFolder();
}

} // namespace wd::tools
