#include "boot_scan.h"

#include "boot_images.h"
#include "engine_requests.h"
#include "library_state.h"
#include "module_host.h"
#include "search.h"
#include "signature_record.h"
#include "wd/engine/limits.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace wd::engine {
namespace {

using tables::Load16;
using tables::Load32;
using tables::Store16;

// The scan module's mode for a boot sector.
constexpr uint16_t kBootSectorMode = 2;
// Tables of a format above this have their scan module look at boot sectors too.
constexpr uint16_t kModuleBootFormat = 2;
constexpr uint16_t kNoRepairRoutine = 0xFFFF;
// Record flags of a boot virus that is reported but never removed.
constexpr uint32_t kNeverRemoved = 0x80000 | 0x100000;
constexpr char kHarmless[] = "gB";
constexpr char kUnknownBootVirus[] = "Unknown Boot Virus"; // 19 bytes with its NUL

// Bytes of the infected sector that a reference image keeps: the system name and the
// parameter block, and the closing signature.
constexpr size_t kKeptFirst = kSystemNameOffset;
constexpr size_t kKeptLast = 58;
constexpr size_t kClosingSignature = kBootSectorSize - 2;
// The fields that describe the volume: from the sector size to the 32-bit sector count.
constexpr size_t kVolumeFirst = 11;
constexpr size_t kVolumeLast = 35;

// Parameter-block fields.
constexpr size_t kBytesPerSector = 11;
constexpr size_t kSectorsPerCluster = 13;
constexpr size_t kReservedSectors = 14;
constexpr size_t kFatCount = 16;
constexpr size_t kRootEntries = 17;
constexpr size_t kTotalSectors16 = 19;
constexpr size_t kMediaByte = 21;
constexpr size_t kSectorsPerFat = 22;
constexpr size_t kTotalSectors32 = 32;
constexpr uint32_t kDirectoryEntrySize = 32;
constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;

// Offsets that exempt a sector from the heuristic.
constexpr size_t kMbrMarkSfr = 248;
constexpr size_t kMbrMarkEy = 168;
constexpr size_t kBootMarkZds = 5;
// The heuristic's scan ranges: the last offset at which a 4-byte and a 3-byte pattern
// is looked for (both stay inside the sector).
constexpr size_t kLastMemorySizeOffset = 507;
constexpr size_t kLastPatternOffset = 508;
// Two memory-size accesses at most this far apart form a read-modify-write pair.
constexpr uint32_t kPairDistance = 9;

uint32_t BaseStatus() {
    return Library.MbrPass ? boot::kMasterBootRecord : boot::kBootRecord;
}

uint32_t WhereFound() {
    return Library.FloppyDrive ? boot::kOnDiskette : boot::kOnHardDisk;
}

uint16_t FormatVersion() {
    return Load16(Library.Tables.InfoBlock.data() + tables::kInfoFormatOffset);
}

// The BIOS memory size at 0040:0013, as the address 0413h or 0013h.
bool MemorySizeAt(const uint8_t* p) {
    return p[0] == 0x13 && (p[1] == 0x04 || p[1] == 0x00);
}

// The disk interrupt's vector at 0000:004C.
bool DiskVectorAt(const uint8_t* p) {
    return p[0] == 0x4C && p[1] == 0x00;
}

// The reference image over the infected sector in SectorBuffer. False (nothing
// changed) when the sector's parameter block cannot be kept.
bool PutReferenceImage() {
    uint8_t* sector = Library.SectorBuffer.data();
    const uint8_t* image = ReferenceBootImage(ReferenceImageFor(sector + kSystemNameOffset));
    uint8_t cleaned[kBootSectorSize];
    std::memcpy(cleaned, image, kBootSectorSize);
    if (Library.MatchOffset > kParameterBlockEnd) {
        std::memcpy(cleaned + kKeptFirst, sector + kKeptFirst, kKeptLast - kKeptFirst + 1);
    } else {
        // The find reaches into the parameter block. Without the diskette's own block
        // the diskette could no longer be read: it is kept when it still describes a
        // volume, and only the fields that do, so that the virus's bytes around them go.
        if (!PlausibleParameterBlock(sector))
            return false;
        std::memcpy(cleaned + kVolumeFirst, sector + kVolumeFirst, kVolumeLast - kVolumeFirst + 1);
    }
    std::memcpy(cleaned + kClosingSignature, sector + kClosingSignature, 2);
    std::memcpy(sector, cleaned, kBootSectorSize);
    return true;
}

// Clean mode on a diskette: the virus's repair routine, then the reference image.
int CleanDiskette(bool hit) {
    const uint32_t base = BaseStatus();
    const uint8_t* record = Library.RecordBuffer.data();
    uint16_t routine = Load16(record + tables::rec::kRepairOffsetLow);
    if (hit && routine != kNoRepairRoutine) {
        Library.Tables.WorkBuffer.data()[kWorkObjectKindOffset] =
            Library.MbrPass ? object_kind::kMasterBootRecord : object_kind::kBootSector;
        switch (RunRepairRoutine(routine, Library.BootDrive, ModuleSubject::Drive)) {
        case kRepairLeftToLibrary:
            break;
        case kRepairRemoved:
            SetStatus(status::kClean);
            return 0;
        case kRepairImpossible:
            SetStatus(base + status::kCannotRemove);
            return 0;
        default:
            return 0;
        }
    }
    if (!PutReferenceImage()) {
        SetStatus(base + status::kCannotRemove);
        return 0;
    }
    if (EngineSectorIo(Library.BootDrive, Library.SectorBuffer.data(), 1))
        SetStatus(status::kClean);
    return 0;
}

} // namespace

