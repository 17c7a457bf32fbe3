#pragma once
// The boot-sector scan: the first sector of a diskette, or the master boot record of the
// first hard disk and a hard-disk drive's own boot record, read through the engine
// (request 142) and checked by the scan module, the signature tree and a search for code
// that lowers the BIOS memory size or takes over the disk interrupt. In clean mode an
// infected diskette sector is repaired, by the virus's repair routine or with a reference
// boot sector that keeps the diskette's own parameter block; hard disks are only reported.
#include <cstdint>

namespace wd::engine {

// Status parts of a boot scan.
namespace boot {
inline constexpr uint32_t kBootRecord = 0x100000;       // base: a diskette or drive boot record
inline constexpr uint32_t kMasterBootRecord = 0x200000; // base: the master boot record
inline constexpr uint32_t kOnDiskette = 0x1000;
inline constexpr uint32_t kOnHardDisk = 0x10000; // also: a virus that is never removed
inline constexpr uint32_t kHeuristicOnly = 0x80000000;
} // namespace boot

// The drive code of the first hard disk's master boot record.
inline constexpr uint8_t kFirstHardDisk = 0x80;
// Signatures carrying this flag are left out of the boot-sector search.
inline constexpr uint32_t kBootSearchMask = 0x4000;
// What the heuristic leaves in MatchOffset when nothing is suspicious.
inline constexpr int16_t kNoSuspiciousCode = 0x0FFF;
// A find whose code starts at or below this offset overlaps the parameter block.
inline constexpr int kParameterBlockEnd = 56;

// Functions 4 and 5: the drive is the low byte of the current block's Handle; clean mode
// is the library's CleanMode.
void ScanBoot();

// Checks Library.SectorBuffer. 1: clean, go on; 0: stop, the status is set (or left as
// it stood after a failure).
int CheckBootSector();

// 1 when the sector holds code that lowers the BIOS memory size or takes over the disk
// interrupt vector; MatchOffset := the lowest such offset (kNoSuspiciousCode if none).
int BootHeuristic();

// Whether a boot sector's parameter block describes a volume that can be read: 512-byte
// sectors, a power-of-two cluster size, one or two FATs, a FAT media byte, and areas
// that fit in the volume.
bool PlausibleParameterBlock(const uint8_t* sector);

} // namespace wd::engine
