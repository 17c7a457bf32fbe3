#pragma once
// EngineService: what a code module reaches through its service entry. AH names the
// function and AL a sub-function; EBX, ECX and EDX carry what the function needs. Every
// address a module hands over is its own guest address, translated here and bounded by
// the size the function works on.
//
//   AH 02h, 03h  BIOS disk read, write (request 143); buffer EBX, AL sectors of 512 bytes
//   AH 3Fh       read ECX bytes of file EBX into EDX (request 20)
//   AH 40h       write ECX bytes from EDX to file EBX (request 21); 0 bytes cuts the file
//   AH FEh       VBA module check: reader state EDX, module's first sector ECX, size EBX
//   AH FFh       AL 0: allocate ECX bytes (request 100); else free the block at ECX (101)
//   any other    seek file EBX by ECX from AL 0 start, 1 current, 2 end (30, 32, 31)
//
// A module reads and seeks only the file or drive of its own call, writes only from a
// repair routine in clean mode, and frees only what its own kind of module allocated.
#include "module_sandbox.h"

#include <cstdint>

namespace wd::engine {

inline constexpr uint8_t kServiceBiosRead = 0x02;
inline constexpr uint8_t kServiceBiosWrite = 0x03;
inline constexpr uint8_t kServiceRead = 0x3F;
inline constexpr uint8_t kServiceWrite = 0x40;
inline constexpr uint8_t kServiceVbaModule = 0xFE;
inline constexpr uint8_t kServiceMemory = 0xFF;
inline constexpr uint32_t kSectorBytes = 512;

struct ServiceResult {
    uint32_t value = 0; // position, bytes, address or 0/1 as the function gives it
    bool failed = false;
};

ServiceResult EngineService(uint32_t dx, uint32_t cx, uint32_t bx, uint32_t ax,
                            const ModuleCallContext& call);

} // namespace wd::engine
