// A stand-in for wdfw.exe that the monitor's Config button starts: it says it runs (the
// file console.started beside it) and runs until the test lets it end (console.go).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

int main() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    std::ofstream(folder / "console.started") << getpid() << "\n";
    for (int i = 0; i < 6000 && !fs::exists(folder / "console.go"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}
