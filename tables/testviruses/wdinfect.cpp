// wdinfect: writes the infected copies of the clean test programs, and the anti-virus
// test file, into a folder. One line per file: its name, the virus, the clean program it
// came from, and the statuses a scan and a cleaning give.
//   wdinfect CLEAN-FOLDER OUT-FOLDER
#include "test_viruses.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace wd::tables::testviruses;

namespace {

bool Read(const fs::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool Write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wdinfect CLEAN-FOLDER OUT-FOLDER\n");
        return 2;
    }
    const fs::path clean = argv[1];
    const fs::path out = argv[2];
    std::error_code ec;
    fs::create_directories(out, ec);
    for (const TestVirus& v : All()) {
        std::string host;
        if (!Read(clean / v.host, host)) {
            std::fprintf(stderr, "wdinfect: cannot read %s\n", (clean / v.host).c_str());
            return 1;
        }
        try {
            if (!Write(out / v.fileName, v.infect(host)) || !Write(out / v.host, host)) {
                std::fprintf(stderr, "wdinfect: cannot write into %s\n", out.c_str());
                return 1;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "wdinfect: %s: %s\n", v.host, e.what());
            return 1;
        }
        std::printf("%s %s %s 0x%08X 0x%08X\n", v.fileName, v.name, v.host, v.scanStatus,
                    v.cleanStatus);
    }
    if (!Write(out / "EICAR.COM", EicarTestFile()))
        return 1;
    std::printf("EICAR.COM EICAR-Test-File - 0x00010000 0x00010000\n");
    return 0;
}
