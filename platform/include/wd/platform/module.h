#pragma once
// Loading libraries by file name, the way the suite's programs load the engine
// shell and the outside libraries.
//
// A library may export these two hooks (extern "C"); they stand in for the attach
// and detach of a Windows library:
//   int  WdModuleAttach(void);   non-zero: accepted
//   void WdModuleDetach(void);
// LoadLibrary runs the attach once, when the file is first loaded. A refused attach
// runs the detach, unloads the file and fails with 1114 (ERROR_DLL_INIT_FAILED).
// FreeLibrary runs the detach when the last reference goes. A library may load
// other libraries from its attach.
#include <string>

namespace wd::platform {

struct Module;
using ModuleHandle = Module*;

// fileName: a bare name ("TESSARON.DLL") is looked for in the program's folder,
// then in the product folder (the folder of libwdplat.so), never in the current
// folder; a path with a folder (Windows form or host) is taken as it is. Names are
// found without regard to case. Null on failure: 126 (no such file), 193 (not a
// library), 1114 (attach refused).
ModuleHandle LoadLibrary(const std::string& fileName);

// An export of the library itself (not of the libraries it links); null and 127
// when it has none of that name.
void* GetProcAddress(ModuleHandle module, const std::string& name);

bool FreeLibrary(ModuleHandle module);

// An already loaded library by its file name, without regard to case; also during
// its attach. Null and 126 when none.
ModuleHandle GetModuleHandle(const std::string& fileName);

// The Windows-form file name of a loaded library ("Z:\...\TESSARON.DLL"); of the
// program for a null handle.
std::string ModuleFileName(ModuleHandle module);

// The host path of the file (program or library) that holds an address, so that a
// library finds its own folder; empty when unknown.
std::string ModulePathOf(const void* address);

// The host path of the running program (/proc/self/exe) and of its folder.
std::string ProgramPath();
std::string ProgramFolder();

// The folder of libwdplat.so (host path): the product folder when the programs run
// from it.
std::string PlatformFolder();

// The host loader's message for the last failed LoadLibrary of this thread.
std::string LastLoadError();

} // namespace wd::platform
