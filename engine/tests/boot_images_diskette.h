#pragma once
// FAT12 diskette images for the boot tests, made as a user would make them: mkfs.fat
// formats, mcopy copies the files on in the order given (so the first file gets the
// first root entry and cluster 2).
#include <cstdint>
#include <string>
#include <vector>

#include "boot_images_bios.h"

namespace wd::engine::test {

enum class DisketteSize { Kb720, Kb1440 };

struct DisketteFile {
    std::string name; // 8.3, upper case: IO.SYS
    std::vector<uint8_t> bytes;
};

Geometry GeometryOf(DisketteSize size);

// The formatted diskette with the files on it. Throws when a tool is missing or fails.
std::vector<uint8_t> MakeDiskette(DisketteSize size, const std::vector<DisketteFile>& files);

// The sector the engine writes when it cleans a diskette: the reference image, with
// offsets 3-58 (system name and parameter block) and 510-511 kept from the diskette's
// own first sector, or 3-58 zeroed when the virus overlapped them.
std::vector<uint8_t> MergeBootSector(const uint8_t* image, const std::vector<uint8_t>& diskette,
                                     bool zeroParameterBlock = false);

// Where a file starts (its first cluster) and how big it is, from the root directory.
struct DirectoryEntry {
    uint16_t firstCluster = 0;
    uint32_t size = 0;
};
bool FindRootEntry(const std::vector<uint8_t>& diskette, const std::string& name,
                   DirectoryEntry* entry);

// First sector of the data area, from the diskette's own parameter block.
uint32_t DataStart(const std::vector<uint8_t>& diskette);

} // namespace wd::engine::test
