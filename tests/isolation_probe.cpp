// A test program in miniature: isolates itself as every test program does and prints
// the folders it got, one NAME=value a line.
#include <cstdio>
#include <cstdlib>

#include "test_env.h"

int main() {
    wd::test::IsolateProcess();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                             "XDG_RUNTIME_DIR", "WD_REGISTRY", "WD_DRIVES"}) {
        const char* value = std::getenv(name);
        std::printf("%s=%s\n", name, value ? value : "");
    }
    return 0;
}
