/*
 * Dispatches a code module's service calls by AH and checks each one against the call it came from
 * before anything reaches the engine. A handler checks ownership (the call's file handle or
 * drive), write permission where needed, and that every guest address with its length lies in the
 * module's memory; any failed check gives kFailed. Only then is the engine request sent, and guest
 * memory the engine filled is marked with ModuleMemoryWritten.
 */
#include "engine_service.h"

#include "engine_requests.h"
#include "library_state.h"
#include "ole/vba_module.h"
#include "wd/tables/table_format.h"

namespace wd::engine {
namespace {

// A failure carries value 0, so callers tell it apart by the flag, not by the value.
constexpr ServiceResult kFailed{0, true};

ServiceResult Answer(int32_t value) {
    // The wrappers answer -1 on failure; any other value, 0 bytes read included, is a success.
    return value == -1 ? kFailed : ServiceResult{static_cast<uint32_t>(value), false};
}

bool OwnFile(const ModuleCallContext& call, uint32_t bx) {
    return call.subject == ModuleSubject::File && static_cast<int32_t>(bx) == call.handle;
}

// The drive code of a boot call is the BIOS drive number that DL must name.
bool OwnDrive(const ModuleCallContext& call, uint32_t dx) {
    // Only DL is compared: drive 0x80 matches DX 0x1280.
    return call.subject == ModuleSubject::Drive &&
           (dx & 0xFF) == (static_cast<uint32_t>(call.handle) & 0xFF);
}

bool MayWrite(const ModuleCallContext& call) {
    // Both are needed: a repair routine outside clean mode cannot write, and neither can any other
    // kind of module in clean mode.
    return call.kind == ModuleKind::RepairRoutine && Library.CleanMode != 0;
}

ServiceResult BiosDisk(uint32_t dx, uint32_t cx, uint32_t bx, uint32_t ax,
                       const ModuleCallContext& call) {
    bool write = (ax >> 8 & 0xFF) == kServiceBiosWrite;
    if (!OwnDrive(call, dx) || (write && !MayWrite(call)))
        return kFailed;
    // AL 3 gives 1536 bytes, and AL 0 a length of 0.
    uint32_t size = (ax & 0xFF) * kSectorBytes;
    uint8_t* buffer = ModuleMemoryAt(bx, size, call.kind);
    if (!buffer || !SendRequest(REQ_BIOS_DISK, dx, cx, reinterpret_cast<intptr_t>(buffer), ax))
        return kFailed;
    if (!write)
        ModuleMemoryWritten(bx, size);
    return {0, false};
}

ServiceResult Read(uint32_t dx, uint32_t cx, uint32_t bx, const ModuleCallContext& call) {
    // ECX is both the byte count and the length the buffer is checked against, so the engine
    // cannot fill past the module's memory.
    uint8_t* buffer = OwnFile(call, bx) ? ModuleMemoryAt(dx, cx, call.kind) : nullptr;
    if (!buffer)
        return kFailed;
    int32_t got = EngineRead(call.handle, buffer, static_cast<int32_t>(cx));
    // Only bytes actually read are marked; -1 or 0 marks nothing.
    if (got > 0)
        ModuleMemoryWritten(dx, static_cast<uint32_t>(got));
    return Answer(got);
}

ServiceResult Write(uint32_t dx, uint32_t cx, uint32_t bx, const ModuleCallContext& call) {
    uint8_t* buffer =
        OwnFile(call, bx) && MayWrite(call) ? ModuleMemoryAt(dx, cx, call.kind) : nullptr;
    if (!buffer)
        return kFailed;
    return Answer(EngineWrite(call.handle, buffer, static_cast<int32_t>(cx)));
}

// The scan module names its reader state (EDX), a module stream's first sector (ECX) and
// its size (EBX). The state, its output buffer and the tables it points to must lie in
// the module's own memory, and the state's handle must be the call's file; otherwise the
// service fails and the state stays as it was.
ServiceResult VbaModule(uint32_t dx, uint32_t cx, uint32_t bx, const ModuleCallContext& call) {
    namespace rs = reader_state;
    using tables::Load16;
    using tables::Load32;
    if (call.subject != ModuleSubject::File)
        return kFailed;
    uint8_t* state = ModuleMemoryAt(dx, kModuleReaderStateSize, call.kind);
    if (!state || static_cast<int32_t>(Load32(state + rs::kHandle)) != call.handle)
        return kFailed;
    const uint32_t output = Load32(state + rs::kOutput);
    // The product is taken in 64 bits so that a count above 0x3FFFFFFF fails below instead of
    // wrapping to a short list.
    const uint64_t listBytes = uint64_t{Load32(state + rs::kFatSectorCount)} * 4;
    const uint32_t miniBytes = Load16(state + rs::kMiniFatBytes);
    ModuleReaderView view;
    view.state = state;
    view.output = ModuleMemoryAt(output, kDocumentBufferSize, call.kind);
    if (listBytes > 0xFFFFFFFFu || !view.output)
        return kFailed;
    if (listBytes != 0 &&
        !(view.fatSectorList = ModuleMemoryAt(Load32(state + rs::kFatSectorList),
                                              static_cast<uint32_t>(listBytes), call.kind)))
        return kFailed;
    if (miniBytes != 0 &&
        !(view.miniFat = ModuleMemoryAt(Load32(state + rs::kMiniFat), miniBytes, call.kind)))
        return kFailed;
    const uint32_t result = AnalyzeVbaModule(view, static_cast<int32_t>(cx), bx);
    if (result == kVbaAnalysisFailed)
        return kFailed;
    // State and output are marked only on result 0; the output length is the handed-back count as
    // the analysis left it in the state.
    if (result == 0) {
        ModuleMemoryWritten(dx, kModuleReaderStateSize);
        ModuleMemoryWritten(output, Load16(state + rs::kHandedBack));
    }
    return {result, false};
}

ServiceResult Memory(uint32_t cx, uint8_t al, const ModuleCallContext& call) {
    if (al == 0) {
        std::optional<uint32_t> address = AllocateModuleMemory(cx, call.kind);
        return address ? ServiceResult{*address, false} : kFailed;
    }
    return FreeModuleMemory(cx, call.kind) ? ServiceResult{1, false} : kFailed;
}

ServiceResult Seek(uint32_t cx, uint32_t bx, uint8_t origin, const ModuleCallContext& call) {
    if (!OwnFile(call, bx) || origin > 2)
        return kFailed;
    return Answer(EngineSeek(call.handle, static_cast<int32_t>(cx), origin));
}

} // namespace

ServiceResult EngineService(uint32_t dx, uint32_t cx, uint32_t bx, uint32_t ax,
                            const ModuleCallContext& call) {
    const uint8_t ah = static_cast<uint8_t>(ax >> 8);
    const uint8_t al = static_cast<uint8_t>(ax);
    switch (ah) {
    case kServiceBiosRead:
    case kServiceBiosWrite:
        return BiosDisk(dx, cx, bx, ax, call);
    case kServiceRead:
        return Read(dx, cx, bx, call);
    case kServiceWrite:
        return Write(dx, cx, bx, call);
    case kServiceVbaModule:
        return VbaModule(dx, cx, bx, call);
    case kServiceMemory:
        return Memory(cx, al, call);
    default:
        // Every AH not named above falls to seek, which fails for AL above 2.
        return Seek(cx, bx, al, call);
    }
}

} // namespace wd::engine
