// Writes the seeds of the boot path's fuzz target: the reference boot sectors clean, with
// each test boot virus of the shipped tables in their code, and a virus that keeps the
// diskette's own sector elsewhere on the first cylinder, as the disk's first 36 sectors.
//   boot_hits_fuzz_seeds OUTDIR REFERENCE-SECTOR...
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr size_t kSector = 512;
constexpr size_t kSectors = 36;
constexpr size_t kCodeOffset = 0x40;
constexpr size_t kStoredPlace = 0x1F0;

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string With(std::string s, size_t at, const std::string& bytes) {
    s.replace(at, bytes.size(), bytes);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: boot_hits_fuzz_seeds OUTDIR REFERENCE-SECTOR...\n";
        return 2;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    int n = 0;
    auto write = [&](const std::string& first, size_t storedAt, const std::string& stored) {
        std::string disk(kSectors * kSector, '\xF6');
        disk.replace(0, kSector, first);
        if (!stored.empty())
            disk.replace(storedAt * kSector, kSector, stored);
        std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary) << disk;
    };
    for (int i = 2; i < argc; ++i) {
        const std::string sector = Read(argv[i]);
        if (sector.size() != kSector) {
            std::cerr << "boot_hits_fuzz_seeds: not a sector: " << argv[i] << '\n';
            return 1;
        }
        write(sector, 0, "");
        write(With(sector, kCodeOffset, "Bt-WDTEST-BOOT-INERT-SIG"), 0, "");
        write(With(sector, kCodeOffset, "Mb-WDTEST-MBR-INERT-SIG!"), 0, "");
        // Kept on head 1, sector 14 of cylinder 0: the disk's sector 18 + 13.
        std::string storing = With(sector, kCodeOffset, "Bs-WDTEST-BOOT-STORED-S!");
        storing = With(storing, kStoredPlace, std::string("\x0E\x00\x01", 3));
        write(storing, 18 + 13, sector);
        write(storing, 18 + 13, With(sector, kSector - 2, std::string("\0\0", 2)));
    }
    return 0;
}
