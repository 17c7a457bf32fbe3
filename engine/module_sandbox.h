#pragma once
// The sandbox in which the code modules of table file 2 run: one 32-bit x86 machine of
// the emulator library, kept alive from call to call. Every block a module may see is
// engine memory mapped in place at a guest address of its own, with an unmapped page
// around it; the module's stack and the trap page of the host's entry points complete
// the machine. Nothing else of the process is reachable from inside.
//
// Guest layout:
//   0x00000000-0x0000FFFF  never mapped, so that a null or small pointer faults
//   kTrapPage              the service entry, the emulator entry and the return trap
//   kStackBase             the module's stack (kModuleStackSize bytes), guard pages around
//   kFirstBlock and up     code, work buffer, record, working memory, allocated blocks
//
// Only the code buffer is executable; the blocks that hold data (the file's bytes among
// them) are not.
#include "wd/engine/limits.h"

#include <cstdint>
#include <optional>
#include <span>

namespace wd::engine {

namespace guest {
inline constexpr uint32_t kTrapPage = 0x00010000;
inline constexpr uint32_t kServiceEntry = kTrapPage + 0x00;  // ModuleServiceEntry (EBP)
inline constexpr uint32_t kEmulatorEntry = kTrapPage + 0x10; // EmulatorEntry (work + 560)
inline constexpr uint32_t kReturnTrap = kTrapPage + 0x20;    // where a module's RET goes
inline constexpr uint32_t kStackBase = 0x00020000;
inline constexpr uint32_t kStackTop = kStackBase + kModuleStackSize;
inline constexpr uint32_t kFirstBlock = 0x00100000;
inline constexpr uint32_t kBlockLimit = 0x80000000; // guest addresses stay positive
} // namespace guest

enum class ModuleKind : uint8_t { ScanModule, RepairRoutine };

// What a module call works on: its services may reach only this file or this drive.
enum class ModuleSubject : uint8_t { File, Drive };

// Why the last module call failed.
enum class ModuleFault : uint8_t {
    None,
    Memory,         // read, wrote or ran outside its blocks, or named such memory to a service
    Exception,      // a processor exception, an interrupt other than the entries, HLT
    Budget,         // did not return within kModuleInstructionBudget instructions
    EmulatorBudget, // let the 16-bit emulator run past kModuleEmulatorStepBudget steps
    Unmappable,     // a block it was to see is not whole engine pages
    Untranslatable, // its code holds bytes the emulator library cannot translate
    Sandbox,        // the emulator library itself failed
};

// The blocks a call shows its module; empty spans are not mapped. Each must start on a
// page and own every page it touches, as engine memory (request 100) does.
struct ModuleBlocks {
    std::span<uint8_t> code;   // read, write, execute
    std::span<uint8_t> work;   // read, write
    std::span<uint8_t> record; // read, write
    std::span<uint8_t> memory; // read, write (a repair routine's working memory)
};

// Where those blocks stand in the guest; 0 for a block not shown.
struct GuestBlocks {
    uint32_t code = 0;
    uint32_t work = 0;
    uint32_t record = 0;
    uint32_t memory = 0;
};

struct ModuleRegisters {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
};

// The one call in progress, for the services it makes.
struct ModuleCallContext {
    ModuleKind kind;
    ModuleSubject subject;
    int32_t handle; // the file's engine handle, or the drive code
};

struct ModuleRun {
    bool ok = false;
    uint32_t eax = 0;
};

// Maps the call's blocks (and unmaps the blocks of earlier calls that this one does not
// show). Empty when a block cannot be mapped.
std::optional<GuestBlocks> MapModuleBlocks(const ModuleBlocks& blocks, ModuleKind kind);
// Stops showing the working memory, which is freed after the call.
void UnmapWorkingMemory();

// Runs the code at entry with the registers given, EBP at the service entry and a return
// address to the return trap on the stack. Fails on a fault, a budget spent, or anything
// but a return to the trap.
ModuleRun RunModuleCode(uint32_t entry, const ModuleRegisters& registers,
                        const ModuleCallContext& context);
ModuleFault LastModuleFault();

// For the services: host memory behind size bytes from a guest address, when they lie
// inside one block the calling module may see; null otherwise.
uint8_t* ModuleMemoryAt(uint32_t address, uint32_t size, ModuleKind kind);
// The host wrote into module memory: a block that may hold code drops what the sandbox
// translated from it.
void ModuleMemoryWritten(uint32_t address, uint32_t size);
// The allocation service: engine memory (request 100) mapped for the module; its guest
// address, or empty. Free gives back only what the same kind of module allocated.
std::optional<uint32_t> AllocateModuleMemory(uint32_t size, ModuleKind kind);
bool FreeModuleMemory(uint32_t address, ModuleKind kind);
// Frees (request 101) whatever a kind of module still holds.
void ReleaseModuleAllocations(ModuleKind kind);

// New code was written into a code buffer outside the sandbox.
void CodeBufferChanged(const uint8_t* host, size_t size);

// The emulator library (2.0.1) aborts the whole process on a few byte sequences where
// the processor would raise an invalid-opcode fault. Only code buffers are executable,
// and one that holds such a sequence anywhere, from the start or written later, is never
// run. The offset of the first one, if any.
std::optional<size_t> FindUntranslatable(std::span<const uint8_t> code);

// Drops the machine and forgets every block and allocation without freeing them: for a
// library whose engine memory went away all at once (tests).
void ResetModuleSandbox();

} // namespace wd::engine
