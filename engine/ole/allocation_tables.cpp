// The allocation tables of a compound document in engine memory: the list of FAT
// sectors (the header's 109, then the extra FAT-list chain, 127 to a sector) and the
// whole mini FAT. The open loads them and gives them back before it returns; every
// removal loads them again for its own pass.
#include "compound_file.h"
#include "engine_requests.h"

#include <algorithm>

namespace wd::engine {
namespace {


int Fail(DocumentContext& ctx, OleFault fault) {
    ctx.Fault = fault;
    FreeAllocationTables(ctx);
    return -1;
}

int64_t SectorPosition(int64_t sector) {
    return (sector + 1) * kOleSectorSize;
}

bool InFile(const DocumentContext& ctx, int64_t sector) {
    return sector >= 0 && sector < static_cast<int64_t>(ctx.SectorLimit);
}

int LoadFatSectorList(DocumentContext& ctx) {
    const uint32_t count = ctx.FatSectorCount;
    auto* list = static_cast<uint32_t*>(EngineAlloc(count * 4));
    if (!list)
        return Fail(ctx, OleFault::Structure);
    ctx.FatSectorList = list;
    const uint32_t inHeader = std::min(count, kOleHeaderFatEntries);
    if (!ReadAtFile(ctx, kOleHeaderRead, list, inHeader * 4))
        return Fail(ctx, ctx.Fault);
    // Each extra FAT-list sector holds 127 entries and, in its last word, the next such
    // sector, which the next read then overwrites with its first entry.
    int32_t sector = ctx.DifatStart;
    for (uint32_t i = kOleHeaderFatEntries; i < count; i += kOleDifatEntriesPerSector) {
        if (!InFile(ctx, sector))
            return Fail(ctx, OleFault::Structure);
        const uint32_t words = std::min(kOleFatEntriesPerSector, count - i);
        if (!ReadAtFile(ctx, SectorPosition(sector), list + i, words * 4))
            return Fail(ctx, ctx.Fault);
        if (i + kOleDifatEntriesPerSector < count)
            sector = static_cast<int32_t>(list[i + kOleDifatEntriesPerSector]);
    }
    return 0;
}

int LoadMiniFat(DocumentContext& ctx) {
    ctx.MiniFat = nullptr;
    ctx.MiniFatBytes = 0;
    if (ctx.MiniFatStart == kNoMiniFat)
        return 0;
    if (!InFile(ctx, ctx.MiniFatStart))
        return Fail(ctx, OleFault::Structure);
    // Its length first: one sector, and one more for every step along its chain.
    uint32_t sectors = 1;
    ctx.CurSector = static_cast<uint32_t>(ctx.MiniFatStart);
    ctx.CachedFatIndex = kNoFatSector;
    while (NextSector(ctx) == 0)
        if (++sectors > ctx.SectorLimit)
            return Fail(ctx, OleFault::Structure);
    if (ctx.Fault != OleFault::ChainEnd)
        return Fail(ctx, ctx.Fault);
    auto* miniFat = static_cast<uint32_t*>(EngineAlloc(sectors * kOleSectorSize));
    if (!miniFat)
        return Fail(ctx, OleFault::Structure);
    ctx.MiniFat = miniFat;
    ctx.MiniFatBytes = sectors * kOleSectorSize;
    auto* place = reinterpret_cast<uint8_t*>(miniFat);
    ctx.CurSector = static_cast<uint32_t>(ctx.MiniFatStart);
    for (uint32_t k = 0; k < sectors; ++k) {
        if (k != 0 && NextSector(ctx) != 0)
            return Fail(ctx, ctx.Fault);
        if (!ReadAtFile(ctx, SectorPosition(ctx.CurSector), place + k * kOleSectorSize,
                        kOleSectorSize))
            return Fail(ctx, ctx.Fault);
    }
    return 0;
}

} // namespace

int ReloadAllocationTables(DocumentContext& ctx) {
    FreeAllocationTables(ctx);
    ctx.Fault = OleFault::None;
    ctx.StreamCursor = {};
    ctx.MiniStreamCursor = {};
    ctx.CachedFatIndex = kNoFatSector;
    if (ctx.FatSectorCount == 0)
        return Fail(ctx, OleFault::Structure);
    if (LoadFatSectorList(ctx) != 0 || LoadMiniFat(ctx) != 0)
        return -1;
    return 0;
}

void FreeAllocationTables(DocumentContext& ctx) {
    if (ctx.MiniFat)
        EngineFree(ctx.MiniFat);
    if (ctx.FatSectorList)
        EngineFree(ctx.FatSectorList);
    ctx.MiniFat = nullptr;
    ctx.FatSectorList = nullptr;
    ctx.MiniFatBytes = 0;
    ctx.StreamCursor = {};
    ctx.MiniStreamCursor = {};
}

} // namespace wd::engine
