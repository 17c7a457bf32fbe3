// One source, four tiny libraries for the module tests. Each hook appends a word to
// the file named by WD_TEST_HOOK_LOG, so the test sees what ran after the library
// is gone.
#include "wd/platform/module.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
void Note(const std::string& word) {
    if (const char* file = std::getenv("WD_TEST_HOOK_LOG")) {
        if (FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "%s\n", word.c_str());
            std::fclose(f);
        }
    }
}
} // namespace

extern "C" int Answer() {
    return 42;
}

#if defined(TEST_HOOKOK) || defined(TEST_HOOKNO)
extern "C" int WdModuleAttach() {
    Note("attach");
#ifdef TEST_HOOKOK
    return 1;
#else
    return 0;
#endif
}
extern "C" void WdModuleDetach() {
    Note("detach");
}
#endif

#ifdef TEST_NESTED
// Loads a neighbour from its own folder while it is being loaded, as the engine shell
// loads the scanning engine.
namespace {
wd::platform::ModuleHandle Neighbour = nullptr;
}
extern "C" int WdModuleAttach() {
    using namespace wd::platform;
    std::string self = ModuleFileName(GetModuleHandle("nested.dll"));
    Note("self " + self.substr(self.find_last_of('\\') + 1));
    std::string folder = self.substr(0, self.find_last_of('\\') + 1);
    Neighbour = LoadLibrary(folder + "HOOKOK.DLL");
    return Neighbour != nullptr;
}
extern "C" void WdModuleDetach() {
    wd::platform::FreeLibrary(Neighbour);
    Note("nested detach");
}
#endif
