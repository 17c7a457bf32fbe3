#pragma once
// The host side of the code modules in table file 2: the two calls into a module, with
// their register contracts, and the running of a repair routine. The modules run in the
// sandbox of module_sandbox.h and call back through EngineService (engine_service.h).
//
// Scan module, entered with
//   EAX mode (zero-extended), EBX handle, ESI work buffer, ECX its own entry,
//   EBP the service entry; EmulatorEntry (work buffer offset 560) set before every call.
//   Its AX is the answer.
// Repair routine, entered with
//   EAX working memory (0 without), ECX 0xFFFF (0 without), DX kRepairMarker, EBX handle,
//   EDI work buffer, ESI the signature record, EBP the service entry. Its AL is the result.
#include "module_sandbox.h"

#include <cstdint>
#include <optional>
#include <span>

namespace wd::engine {

// DX of a repair routine: the routines of our tables check it before they touch a file.
inline constexpr uint16_t kRepairMarker = 0x5744;

// Repair-routine results.
inline constexpr uint8_t kRepairLeftToLibrary = 0; // go on with the generic methods
inline constexpr uint8_t kRepairRemoved = 1;
inline constexpr uint8_t kRepairImpossible = 2; // also: first byte not 0xFC
inline constexpr uint8_t kRepairFailed = 254;   // could not be loaded, or failed its call
inline constexpr uint8_t kRepairRoutineStart = 0xFC;

// Calls the scan module at entry. handle is the file's engine handle (subject File) or
// the drive code (subject Drive), work the work buffer. Empty when the module faulted,
// left its memory or spent its budget: the scan then reports status 1.
std::optional<uint16_t> CallScanModule(uint16_t mode, int32_t handle, std::span<uint8_t> work,
                                       std::span<uint8_t> entry, ModuleSubject subject);

// Calls a loaded repair routine; memory is its working memory or empty. kRepairFailed
// when the call failed.
uint8_t CallRepairRoutine(std::span<uint8_t> entry, std::span<uint8_t> memory, int32_t handle,
                          std::span<uint8_t> work, std::span<uint8_t> record,
                          ModuleSubject subject);

// Loads the routine at offset of the current set's table file 2 into RepairRoutineCode
// (its hash checked against the set's signature file, status 16 when it differs), tests
// its first byte, gives it working memory for the call, and runs it with the current
// RecordBuffer. For the file repair (subject File, the file's handle) and the boot
// repair (subject Drive, the drive code).
uint8_t RunRepairRoutine(uint32_t offset, int32_t handle, ModuleSubject subject);

// New code was loaded into a code buffer (LoadCodeModule).
void NoteCodeLoaded(std::span<const uint8_t> buffer);

// Gives back what the scan module still holds of the allocation service: when its set
// is released or replaced.
void ReleaseModuleMemory();

// Forgets the sandbox and everything mapped in it without freeing: after the engine's
// memory went away all at once (tests).
void ResetModuleHost();

} // namespace wd::engine
