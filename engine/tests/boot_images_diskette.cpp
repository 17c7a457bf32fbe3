/*
 * Builds the FAT12 volumes the boot tests start from: mkfs.fat formats an image in a temporary
 * directory, mcopy copies the files on, and the image is read back into a whole-disk byte vector
 * sized to the chosen geometry. Volume's helpers then read that volume's own parameter block to
 * find the root directory, the data area and a file's root entry, and MergeBootSector combines a
 * reference image with that parameter block.
 */
#include "boot_images_diskette.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "test_env.h"

namespace wd::engine::test {

namespace {

constexpr uint32_t kHiddenSectors = 63;

// Runs a tool from an argument vector, its output to /dev/null.
void Run(const std::vector<std::string>& args) {
    // A tool path that is empty or holds "NOTFOUND" is reported before anything runs.
    if (args[0].empty() || args[0].find("NOTFOUND") != std::string::npos)
        throw std::runtime_error("tool not found (scripts/install-deps.sh --tests installs "
                                 "dosfstools and mtools)");
    const int exit = wd::test::RunProgram(
        args, {.outFile = "/dev/null", .errFile = {}, .env = {{"MTOOLS_SKIP_CHECK", "1"}}});
    // A negative exit code means the program never started, which is a different message from a
    // nonzero exit.
    if (exit < 0)
        throw std::runtime_error("cannot start " + args[0]);
    if (exit != 0)
        throw std::runtime_error(args[0] + " failed");
}

} // namespace

Volume MakeVolume(Medium medium, const std::vector<DisketteFile>& files) {
    wd::test::TempDir dir;
    std::string image = (dir / "volume.img").string();
    Volume volume;
    switch (medium) {
    case Medium::Diskette720:
        volume.geometry = {80, 2, 9};
        Run({WD_MKFS_FAT, "-C", "-i", "1234ABCD", image, "720"});
        break;
    case Medium::Diskette1440:
        volume.geometry = {80, 2, 18};
        Run({WD_MKFS_FAT, "-C", "-i", "1234ABCD", image, "1440"});
        break;
    case Medium::Partition:
        volume.geometry = {12, 4, 63};
        volume.start = kHiddenSectors;
        Run({WD_MKFS_FAT, "-C", "-i", "1234ABCD", "-h", std::to_string(kHiddenSectors), "-g",
             "4/63", image, "1440"});
        break;
    }
    if (!files.empty()) {
        std::vector<std::string> args = {WD_MCOPY, "-i", image};
        for (const DisketteFile& file : files) {
            std::filesystem::path host = dir / file.name;
            wd::test::WriteFile(host, std::string(file.bytes.begin(), file.bytes.end()));
            args.push_back(host.string());
        }
        // "::" is the mtools name for the root directory of the image given with -i.
        args.push_back("::");
        Run(args);
    }
    std::string bytes = wd::test::ReadFile(image);
    const Geometry& g = volume.geometry;
    // Zeros for the hidden sectors come first, so sector numbers on the disk count from the disk's
    // start; the resize then pads or cuts to cylinders × heads × sectors, such as 12 × 4 × 63 =
    // 3024 sectors for the partition.
    volume.disk.assign(volume.start * 512, 0);
    volume.disk.insert(volume.disk.end(), bytes.begin(), bytes.end());
    volume.disk.resize(std::size_t{g.cylinders} * g.heads * g.sectors * 512, 0);
    return volume;
}

uint32_t Volume::RootStart() const {
    // Reserved sectors plus FAT count times sectors per FAT; for example 1 + 2 × 9 = 19, counted
    // from the volume's start.
    return WordAt(0x0E) + At(0x10) * WordAt(0x16);
}

uint32_t Volume::DataStart() const {
    // Root entries are 32 bytes, rounded up to whole sectors: 224 entries give 14, so data begins
    // at 19 + 14 = 33.
    return RootStart() + (WordAt(0x11) * 32 + 511) / 512;
}

bool Volume::FindRootEntry(const std::string& name, DirectoryEntry* entry) const {
    // The 8.3 name as the directory holds it: "IO      SYS".
    std::size_t dot = std::min(name.find('.'), name.size());
    std::string stored = name.substr(0, dot);
    stored.resize(8, ' ');
    stored += dot < name.size() ? name.substr(dot + 1) : "";
    stored.resize(11, ' ');
    for (uint32_t i = 0; i < WordAt(0x11); ++i) {
        std::size_t at = RootStart() * 512 + i * 32;
        // A first byte of 0 marks the end of the used directory entries.
        if (At(at) == 0)
            break;
        if (std::memcmp(&disk[start * 512 + at], stored.data(), 11) == 0) {
            entry->firstCluster = WordAt(at + 0x1A);
            entry->size = WordAt(at + 0x1C) | uint32_t{WordAt(at + 0x1E)} << 16;
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> MergeBootSector(const uint8_t* image, const Volume& volume,
                                     bool zeroParameterBlock) {
    std::vector<uint8_t> sector(image, image + 512);
    // Offsets 3 through 58 inclusive, 56 bytes.
    for (std::size_t i = 3; i <= 58; ++i)
        sector[i] = zeroParameterBlock ? 0 : volume.At(i);
    sector[510] = volume.At(510);
    sector[511] = volume.At(511);
    return sector;
}

} // namespace wd::engine::test