void ScanBoot() {
    ScanBlock* block = Library.CurrentBlock;
    if (!block)
        return;
    Library.BootDrive = static_cast<uint8_t>(block->Handle & 0xFF);
    Library.FloppyDrive = Library.BootDrive < 2;
    Library.MbrPass = !Library.FloppyDrive;
    uint8_t first = Library.FloppyDrive ? Library.BootDrive : kFirstHardDisk;
    if (!EngineSectorIo(first, Library.SectorBuffer.data(), 0))
        return;
    // A hard-disk drive costs two checks: the first hard disk's master boot record, then
    // the drive's own boot record.
    for (;;) {
        if (!CheckBootSector())
            return;
        if (Library.FloppyDrive || !Library.MbrPass) {
            SetStatus(status::kClean);
            return;
        }
        SetStatus(status::kFailed);
        Library.MbrPass = false;
        if (!EngineSectorIo(Library.BootDrive, Library.SectorBuffer.data(), 0))
            return;
    }
}

int CheckBootSector() {
    ScanBlock* block = Library.CurrentBlock;
    TableSet& set = Library.Tables;
    uint8_t* work = set.WorkBuffer.data();
    if (!block || !work)
        return 0;
    std::memcpy(set.WorkData(), Library.SectorBuffer.data(), kBootSectorBytes);
    Store16(work + kWorkStartOffset, 0);
    Store16(work + kWorkLengthOffset, kBootSectorBytes);

    if (FormatVersion() > kModuleBootFormat) {
        const uint8_t drive = Library.MbrPass ? kFirstHardDisk : Library.BootDrive;
        // Whatever it answers, the check goes on; a module that fails its call leaves
        // the sector unchecked, which is a failure and never a clean sector.
        if (!CallScanModule(kBootSectorMode, drive, {work, set.WorkBuffer.size()},
                            {set.ScanModuleCode.data(), set.ScanModuleCode.size()},
                            ModuleSubject::Drive)) {
            SetStatus(status::kFailed);
            return 0;
        }
    }

    uint32_t base = BaseStatus();
    const uint16_t hit = FindSignature(kBootSearchMask);
    bool suspicious = false;
    if (hit != 0) {
        Library.MatchOffset = static_cast<int16_t>(Library.MatchOffset + kMatchOrigin);
        if (!ReadSignatureRecord(hit))
            return 0;
        const uint8_t* record = Library.RecordBuffer.data();
        if (block->VirusName)
            std::memcpy(block->VirusName, record + tables::rec::kName, tables::rec::kNameSize);
        block->Flags = Load32(record + tables::rec::kFlags);
        if (std::memcmp(record + tables::rec::kName, kHarmless, 2) == 0) {
            SetStatus(status::kClean);
            return 1;
        }
        if (block->Flags & kNeverRemoved) {
            SetStatus(base + boot::kOnHardDisk);
            return 0;
        }
    } else {
        suspicious = BootHeuristic() != 0;
    }

    if (Library.CleanMode == 0 || (hit == 0 && !suspicious)) {
        if (hit == 0 && !suspicious) {
            SetStatus(status::kClean);
            return 1;
        }
        if (hit == 0) {
            base += boot::kHeuristicOnly;
            if (block->VirusName)
                std::memcpy(block->VirusName, kUnknownBootVirus, sizeof kUnknownBootVirus);
        }
        SetStatus(base + WhereFound());
        return 0;
    }
    if (!Library.FloppyDrive) {
        SetStatus(base + status::kCannotRemove);
        return 0;
    }
    return CleanDiskette(hit != 0);
}

