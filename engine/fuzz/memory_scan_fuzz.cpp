// A memory image of any content through the stand-in engine's memory requests (140 and
// 141 answered from the image file, as the stand-in answers them) and the engine's walk
// of the memory control blocks (function 9), with the shipped tables. The walk ends; it
// answers clean, a failure, or a virus in a segment of the image's first megabyte, with
// the virus's name in its 20 bytes; nothing is left open.
//
// Input: the image file's bytes (memory from linear address 0, then the trailer that
// locates DOS's list of lists).
#include "dispatch.h"
#include "fake_engine.h"
#include "fuzz_check.h"
#include "memory_requests.h"
#include "shipped_tables.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace wd::engine;
using namespace wd::engine::test;

namespace {

// Memory requests go to the stand-in's own routines, the rest to the engine in the process.
intptr_t Handle(EngineRequest* request) {
    if (request->Code != REQ_READ_MEMORY && request->Code != REQ_REAL_INTERRUPT)
        return FakeEngine::Handle(request);
    namespace qrm = wd::outside::qrm;
    request->Error = request->Code == REQ_READ_MEMORY ? qrm::ReadMemoryRequest(*request)
                                                      : qrm::RealInterruptRequest(*request);
    return request->Error == 0 ? 1 : 0;
}

// The image file the stand-in's setting names, one per process.
const std::string& ImagePath() {
    static const std::string path = [] {
        std::string p = "/tmp/wd_memory_scan_fuzz." + std::to_string(getpid()) + ".img";
        setenv("WD_MEMORY_IMAGE", p.c_str(), 1);
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool loaded = (fuzz::LoadShippedTables(), true);
    (void)loaded;
    FakeEngine& engine = FakeEngine::Get();
    const size_t handles = engine.LiveHandles();
    {
        std::ofstream out(ImagePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    wd::outside::qrm::ResetMemoryImage();

    ScanCall call(SF_SCAN_MEMORY);
    call.block.Table1Path = call.table1.data();
    call.block.Table2Path = call.table2.data();
    call.block.Table3Path = call.table3.data();
    call.request.Handler = &Handle;
    DispatchScanFunction(&call.request, &call.block);
    // Removed at once: libFuzzer may end the process without running exit handlers.
    std::remove(ImagePath().c_str());
    const uint32_t found = call.block.Status;
    CHECK(found == status::kClean || found == status::kFailed || found == found::kVirus);
    if (found == found::kVirus)
        CHECK(call.virusName[0] != 0 && call.virusName[20] == 0 && call.block.Handle >= 0 &&
              call.block.Handle <= 0xFFFF);
    CHECK(engine.LiveHandles() == handles);
    return 0;
}
