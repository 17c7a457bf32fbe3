// Libraries loaded by file name, with the attach and detach hooks of module.h.
#include "wd/platform/module.h"

#include "ascii.h"
#include "folders.h"
#include "paths.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"

#include <algorithm>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wd::platform {

// One entry per dlopen handle; references counts LoadLibrary calls not yet matched by FreeLibrary,
// and the address of the entry is the handle callers get.
struct Module {
    void* dl = nullptr;
    std::string host;
    int references = 0;
};

namespace {

using AttachHook = int (*)();
using DetachHook = void (*)();

struct ModuleTable {
    // Recursive: an attach hook may load further libraries.
    std::recursive_mutex lock;
    // unique_ptr keeps each Module at a fixed address when the vector grows, which the handles
    // depend on.
    std::vector<std::unique_ptr<Module>> modules;

    // A handle this table gave out and that is still loaded; else ERROR_INVALID_HANDLE
    // becomes the last error.
    bool Knows(ModuleHandle module) {
        // Handles are only compared as addresses, never dereferenced, so a freed handle is
        // rejected here.
        if (std::any_of(modules.begin(), modules.end(), [&](auto& m) { return m.get() == module; }))
            return true;
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
};

ModuleTable& Modules() {
    static ModuleTable table;
    return table;
}

// Per thread, and set only on failure, so a later successful load leaves the previous message in
// place.
thread_local std::string LoadError;

bool IsFile(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The host file a LoadLibrary name stands for; empty when there is none.
std::string Locate(const std::string& fileName) {
    // A bare name, with no '\\', '/' or ':', is searched in the program's folder and then the
    // platform's folder, matching the file name without case.
    if (fileName.find_first_of("\\/:") == std::string::npos) {
        for (const std::string& folder : {ProgramFolder(), PlatformFolder()}) {
            auto found = detail::FindNoCase(folder, fileName);
            if (found && IsFile(folder + "/" + *found))
                return folder + "/" + *found;
        }
        return {};
    }
    std::string path = fileName;
    // Names with separators but no leading backslash or drive colon are joined onto the program
    // folder in Windows form before resolving.
    bool relative = !IsHostPath(path) && path[0] != '\\' && path.find(':') == std::string::npos;
    if (relative)
        path = detail::AppendRelative(ToWindowsPath(ProgramFolder()), path);
    detail::Resolved r = detail::Resolve(path);
    return (r.error == 0 && IsFile(r.host)) ? r.host : std::string();
}

// An export of the library itself: dlsym also finds the symbols of the libraries it
// links, which a Windows export lookup would not.
void* OwnSymbol(void* dl, const char* name) {
    void* p = dlsym(dl, name);
    struct link_map* own = nullptr;
    struct link_map* holder = nullptr;
    Dl_info info;
    if (!p || dlinfo(dl, RTLD_DI_LINKMAP, &own) != 0)
        return nullptr;
    if (!dladdr1(p, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP))
        return nullptr;
    // dladdr1 reports which loaded object holds the symbol; only a match with the library's own
    // link map counts as its export.
    return holder == own ? p : nullptr;
}

void Forget(ModuleTable& table, Module* module) {
    auto& v = table.modules;
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& m) { return m.get() == module; }),
            v.end());
}

ModuleHandle Failed(uint32_t error, std::string message) {
    LoadError = std::move(message);
    SetLastError(error);
    return nullptr;
}

} // namespace

