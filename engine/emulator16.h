#pragma once
// The engine's 16-bit x86 emulator. A scan module hands it a record naming a stretch of
// real-mode code, a data window and a step limit; the emulator runs the code over the
// window and answers why it stopped. It knows a small instruction set, has no stack,
// interrupts or ports, and its only effects are the bytes it changes inside the window.
//
// The module's record holds addresses of the module's own memory; the host translates
// the code range and the data window into host memory and passes both as spans beside
// the record, whose addresses still give the layout of the one 64 KB address space.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace wd::engine {

static_assert(std::endian::native == std::endian::little,
              "registers and window words are little-endian bytes");

// The record a module fills and passes by address; 30 bytes, packed, little-endian.
#pragma pack(push, 1)
struct EmulatorRecord {
    uint32_t CodeBegin; // first byte of the code to run
    uint32_t CodeEnd;   // first byte after the code
    uint32_t DataBegin; // first byte of the data window
    uint32_t DataEnd;   // first byte after the data window
    uint8_t Unused[8];
    uint16_t StartIp;  // the 16-bit offset that CodeBegin stands for
    int32_t StepLimit; // most instructions to run

    // Bytes of host memory the host must pass for each range (0 when End is below Begin).
    uint32_t CodeSize() const { return CodeEnd >= CodeBegin ? CodeEnd - CodeBegin : 0; }
    uint32_t DataSize() const { return DataEnd >= DataBegin ? DataEnd - DataBegin : 0; }
};
#pragma pack(pop)
static_assert(sizeof(EmulatorRecord) == 30);
static_assert(offsetof(EmulatorRecord, DataEnd) == 12);
static_assert(offsetof(EmulatorRecord, StartIp) == 24);
static_assert(offsetof(EmulatorRecord, StepLimit) == 26);

// Why a run stopped; the module receives it in AX.
enum EmulationResult : uint16_t {
    EMU_END = 0,          // the next instruction would start exactly at CodeEnd
    EMU_STEP_LIMIT = 1,   // StepLimit instructions ran, or StepLimit is 0 or below
    EMU_UNSUPPORTED = 2,  // the next instruction or form is not known; not executed
    EMU_OUTSIDE_CODE = 3, // the next instruction starts, or would read bytes, outside the code
    EMU_OUTSIDE_DATA = 4, // a memory operand lies outside the data window; not executed
};

// Register numbers in x86 order; byte registers AL..BH use the same numbers 0..7.
enum Register16 : uint8_t { AX, CX, DX, BX, SP, BP, SI, DI };

// FLAGS bits the emulator knows. AF and PF are never computed.
inline constexpr uint16_t kFlagCF = 0x0001;
inline constexpr uint16_t kFlagZF = 0x0040;
inline constexpr uint16_t kFlagSF = 0x0080;
inline constexpr uint16_t kFlagIF = 0x0200;
inline constexpr uint16_t kFlagDF = 0x0400;
inline constexpr uint16_t kFlagOF = 0x0800;
inline constexpr uint16_t kInitialFlags = 0x0020;

// What the code can see and change besides the data window.
struct MachineState {
    std::array<uint16_t, 8> Regs{}; // indexed by Register16; all start at 0
    uint16_t Flags = kInitialFlags;

    bool operator==(const MachineState&) const = default;
};

// One run of the emulator: the record, the two host spans and the machine state. The
// state is open so that a caller may preset registers and read them back afterwards.
class Emulator16 {
public:
    // `code` must hold record.CodeSize() bytes and `data` record.DataSize() bytes; the
    // emulator never reads or writes past either span, even when they are shorter.
    // The two spans may overlap (code that changes itself).
    Emulator16(const EmulatorRecord& record, std::span<const uint8_t> code,
               std::span<uint8_t> data);

    // Runs until one of the results; may be called again to go on (it then answers
    // the same result unless the state was changed).
    EmulationResult Run();

    // One step: a segment prefix counts as an instruction of its own. Empty while the
    // run goes on.
    std::optional<EmulationResult> Step();

    MachineState State;

    // Instructions run so far; 32-bit, so any positive StepLimit is honoured.
    uint32_t Steps() const { return steps_; }
    // Offset of the next instruction from CodeBegin; outside [0, CodeSize] after a jump
    // out of the code.
    int64_t Position() const { return position_; }
    // The 16-bit offset the next instruction stands at.
    uint16_t Ip() const { return static_cast<uint16_t>(startIp_ + position_); }

private:
    struct Ops; // the decoder and the opcode-group handlers
    friend struct Ops;

    const uint8_t* code_;
    int64_t codeEnd_;    // CodeEnd - CodeBegin; negative when the record has them reversed
    uint32_t codeLimit_; // bytes that may be read from code_
    uint8_t* data_;
    uint16_t startIp_;
    uint16_t winLow_;  // offset of the window's first byte
    uint32_t winSize_; // bytes of the window that operands can reach
    int32_t stepLimit_;
    uint32_t steps_ = 0;
    int64_t position_ = 0;
};

// Runs the code the record names with all registers 0 and FLAGS 0x0020.
EmulationResult EmulateInstructions(const EmulatorRecord& record, std::span<const uint8_t> code,
                                    std::span<uint8_t> data);

} // namespace wd::engine
