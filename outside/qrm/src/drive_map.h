#pragma once
// The drive map: which disk image stands for which drive number of the sector and BIOS
// disk requests. A text file, one drive a line; blank lines and lines starting with
// '#' or ';' are comments:
//
//   DRIVE ACCESS [geometry=C/H/S] [start=SECTOR] PATH
//
//   0      rw  a.img                          first diskette, writable
//   0x80   ro  geometry=615/4/17 disk.img     first hard disk (master boot record)
//   2      ro  start=17 disk.img              drive 2: boot record of a partition
//
// DRIVE is decimal or 0x-hex, 0 to 255: 0 and 1 the diskettes, 0x80 and up the hard
// disks of the BIOS, 2 to 0x7F the drives whose boot record a sector request reads.
// ACCESS is "ro" or "rw". PATH is the rest of the line: an image file, relative to the
// map's folder or absolute, or a block device named by its own path (never through a
// symbolic link). start= is the image sector that the drive's sector 0 stands for.
// A diskette's geometry comes from its image size when it is not given; a hard disk's
// defaults to 16 heads of 63 sectors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wd::outside::qrm {

inline constexpr size_t kDriveMapMaxSize = 64 * 1024;
inline constexpr uint32_t kSectorSize = 512;

struct Geometry {
    uint32_t cylinders = 0; // 0: not given
    uint32_t heads = 0;
    uint32_t sectors = 0;
};

struct DriveEntry {
    uint32_t drive = 0;
    bool writable = false;
    Geometry geometry;
    uint64_t start = 0;
    std::string path; // as written in the map
};

struct DriveMap {
    std::vector<DriveEntry> drives;
    const DriveEntry* Find(uint32_t drive) const;
};

// Parses a drive map's text; false with the line number and reason when it is not one.
bool ParseDriveMap(const std::string& text, DriveMap* map, std::string* error);

// The standard geometry of a diskette image of this many bytes; false for other sizes.
bool DisketteGeometry(uint64_t imageSize, Geometry* geometry);

} // namespace wd::outside::qrm
