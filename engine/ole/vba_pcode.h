#pragma once
// The p-code of a VBA module: the length of each instruction and the checksum over the
// opcodes of its lines, by which known VBA viruses are recognised.
#include <cstddef>
#include <cstdint>

namespace wd::engine {

inline constexpr uint16_t kPcodeInvalid = 0xFFFF;
inline constexpr uint16_t kPcodeOpcodeMask = 0x03FF;

// The length in bytes of the instruction at instruction (opcode word included), or
// kPcodeInvalid for an opcode of 252 and above, or when a length word the instruction
// needs lies beyond the available bytes.
uint16_t PcodeLength(const uint8_t* instruction, size_t available);

// The checksum over the p-code area code (size bytes) of the count 12-byte line records
// at lines. False for an invalid opcode or a line outside the area.
bool PcodeCrc(const uint8_t* code, size_t size, const uint8_t* lines, uint16_t count,
              uint32_t& crc);

// Line record fields.
inline constexpr size_t kPcodeLineSize = 12;
inline constexpr size_t kPcodeLineBytes = 4;  // unsigned 16-bit
inline constexpr size_t kPcodeLineOffset = 8; // unsigned 32-bit

} // namespace wd::engine