ModuleHandle LoadLibrary(const std::string& fileName) {
    // An empty name fails as not found without any search.
    std::string host = fileName.empty() ? std::string() : Locate(fileName);
    if (host.empty())
        return Failed(ERROR_MOD_NOT_FOUND, "no library file for " + fileName);
    ModuleTable& table = Modules();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    // RTLD_NOW resolves every symbol at load, so unresolved ones fail here instead of at first
    // call; RTLD_LOCAL keeps the library's symbols out of the global scope.
    void* dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char* why = dlerror();
        return Failed(ERROR_BAD_EXE_FORMAT, why ? why : "not a library");
    }
    // dlopen of a file already loaded returns the same handle, so a match means this library is
    // already in the table and only its count grows.
    for (auto& m : table.modules) {
        if (m->dl == dl) {
            ++m->references;
            dlclose(dl); // one host reference per module is enough
            SetLastError(ERROR_SUCCESS);
            return m.get();
        }
    }
    // The entry is added before the attach hook runs, so libraries the hook loads through the
    // recursive lock see it.
    table.modules.push_back(std::make_unique<Module>(Module{dl, host, 1}));
    Module* module = table.modules.back().get();
    auto attach = reinterpret_cast<AttachHook>(OwnSymbol(dl, "WdModuleAttach"));
    // A library without an attach hook is accepted; a hook returning 0 refuses, and then the
    // detach hook runs, the entry is removed and the library closed.
    if (attach && attach() == 0) {
        if (auto detach = reinterpret_cast<DetachHook>(OwnSymbol(dl, "WdModuleDetach")))
            detach();
        Forget(table, module);
        dlclose(dl);
        return Failed(ERROR_DLL_INIT_FAILED, host + " refused to attach");
    }
    SetLastError(ERROR_SUCCESS);
    return module;
}

void* GetProcAddress(ModuleHandle module, const std::string& name) {
    ModuleTable& table = Modules();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    if (!table.Knows(module))
        return nullptr;
    void* p = OwnSymbol(module->dl, name.c_str());
    SetLastError(p ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND);
    return p;
}

bool FreeLibrary(ModuleHandle module) {
    ModuleTable& table = Modules();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    if (!table.Knows(module))
        return false;
    // The detach hook runs before dlclose, while the library's code is still mapped.
    if (--module->references == 0) {
        void* dl = module->dl;
        if (auto detach = reinterpret_cast<DetachHook>(OwnSymbol(dl, "WdModuleDetach")))
            detach();
        Forget(table, module);
        dlclose(dl);
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

ModuleHandle GetModuleHandle(const std::string& fileName) {
    // Only the last component of the given name is compared, without case, to the last component
    // of each loaded host path; the first match is returned and its count is not changed.
    std::string name = fileName.substr(NameStart(fileName));
    ModuleTable& table = Modules();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    for (auto& m : table.modules) {
        if (detail::SameNoCase(detail::LastComponent(m->host), name)) {
            SetLastError(ERROR_SUCCESS);
            return m.get();
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

std::string ModuleFileName(ModuleHandle module) {
    std::string host = ProgramPath();
    // A null handle stands for the program itself.
    if (module) {
        ModuleTable& table = Modules();
        std::lock_guard<std::recursive_mutex> guard(table.lock);
        if (!table.Knows(module))
            return {};
        host = module->host;
    }
    SetLastError(ERROR_SUCCESS);
    return ToWindowsPath(host);
}

std::string ModulePathOf(const void* address) {
    Dl_info info;
    struct link_map* holder = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP))
        return {};
    // The program heads the loader's list and may be named as it was started.
    if (!holder || !holder->l_prev || !info.dli_fname || info.dli_fname[0] != '/')
        return ProgramPath();
    return info.dli_fname;
}

std::string ProgramPath() {
    std::vector<char> buf(4096);
    // readlink writes no terminator, so exactly n bytes are used; failure gives an empty string,
    // and a path that fills the buffer comes back cut.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
}

std::string ProgramFolder() {
    return detail::ParentFolder(ProgramPath());
}

std::string PlatformFolder() {
    // The address of this function finds the library holding the platform code, whose folder
    // LoadLibrary searches second.
    return detail::ParentFolder(ModulePathOf(reinterpret_cast<const void*>(&PlatformFolder)));
}

std::string LastLoadError() {
    return LoadError;
}

} // namespace wd::platform
