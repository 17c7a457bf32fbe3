// The first sectors of a diskette, with the shipped tables: their boot signatures and the
// routine that puts a stored boot sector back, so that the boot scan's hit path and the
// repair run (functions 4 and 5), and the same sector as a hard disk's. A scan writes
// nothing and a hard disk is never written. A cleaning that fails writes nothing; one that
// answers 0 wrote either the diskette's first sector from a sector of the disk that ends
// in the boot signature, or the reference image with the sector's own closing bytes.
//
// Input: the disk's first sectors, 512 bytes each (18 to a track, 2 heads); the first is
// the boot sector.
#include "boot_scan.h"
#include "fake_engine.h"
#include "fuzz_check.h"
#include "shipped_tables.h"

#include <cstdlib>
#include <string>

using namespace wd::engine;
using namespace wd::engine::test;

namespace {

constexpr size_t kSector = 512;

uint32_t Run(uint32_t function, int32_t drive) {
    ScanCall call(function);
    call.block.Handle = drive;
    call.Run();
    return call.block.Status;
}

bool EndsInBootSignature(const std::string& sector) {
    return sector.compare(kSector - 2, 2, "\x55\xAA", 2) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool loaded = (fuzz::LoadShippedTables(), true);
    (void)loaded;
    if (size < kSector)
        return 0;
    std::string disk(reinterpret_cast<const char*>(data), size);
    disk.resize((size + kSector - 1) / kSector * kSector, '\0');
    const std::string sector = disk.substr(0, kSector);
    FakeEngine& engine = FakeEngine::Get();
    engine.AddDisk(0, disk);
    engine.SetSector(0, sector);
    engine.AddDisk(0x80, disk);
    engine.SetSector(0x80, sector);
    engine.SetSector(2, sector);
    const auto untouched = [&] {
        return engine.Sector(0) == sector && engine.Disk(0) == disk &&
               engine.Sector(0x80) == sector && engine.Sector(2) == sector &&
               engine.Disk(0x80) == disk;
    };

    Run(SF_SCAN_BOOT, 0);
    Run(SF_SCAN_BOOT, 2);
    CHECK(untouched());
    Run(SF_CLEAN_BOOT, 2);
    CHECK(untouched());

    const uint32_t cleaned = Run(SF_CLEAN_BOOT, 0);
    if (cleaned != status::kClean) {
        CHECK(untouched());
        return 0;
    }
    CHECK(engine.Sector(0x80) == sector && engine.Sector(2) == sector && engine.Disk(0x80) == disk);
    const std::string written = engine.Disk(0).substr(0, kSector);
    if (engine.Disk(0) != disk) {
        // The routine's way: a stored sector put in the first place, nothing else.
        CHECK(engine.Sector(0) == sector && EndsInBootSignature(written) &&
              engine.Disk(0).compare(kSector, std::string::npos, disk, kSector) == 0);
        bool stored = false;
        for (size_t at = 0; at < disk.size() && !stored; at += kSector)
            stored = disk.compare(at, kSector, written) == 0;
        CHECK(stored);
    } else if (engine.Sector(0) != sector) {
        CHECK(engine.Sector(0).compare(kSector - 2, 2, sector, kSector - 2, 2) == 0);
    }
    return 0;
}