int BootHeuristic() {
    const uint8_t* s = Library.SectorBuffer.data();
    uint32_t lowest = static_cast<uint32_t>(kNoSuspiciousCode);
    Library.MatchOffset = kNoSuspiciousCode;
    auto marked = [s](size_t at, const char* mark) {
        return std::memcmp(s + at, mark, std::strlen(mark)) == 0;
    };
    if (Library.MbrPass ? marked(kMbrMarkSfr, "SFR") || marked(kMbrMarkEy, "EY")
                        : marked(kBootMarkZds, "ZDS"))
        return 0;
    // IBM 2.x decrements the memory size in its own boot record. Its system name is
    // written "IBM  2.1", with two blanks, and is also met with one.
    const uint8_t* name = s + kSystemNameOffset;
    const bool ibm2 =
        !Library.MbrPass &&
        ((marked(kSystemNameOffset, "IBM 2") && (std::isdigit(name[5]) != 0 || name[5] == '.')) ||
         marked(kSystemNameOffset, "IBM  2"));
    bool hit = false;
    auto note = [&](size_t at) {
        hit = true;
        lowest = std::min<uint32_t>(lowest, static_cast<uint32_t>(at));
    };

    // Memory size lowered in place.
    for (size_t i = 0; i <= kLastMemorySizeOffset; ++i) {
        if (s[i] == 0x83 && s[i + 1] == 0x2E && MemorySizeAt(s + i + 2))
            note(i);
        if (!ibm2 && s[i] == 0xFF && s[i + 1] == 0x0E && MemorySizeAt(s + i + 2))
            note(i);
    }

    // Memory size read, then written back shortly after.
    uint32_t loadAt = 0xFFFF, storeAt = 0, movFrom = 0xFFFF, movTo = 0;
    for (size_t i = 0; i <= kLastPatternOffset; ++i) {
        const auto at = static_cast<uint32_t>(i);
        if (s[i] == 0xA1 && MemorySizeAt(s + i + 1))
            loadAt = at;
        if (s[i] == 0xA3 && MemorySizeAt(s + i + 1))
            storeAt = at;
        if (s[i] == 0x8B && MemorySizeAt(s + i + 2))
            movFrom = at;
        if (s[i] == 0x89 && MemorySizeAt(s + i + 2))
            movTo = at;
    }
    if ((loadAt < storeAt && storeAt - loadAt <= kPairDistance) ||
        (movFrom < movTo && movTo - movFrom <= kPairDistance)) {
        hit = true;
        lowest = std::min({lowest, loadAt, movFrom});
    }

    // The disk interrupt's vector read, written or set to a constant.
    for (size_t i = 0; i <= kLastPatternOffset; ++i) {
        if ((s[i] == 0xA1 || s[i] == 0xA3) && DiskVectorAt(s + i + 1))
            note(i);
        if ((s[i] == 0x8B || s[i] == 0x89) && DiskVectorAt(s + i + 2))
            note(i);
        if (s[i] == 0xC7 && s[i + 1] == 0x06 && DiskVectorAt(s + i + 2))
            note(i);
    }

    Library.MatchOffset = static_cast<int16_t>(lowest);
    return hit ? 1 : 0;
}

bool PlausibleParameterBlock(const uint8_t* sector) {
    const uint16_t bytesPerSector = Load16(sector + kBytesPerSector);
    const uint32_t perCluster = sector[kSectorsPerCluster];
    const uint32_t reserved = Load16(sector + kReservedSectors);
    const uint32_t fats = sector[kFatCount];
    const uint32_t rootEntries = Load16(sector + kRootEntries);
    const uint32_t perFat = Load16(sector + kSectorsPerFat);
    // F0h, or F8h and up: the media bytes a FAT volume is made with.
    const uint8_t media = sector[kMediaByte];
    uint32_t total = Load16(sector + kTotalSectors16);
    if (total == 0)
        total = Load32(sector + kTotalSectors32);
    if (bytesPerSector != kBootSectorSize || perCluster == 0 ||
        (perCluster & (perCluster - 1)) != 0 || reserved == 0 || (fats != 1 && fats != 2) ||
        rootEntries == 0 || perFat == 0 || (media != 0xF0 && media < 0xF8))
        return false;
    const uint32_t rootSectors =
        (rootEntries * kDirectoryEntrySize + kBootSectorSize - 1) / kBootSectorSize;
    const uint32_t dataStart = reserved + fats * perFat + rootSectors;
    if (total <= dataStart)
        return false;
    const uint32_t clusters = (total - dataStart) / perCluster;
    if (clusters == 0 || clusters > kMaxFat16Clusters)
        return false;
    // Every cluster and the two reserved entries must have a place in the FAT.
    const uint64_t entryBits = clusters <= kMaxFat12Clusters ? 12 : 16;
    return (uint64_t{clusters} + 2) * entryBits <= uint64_t{perFat} * kBootSectorSize * 8;
}

} // namespace wd::engine
