#pragma once
// FAT12 volumes for the boot tests, made as a user would make them: mkfs.fat formats,
// mcopy copies the files on in the order given (so the first file gets the first root
// entry and cluster 2).
#include <cstdint>
#include <string>
#include <vector>

#include "boot_images_bios.h"

namespace wd::engine::test {

enum class Medium {
    Diskette720,
    Diskette1440,
    Partition, // a FAT12 volume behind 63 hidden sectors on a 4-head, 63-sector disk
};

struct DisketteFile {
    std::string name; // 8.3, upper case: IO.SYS
    std::vector<uint8_t> bytes;
};

// Where a file starts (its first cluster) and how big it is, from the root directory.
struct DirectoryEntry {
    uint16_t firstCluster = 0;
    uint32_t size = 0;
};

struct Volume {
    std::vector<uint8_t> disk; // the whole disk
    uint32_t start = 0;        // the volume's first sector on it
    Geometry geometry;

    uint8_t At(std::size_t offset) const { return disk.at(start * 512 + offset); }
    uint16_t WordAt(std::size_t offset) const { return At(offset) | At(offset + 1) << 8; }
    // From the volume's own parameter block.
    uint32_t RootStart() const;
    uint32_t DataStart() const;
    bool FindRootEntry(const std::string& name, DirectoryEntry* entry) const;
};

// The formatted volume with the files on it. Throws when a tool is missing or fails.
Volume MakeVolume(Medium medium, const std::vector<DisketteFile>& files);

// The sector the engine writes when it cleans a diskette: the reference image, with
// offsets 3-58 (system name and parameter block) and 510-511 kept from the volume's
// own first sector, or 3-58 zeroed when the virus overlapped them.
std::vector<uint8_t> MergeBootSector(const uint8_t* image, const Volume& volume,
                                     bool zeroParameterBlock = false);

} // namespace wd::engine::test
