// WDZIP.DLL: the outside zip library. The console only requires that it loads and
// exports CALLZIPENGINE, which nothing calls; it answers every call with "not done".
#include <cstdint>

extern "C" __attribute__((visibility("default"))) intptr_t CALLZIPENGINE(void*, void*) {
    return 0;
}
