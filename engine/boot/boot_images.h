#pragma once
// The reference boot sectors the engine writes over an infected diskette boot sector.
// Images 0 to 4 are boot records of the systems they are named for; image 5 is our
// own sector, which tells the user that the disk no longer starts.
#include <cstddef>
#include <cstdint>

namespace wd::engine {

constexpr int kReferenceImageCount = 6;
constexpr std::size_t kBootSectorSize = 512;
// Where a boot sector carries its 8-character system name.
constexpr std::size_t kSystemNameOffset = 3;
constexpr std::size_t kSystemNameSize = 8;
// The image for a sector whose system name is none of the known ones.
constexpr int kOwnBootImage = 5;

// Image n (0 to 5), 512 bytes; null for any other n.
const uint8_t* ReferenceBootImage(int n);

// The image chosen by the 8 bytes of a sector's system name: 1 "IBM  6.0",
// 0 "IBM  3.3", 2 "MSDOS3.3", 3 "MSDOS5.0", 4 "MSWIN4.0", else (also for null) 5.
int ReferenceImageFor(const uint8_t systemName[kSystemNameSize]);

} // namespace wd::engine
