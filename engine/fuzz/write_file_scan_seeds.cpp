// Writes the seeds of the file scan's fuzz target: every inert test virus in its clean
// program, as a file and as an archive member, the clean programs, the anti-virus test
// file and the hostile applet and control samples, in the target's input form.
//   file_scan_fuzz_seeds OUTDIR CLEAN-PROGRAM-FOLDER SAMPLE-FOLDER
#include "file_scan_input.h"
#include "test_viruses.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace fs = std::filesystem;
using namespace wd::engine;
using namespace wd::tables::testviruses;

namespace {

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: file_scan_fuzz_seeds OUTDIR CLEAN-PROGRAM-FOLDER SAMPLE-FOLDER\n";
        return 2;
    }
    const fs::path dir = argv[1];
    const fs::path clean = argv[2];
    fs::create_directories(dir);
    int n = 0;
    auto write = [&](uint8_t form, const std::string& name, const std::string& content) {
        std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary)
            << fuzz::WriteFileScanInput({form, name, content});
    };
    for (const TestVirus& v : All()) {
        const std::string host = Read(clean / v.host);
        if (host.empty()) {
            std::cerr << "file_scan_fuzz_seeds: cannot read " << (clean / v.host) << '\n';
            return 1;
        }
        const std::string infected = v.infect(host);
        write(0, v.fileName, infected);
        write(fuzz::kArchiveMember, v.fileName, infected);
        write(fuzz::kLongFolder, v.fileName, infected + std::string(100, 'Z'));
        write(0, v.host, host);
    }
    write(0, "EICAR.COM", EicarTestFile());
    for (const auto& entry : fs::directory_iterator(argv[3]))
        if (entry.is_regular_file())
            write(0, entry.path().filename().string(), Read(entry.path()));
    return 0;
}
