#pragma once
// Loads TESSARON.DLL from the program's folder, the way the console does, and resolves
// the three exports the console requires.
#include <string>

#include "wd/platform/module.h"

#include "scan_commands.h"

namespace wd::tools {

class EngineLibrary {
public:
    EngineLibrary() = default;
    ~EngineLibrary();
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    // False with a message ("Error while loading (...)" or "DLL error (...)") on failure.
    bool Load(const std::string& path, std::string* error);
    const EngineExports& exports() const { return exports_; }

private:
    wd::platform::ModuleHandle module_ = nullptr;
    EngineExports exports_;
};

// The folder of the running program.
std::string ProgramFolder();

} // namespace wd::tools
