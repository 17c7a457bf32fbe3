#include "engine_library.h"

#include <dlfcn.h>

#include <filesystem>

namespace wd::tools {
namespace {

// A library's own start and end steps, run by whoever loads it (in place of DllMain).
using AttachFn = int (*)();
using DetachFn = void (*)();

} // namespace

bool EngineLibrary::Load(const std::string& path, std::string* error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *error = "Error while loading (" + path + "): " + (why ? why : "unknown reason");
        return false;
    }
    auto attach = reinterpret_cast<AttachFn>(dlsym(handle, "WdModuleAttach"));
    if (attach != nullptr && attach() == 0) {
        if (auto detach = reinterpret_cast<DetachFn>(dlsym(handle, "WdModuleDetach")))
            detach();
        dlclose(handle);
        *error = "Error while loading (" + path + "): the library refused to start";
        return false;
    }
    handle_ = handle;
    exports_.scan = reinterpret_cast<CallScanEngineFn>(dlsym(handle, "CALLSCANENGINE"));
    exports_.handleRequest =
        reinterpret_cast<CallHandleRequestFn>(dlsym(handle, "CALLHANDLEREQUEST"));
    exports_.picEngine = reinterpret_cast<CallPicEngineFn>(dlsym(handle, "CALLPICENGINE"));
    if (!exports_.scan || !exports_.handleRequest || !exports_.picEngine) {
        *error = "DLL error (" + path + "): an export is missing";
        return false;
    }
    return true;
}

EngineLibrary::~EngineLibrary() {
    if (handle_ == nullptr)
        return;
    if (auto detach = reinterpret_cast<DetachFn>(dlsym(handle_, "WdModuleDetach")))
        detach();
    dlclose(handle_);
}

std::string ProgramFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

} // namespace wd::tools
