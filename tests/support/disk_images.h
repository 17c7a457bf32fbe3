#pragma once
// Disk images that tests format with the system's own tools.
#include <filesystem>

namespace wd::test {

// A diskette image of 1.44 MB with a FAT file system and the label WDTEST, made by
// mkfs.fat (its output goes to the image's name with ".log" added); empty when the tool
// is missing or fails.
std::filesystem::path MakeFatDiskette(const std::filesystem::path& image);

} // namespace wd::test
