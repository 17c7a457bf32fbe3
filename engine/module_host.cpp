/*
 * Calls the code modules of table file 2 through the sandbox. Each call first writes the emulator
 * entry into the work buffer, then maps the given buffers as guest blocks. It loads the contract's
 * registers with their guest addresses, runs the code and takes the answer from the low bits of
 * EAX. A repair routine's working-memory mapping and allocations are dropped after its call, while
 * a scan module's allocations stay until ReleaseModuleMemory. RunRepairRoutine loads the routine,
 * checks its first byte, gives it engine memory and runs it on the shared work and record buffers.
 */
#include "module_host.h"

#include "engine_requests.h"
#include "library_state.h"
#include "tables.h"
#include "wd/engine/limits.h"

namespace wd::engine {
namespace {

// The module may have overwritten the field on its last call.
bool StoreEmulatorEntry(std::span<uint8_t> work) {
    // A work buffer too short to hold the field fails the call before anything is mapped.
    if (work.size() < kWorkEmulatorEntryOffset + 4)
        return false;
    tables::Store32(work.data() + kWorkEmulatorEntryOffset, guest::kEmulatorEntry);
    return true;
}

} // namespace

std::optional<uint16_t> CallScanModule(uint16_t mode, int32_t handle, std::span<uint8_t> work,
                                       std::span<uint8_t> entry, ModuleSubject subject) {
    if (entry.empty() || !StoreEmulatorEntry(work))
        return std::nullopt;
    const ModuleKind kind = ModuleKind::ScanModule;
    // A scan module sees only its entry and the work buffer; the record and memory roles stay
    // unmapped.
    std::optional<GuestBlocks> at = MapModuleBlocks({entry, work, {}, {}}, kind);
    if (!at)
        return std::nullopt;
    ModuleRegisters r;
    r.eax = mode;
    r.ebx = static_cast<uint32_t>(handle);
    r.ecx = at->code;
    r.esi = at->work;
    ModuleRun run = RunModuleCode(at->code, r, {kind, subject, handle});
    if (!run.ok)
        return std::nullopt;
    // Only the low 16 bits of EAX make the answer.
    return static_cast<uint16_t>(run.eax);
}

uint8_t CallRepairRoutine(std::span<uint8_t> entry, std::span<uint8_t> memory, int32_t handle,
                          std::span<uint8_t> work, std::span<uint8_t> record,
                          ModuleSubject subject) {
    if (entry.empty() || !StoreEmulatorEntry(work))
        return kRepairFailed;
    const ModuleKind kind = ModuleKind::RepairRoutine;
    // An empty memory span is bound to nothing, so at->memory is 0 and ECX 0 too.
    std::optional<GuestBlocks> at = MapModuleBlocks({entry, work, record, memory}, kind);
    ModuleRun run;
    if (at) {
        ModuleRegisters r;
        r.eax = at->memory;
        r.ecx = memory.empty() ? 0 : kRepairMemorySize;
        r.edx = kRepairMarker;
        r.ebx = static_cast<uint32_t>(handle);
        r.edi = at->work;
        r.esi = at->record;
        run = RunModuleCode(at->code, r, {kind, subject, handle});
    }
    // A routine's working memory and blocks live for its one call.
    UnmapWorkingMemory();
    ReleaseModuleAllocations(kind);
    // A routine that did not map, faulted or did not return yields kRepairFailed; otherwise the
    // result is AL.
    return run.ok ? static_cast<uint8_t>(run.eax) : kRepairFailed;
}

uint8_t RunRepairRoutine(uint32_t offset, int32_t handle, ModuleSubject subject) {
    ScanBlock* block = Library.CurrentBlock;
    TableSet& set = Library.Tables;
    if (!block || !Library.TablesLoaded)
        return kRepairFailed;
    // The load is checked against the set's signature file.
    if (!LoadCodeModule(set.RepairRoutineCode, offset, block->Table2Path, set)) {
        // A failed load leaves table file 2 open; nothing else would close it before the
        // next load takes the handle over.
        if (Library.TableHandle != -1 && EngineClose(Library.TableHandle))
            Library.TableHandle = -1;
        return kRepairFailed;
    }
    uint8_t* code = set.RepairRoutineCode.data();
    // A routine whose first byte is wrong is never run, and the answer is that no repair is
    // possible.
    if (code[0] != kRepairRoutineStart)
        return kRepairImpossible;
    EngineMemory memory;
    std::span<uint8_t> working;
    // A failed allocation leaves working empty; the routine still runs, with no working memory.
    if (memory.Allocate(kRepairMemorySize))
        working = {memory.data(), memory.size()};
    uint8_t result =
        CallRepairRoutine({code, set.RepairRoutineCode.size()}, working, handle,
                          {set.WorkBuffer.data(), set.WorkBuffer.size()},
                          {Library.RecordBuffer.data(), Library.RecordBuffer.size()}, subject);
    // Freed only after the call, which has already unmapped it from the sandbox.
    memory.Free();
    return result;
}

void NoteCodeLoaded(std::span<const uint8_t> buffer) {
    CodeBufferChanged(buffer.data(), buffer.size());
}

void ReleaseModuleMemory() {
    ReleaseModuleAllocations(ModuleKind::ScanModule);
}

void ResetModuleHost() {
    ResetModuleSandbox();
}

} // namespace wd::engine
