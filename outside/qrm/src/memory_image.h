#pragma once
// The memory image: what the stand-in answers memory requests from. A raw copy of a
// DOS machine's memory from linear address 0, a whole number of 16-byte paragraphs,
// at least up to the end of the BIOS data area (0x500) and at most 1 MiB, optionally
// followed by a 16-byte trailer that says where DOS keeps its list of lists:
//
//   offset 0  8 bytes  "WDMEMLOL"
//          8  u16      segment of the list of lists (ES of INT 21h function 52h)
//         10  u16      offset of the list of lists (BX)
//         12  u32      0
//
// The word at ES:BX-2 is the segment of the first memory control block, as DOS keeps
// it; it must lie inside the image. Without the trailer, INT 21h function 52h cannot
// be answered.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wd::outside::qrm {

inline constexpr size_t kMemoryImageMin = 0x500;
inline constexpr size_t kMemoryImageMax = 0x100000;
inline constexpr size_t kMemoryTrailerSize = 16;
inline constexpr char kMemoryTrailerMagic[8] = {'W', 'D', 'M', 'E', 'M', 'L', 'O', 'L'};

struct MemoryImage {
    std::vector<uint8_t> memory;
    bool hasListOfLists = false;
    uint16_t listSegment = 0;
    uint16_t listOffset = 0;
};

// Checks and splits a memory image file's bytes; false with a readable reason when
// they are not one.
bool ParseMemoryImage(const uint8_t* data, size_t size, MemoryImage* image, std::string* error);

} // namespace wd::outside::qrm
