// Any sector as a diskette's and a hard disk's boot sectors: scanned, cleaned and
// checked as an image in memory, with tables that hold no signature, so that the
// heuristic and the cleaning decide. Every call must end with a status a boot scan can
// give, a hard disk is never written, and a diskette is written only when it was cleaned.
#include "boot_scan.h"
#include "dispatch.h"
#include "fake_engine.h"
#include "fuzz_check.h"
#include "library_state.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace wd::engine;
using namespace wd::engine::test;

namespace {

constexpr size_t kSector = 512;

// Loaded tables without signatures: a work buffer and an empty tree.
struct Stage {
    ScanCall call{SF_SCAN_BOOT};

    Stage() {
        FakeEngine::Get().KeepLog(false);
        call.request.Handler = &FakeEngine::Handle;
        Library.CurrentRequest = &call.request;
        Library.CurrentBlock = &call.block;
        CHECK(Library.Tables.WorkBuffer.Allocate(kWorkBufferSize));
        Library.CurrentRequest = nullptr;
        Library.CurrentBlock = nullptr;
        Library.Tables.RootNode = -1;
        Library.InitCount = 1;
        Library.TablesLoaded = true;
    }
};

uint32_t Run(uint32_t function, int32_t drive, const std::string* image = nullptr) {
    ScanCall call(function);
    call.block.Handle = drive;
    if (image) {
        call.block.ParamA = reinterpret_cast<uintptr_t>(image->data());
        call.block.ParamB = kSector;
    }
    call.Run();
    return call.block.Status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Stage stage;
    if (size < kSector)
        return 0;
    const std::string sector(reinterpret_cast<const char*>(data), kSector);
    FakeEngine& engine = FakeEngine::Get();
    engine.SetSector(0, sector);
    engine.SetSector(0x80, sector);
    engine.SetSector(2, sector);

    const uint32_t diskette = Run(SF_CLEAN_BOOT, 0);
    CHECK(diskette == status::kClean || diskette == boot::kBootRecord + status::kCannotRemove);
    if (engine.Sector(0) != sector) {
        // Written: with the reference image's start and the sector's own closing bytes.
        const std::string written = engine.Sector(0);
        CHECK(diskette == status::kClean && written.compare(510, 2, sector, 510, 2) == 0);
    }
    const uint32_t hardDisk = Run(SF_CLEAN_BOOT, 2);
    CHECK(hardDisk == status::kClean ||
          hardDisk == boot::kMasterBootRecord + status::kCannotRemove ||
          hardDisk == boot::kBootRecord + status::kCannotRemove);
    CHECK(engine.Sector(0x80) == sector && engine.Sector(2) == sector);
    const uint32_t image = Run(SF_CHECK_SECTOR, 0, &sector);
    CHECK(image == status::kClean ||
          image == boot::kHeuristicOnly + boot::kBootRecord + boot::kOnHardDisk);
    return 0;
}
