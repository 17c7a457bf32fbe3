// The 16-bit emulator's main loop and its opcode-group handlers. Every handler checks,
// in this order: the bytes that decide the form (else EMU_OUTSIDE_CODE), the form
// (EMU_UNSUPPORTED), the rest of the instruction's bytes (EMU_OUTSIDE_CODE), the
// memory operand (EMU_OUTSIDE_DATA); only then does it change anything.
#include "emulator16.h"

#include <algorithm>

#include "emulator16_decode.h"
#include "emulator16_flags.h"

namespace wd::engine {

using namespace emu16;

namespace {

// Handlers answer kDone when the instruction ran, else the result that ends the run.
constexpr int kDone = -1;

// Runs the 16-bit emulator one instruction at a time. Step checks the step limit and the code
// bounds, then hands Ops::Execute the bytes from position_ up to codeLimit_. Execute picks a
// handler by opcode. A handler either moves position_ through Advance or Jump and answers kDone,
// or answers the result that ends the run. The handlers share the register file and FLAGS in
// State, position_, and the data window (data_, winLow_, winSize_) that the constructor fixes
// once. Condition, here, maps a Jcc opcode's low nibble to its test on FLAGS, with JG as the
// default case.
bool Condition(uint8_t opcode, uint16_t flags) {
    const bool cf = flags & kFlagCF;
    const bool zf = flags & kFlagZF;
    const bool less = static_cast<bool>(flags & kFlagSF) != static_cast<bool>(flags & kFlagOF);
    switch (opcode & 0x0F) {
    case 0x2:
        return cf; // JB
    case 0x3:
        return !cf; // JAE
    case 0x5:
        return !zf; // JNE
    case 0x6:
        return cf || zf; // JBE
    case 0x7:
        return !cf && !zf; // JA
    case 0xC:
        return less; // JL
    case 0xD:
        return !less; // JGE
    case 0xE:
        return zf || less; // JLE
    default:
        return !zf && !less; // JG
    }
}

} // namespace

// The decoder and handlers are static members of a nested struct, so they can reach the private
// position_, window and code fields without the class exposing them.
struct Emulator16::Ops {
    // Byte register numbers 0..3 are the low bytes of AX..BX at byte 2*reg, and 4..7 are the high
    // bytes at 2*(reg-4)+1; for example reg 5 (CH) gives byte 3, the high byte of CX. This works
    // only because of the little-endian static_assert.
    template <class T> static uint8_t* Reg(Emulator16& e, unsigned reg) {
        auto* bytes = reinterpret_cast<uint8_t*>(e.State.Regs.data());
        if constexpr (sizeof(T) == 1)
            return bytes + (reg < 4 ? 2 * reg : 2 * (reg - 4) + 1); // AL..BL, then AH..BH
        else
            return bytes + 2 * reg;
    }

    // The r/m operand: a register, or the window bytes; null when any byte of it lies
    // outside the window. `disp` points just past the ModR/M byte.
    template <class T> static uint8_t* Rm(Emulator16& e, uint8_t modrm, const uint8_t* disp) {
        if (IsRegisterForm(modrm))
            return Reg<T>(e, RmOf(modrm));
        // The subtraction wraps at 16 bits, so an offset below winLow_ becomes a large d and fails
        // the size test; with winLow_ 0x1000 and offset 0x0FFF, d is 0xFFFF.
        const uint16_t d =
            static_cast<uint16_t>(EffectiveOffset(modrm, disp, e.State.Regs) - e.winLow_);
        // Widening d to 32 bits keeps d + sizeof(T) from wrapping; a word at d 15 in a 16-byte
        // window needs 17 bytes and is refused.
        return uint32_t{d} + sizeof(T) <= e.winSize_ ? e.data_ + d : nullptr;
    }

    // Returns kDone so every handler can end with return Advance(...).
    static int Advance(Emulator16& e, unsigned length) {
        e.position_ += length;
        return kDone;
    }

    // The displacement counts from the end of the instruction. int64 arithmetic lets a jump land
    // outside the code without wrapping, and Step then reports EMU_OUTSIDE_CODE.
    static int Jump(Emulator16& e, unsigned length, int32_t displacement) {
        e.position_ += int64_t{length} + displacement;
        return kDone;
    }

    // 00-3F: ADD, OR, ADC, SBB, SUB, XOR, CMP in their six forms, and the segment
    // prefixes, which only cost a step.
    static int AluBlock(Emulator16& e, const uint8_t* at, uint32_t avail) {
        // Bits 3..5 pick the operation and bits 0..2 the form; 0x2E is op 5 with form 6, a segment
        // prefix.
        const unsigned op = at[0] >> 3;
        const unsigned form = at[0] & 7u;
        if (form == 6 && op >= 4)
            return Advance(e, 1); // 26, 2E, 36, 3E
        // Form 7, form 6 with op below 4, and every AND form are refused.
        if (form >= 6 || op == kAnd)
            return EMU_UNSUPPORTED;
        // Even forms are byte-sized and odd forms word-sized; 0 and 1 write the r/m operand, 2 and
        // 3 the register, and 4 and 5 take an immediate into AL or AX.
        switch (form) {
        case 0:
            return AluModRm<uint8_t>(e, op, true, at, avail);
        case 1:
            return AluModRm<uint16_t>(e, op, true, at, avail);
        case 2:
            return AluModRm<uint8_t>(e, op, false, at, avail);
        case 3:
            return AluModRm<uint16_t>(e, op, false, at, avail);
        case 4:
            return AluAccumulator<uint8_t>(e, op, at, avail);
        default:
            return AluAccumulator<uint16_t>(e, op, at, avail);
        }
    }

    template <class T>
    static int AluModRm(Emulator16& e, unsigned op, bool toRm, const uint8_t* at, uint32_t avail) {
        if (avail < 2)
            return EMU_OUTSIDE_CODE;
        const uint8_t modrm = at[1];
        if (op == kOr && !IsRegisterForm(modrm))
            return EMU_UNSUPPORTED;
        // For example, ModR/M 0x06 (mod 0, rm 6, a bare 16-bit displacement) takes 3 bytes, so the
        // instruction is 4.
        const unsigned length = 1 + ModRmLength(modrm);
        if (avail < length)
            return EMU_OUTSIDE_CODE;
        uint8_t* rm = Rm<T>(e, modrm, at + 2);
        if (!rm)
            return EMU_OUTSIDE_DATA;
        uint8_t* reg = Reg<T>(e, RegOf(modrm));
        uint8_t* dst = toRm ? rm : reg;
        const uint8_t* src = toRm ? reg : rm;
        const T r = Alu<T>(op, Load<T>(dst), Load<T>(src), e.State.Flags);
        // CMP keeps only the flags that Alu set.
        if (op != kCmp)
            Store<T>(dst, r);
        return Advance(e, length);
    }

    template <class T>
    static int AluAccumulator(Emulator16& e, unsigned op, const uint8_t* at, uint32_t avail) {
        // 04 imm8 is 2 bytes and 05 imm16 is 3.
        const unsigned length = 1 + sizeof(T);
        if (avail < length)
            return EMU_OUTSIDE_CODE;
        uint8_t* acc = Reg<T>(e, AX);
        const T r = Alu<T>(op, Load<T>(acc), Load<T>(at + 1), e.State.Flags);
        if (op != kCmp)
            Store<T>(acc, r);
        return Advance(e, length);
    }

    // 80, 81, 82 (immediate of the operand's width) and 83 (byte immediate, sign-extended,
    // register operands only).
    template <class T>
    static int Group1(Emulator16& e, const uint8_t* at, uint32_t avail, bool signExtended) {
        if (avail < 2)
            return EMU_OUTSIDE_CODE;
        const uint8_t modrm = at[1];
        const unsigned op = RegOf(modrm);
        // AND is refused in every form; OR and the sign-extended 83 are refused with a memory
        // operand.
        if (op == kAnd || (!IsRegisterForm(modrm) && (op == kOr || signExtended)))
            return EMU_UNSUPPORTED;
        const unsigned immBytes = signExtended ? 1 : sizeof(T);
        const unsigned length = 1 + ModRmLength(modrm) + immBytes;
        if (avail < length)
            return EMU_OUTSIDE_CODE;
        uint8_t* rm = Rm<T>(e, modrm, at + 2);
        if (!rm)
            return EMU_OUTSIDE_DATA;
        // The immediate follows any displacement, so it is always the last immediate-width bytes
        // of the instruction.
        const uint8_t* imm = at + length - immBytes;
        // With 83 and immediate 0xFF, the value is 0xFFFF (minus one).
        const T value = signExtended ? static_cast<T>(static_cast<int8_t>(imm[0])) : Load<T>(imm);
        const T r = Alu<T>(op, Load<T>(rm), value, e.State.Flags);
        if (op != kCmp)
            Store<T>(rm, r);
        return Advance(e, length);
    }

    // D0, D1: shift or rotate by one, every kind and operand.
    template <class T> static int ShiftByOne(Emulator16& e, const uint8_t* at, uint32_t avail) {
        if (avail < 2)
            return EMU_OUTSIDE_CODE;
        const uint8_t modrm = at[1];
        const unsigned length = 1 + ModRmLength(modrm);
        if (avail < length)
            return EMU_OUTSIDE_CODE;
        uint8_t* rm = Rm<T>(e, modrm, at + 2);
        if (!rm)
            return EMU_OUTSIDE_DATA;
        // Shift handles every reg-field kind, so the result is always stored.
        Store<T>(rm, Shift<T>(RegOf(modrm), Load<T>(rm), e.State.Flags));
        return Advance(e, length);
    }

    // F6, F7: NOT (/2) and NEG (/3) only.
    template <class T> static int Group3(Emulator16& e, const uint8_t* at, uint32_t avail) {
        if (avail < 2)
            return EMU_OUTSIDE_CODE;
        const uint8_t modrm = at[1];
        const unsigned kind = RegOf(modrm);
        if (kind != 2 && kind != 3)
            return EMU_UNSUPPORTED;
        const unsigned length = 1 + ModRmLength(modrm);
        if (avail < length)
            return EMU_OUTSIDE_CODE;
        uint8_t* rm = Rm<T>(e, modrm, at + 2);
        if (!rm)
            return EMU_OUTSIDE_DATA;
        const T value = Load<T>(rm);
        // NOT leaves FLAGS alone; only NEG goes through a flag-setting helper.
        Store<T>(rm, kind == 2 ? static_cast<T>(~value) : Neg<T>(value, e.State.Flags));
        return Advance(e, length);
    }

    // FE and FF: INC (/0) and DEC (/1); FF also JMP r16 (/4, register operand).
    template <class T> static int Group45(Emulator16& e, const uint8_t* at, uint32_t avail) {
        if (avail < 2)
            return EMU_OUTSIDE_CODE;
        const uint8_t modrm = at[1];
        const unsigned kind = RegOf(modrm);
        // JMP r16 is tested before the kind check and needs no length check, because a register
        // form has no displacement. With StartIp 0x100 and BX 0x120, position becomes 0x20; a
        // register below StartIp gives a negative position.
        if (sizeof(T) == 2 && kind == 4 && IsRegisterForm(modrm)) {
            // The register is an offset in the 64 KB space; CodeBegin stands for StartIp.
            e.position_ = int64_t{e.State.Regs[RmOf(modrm)]} - e.startIp_;
            return kDone;
        }
        if (kind > 1)
            return EMU_UNSUPPORTED;
        const unsigned length = 1 + ModRmLength(modrm);
        if (avail < length)
            return EMU_OUTSIDE_CODE;
        uint8_t* rm = Rm<T>(e, modrm, at + 2);
        if (!rm)
            return EMU_OUTSIDE_DATA;
        const T value = Load<T>(rm);
        Store<T>(rm, kind == 0 ? Inc<T>(value, e.State.Flags) : Dec<T>(value, e.State.Flags));
        return Advance(e, length);
    }

    static int RelativeJump8(Emulator16& e, bool taken, const uint8_t* at, uint32_t avail) {
        if (avail < 2)
            return EMU_OUTSIDE_CODE;
        // A branch that is not taken still moves past its 2 bytes.
        return Jump(e, 2, taken ? static_cast<int8_t>(at[1]) : 0);
    }

    // E0 LOOPNZ and E2 LOOP: CX counts down first; LOOP with CX 0 runs 65,536 times.
    static int Loop(Emulator16& e, bool whileNotZero, const uint8_t* at, uint32_t avail) {
        if (avail < 2)
            return EMU_OUTSIDE_CODE;
        uint16_t& cx = e.State.Regs[CX];
        // CX is decremented before the test, so CX 1 falls through and CX 0 wraps to 0xFFFF.
        --cx;
        // LOOPNZ also falls through when ZF is set; LOOP ignores ZF.
        const bool taken = cx != 0 && !(whileNotZero && (e.State.Flags & kFlagZF));
        return Jump(e, 2, taken ? static_cast<int8_t>(at[1]) : 0);
    }

    // CMPS and SCAS only move their pointers: nothing is read, FLAGS stay.
    static int SkipString(Emulator16& e, bool withSource, unsigned width) {
        // With DF set, the step is -width as 16 bits (0xFFFF or 0xFFFE), and the addition wraps so
        // the pointers move down.
        const uint16_t delta = (e.State.Flags & kFlagDF) ? static_cast<uint16_t>(-width) : width;
        if (withSource)
            e.State.Regs[SI] += delta;
        e.State.Regs[DI] += delta;
        return Advance(e, 1);
    }

    static int Execute(Emulator16& e, const uint8_t* at, uint32_t avail) {
        const uint8_t opcode = at[0];
        // Opcodes 0x40..0x47 are INC and 0x48..0x4F are DEC of the word register in the low three
        // bits.
        if (opcode < 0x40)
            return AluBlock(e, at, avail);
        if (opcode < 0x50) {
            uint16_t& reg = e.State.Regs[opcode & 7u];
            reg = opcode < 0x48 ? Inc<uint16_t>(reg, e.State.Flags)
                                : Dec<uint16_t>(reg, e.State.Flags);
            return Advance(e, 1);
        }
        // MOV r8, imm8 uses the byte-register mapping, so B4 writes AH.
        if (opcode >= 0xB0 && opcode < 0xB8) {
            if (avail < 2)
                return EMU_OUTSIDE_CODE;
            *Reg<uint8_t>(e, opcode & 7u) = at[1];
            return Advance(e, 2);
        }
        if (opcode >= 0xB8 && opcode < 0xC0) {
            if (avail < 3)
                return EMU_OUTSIDE_CODE;
            e.State.Regs[opcode & 7u] = Load<uint16_t>(at + 1);
            return Advance(e, 3);
        }
        switch (opcode) {
        case 0x72:
        case 0x73:
        case 0x75:
        case 0x76:
        case 0x77:
        case 0x7C:
        case 0x7D:
        case 0x7E:
        case 0x7F:
            // Only these nine conditions are known; other 7x opcodes fall to the default and are
            // refused.
            return RelativeJump8(e, Condition(opcode, e.State.Flags), at, avail);
        case 0x80:
        case 0x82:
            return Group1<uint8_t>(e, at, avail, false);
        case 0x81:
            return Group1<uint16_t>(e, at, avail, false);
        case 0x83:
            return Group1<uint16_t>(e, at, avail, true);
        case 0x8D: // LEA r16 with a bare displacement only
            if (avail < 2)
                return EMU_OUTSIDE_CODE;
            // Only the mod 0, rm 6 form is accepted, whose offset is the displacement itself, so
            // no register is read.
            if (ModOf(at[1]) != 0 || RmOf(at[1]) != 6)
                return EMU_UNSUPPORTED;
            if (avail < 4)
                return EMU_OUTSIDE_CODE;
            e.State.Regs[RegOf(at[1])] = Load<uint16_t>(at + 2);
            return Advance(e, 4);
        case 0xA6:
            return SkipString(e, true, 1);
        case 0xA7:
            return SkipString(e, true, 2);
        case 0xAE:
            return SkipString(e, false, 1);
        case 0xAF:
            return SkipString(e, false, 2);
        case 0xC7: // MOV r16, imm16; the reg field is not looked at
            if (avail < 2)
                return EMU_OUTSIDE_CODE;
            if (!IsRegisterForm(at[1]))
                return EMU_UNSUPPORTED;
            if (avail < 4)
                return EMU_OUTSIDE_CODE;
            e.State.Regs[RmOf(at[1])] = Load<uint16_t>(at + 2);
            return Advance(e, 4);
        case 0xD0:
            return ShiftByOne<uint8_t>(e, at, avail);
        case 0xD1:
            return ShiftByOne<uint16_t>(e, at, avail);
        case 0xE0:
            return Loop(e, true, at, avail);
        case 0xE2:
            return Loop(e, false, at, avail);
        case 0xE9:
            if (avail < 3)
                return EMU_OUTSIDE_CODE;
            // The 16-bit displacement is signed, so E9 can jump backward.
            return Jump(e, 3, static_cast<int16_t>(Load<uint16_t>(at + 1)));
        case 0xEB:
            return RelativeJump8(e, true, at, avail);
        case 0xF6:
            return Group3<uint8_t>(e, at, avail);
        case 0xF7:
            return Group3<uint16_t>(e, at, avail);
        case 0xF8:
            e.State.Flags &= ~kFlagCF;
            return Advance(e, 1);
        case 0xF9:
            e.State.Flags |= kFlagCF;
            return Advance(e, 1);
        case 0xFA:
            e.State.Flags &= ~kFlagIF;
            return Advance(e, 1);
        case 0xFE:
            return Group45<uint8_t>(e, at, avail);
        case 0xFF:
            return Group45<uint16_t>(e, at, avail);
        default:
            return EMU_UNSUPPORTED;
        }
    }
};

// codeEnd_ may be negative for a reversed record. codeLimit_ is the smaller of CodeSize and the
// code span, so no read passes either one.
Emulator16::Emulator16(const EmulatorRecord& record, std::span<const uint8_t> code,
                       std::span<uint8_t> data)
    : code_(code.data()), codeEnd_(int64_t{record.CodeEnd} - int64_t{record.CodeBegin}),
      codeLimit_(static_cast<uint32_t>(std::min<size_t>(record.CodeSize(), code.size()))),
      data_(data.data()), startIp_(record.StartIp), stepLimit_(record.StepLimit) {
    // Both ends of the window as offsets in the 64 KB space; a window whose end wraps
    // below its start holds no operand.
    winLow_ = static_cast<uint16_t>(record.StartIp + (record.DataBegin - record.CodeBegin));
    // Both window ends are mapped into the 64 KB space through StartIp, the same way operand
    // offsets are.
    const auto winHigh =
        static_cast<uint16_t>(record.StartIp + (record.DataEnd - record.CodeBegin));
    // A window whose high end wraps below its low end reaches nothing; for example, winLow_ 0xFFF0
    // with winHigh 0x0010 gives size 0.
    uint32_t size = winHigh >= winLow_ ? winHigh - winLow_ : 0;
    // A reversed record would otherwise open 64 KB past DataBegin.
    if (record.DataEnd < record.DataBegin)
        size = 0;
    // A short data span shrinks the reachable window instead of letting operands run past it.
    winSize_ = static_cast<uint32_t>(std::min<size_t>(size, data.size()));
}

std::optional<EmulationResult> Emulator16::Step() {
    // The limit is tested first, so a StepLimit of 0 or below stops before any instruction and a
    // finished run answers the same again.
    if (int64_t{steps_} >= stepLimit_)
        return EMU_STEP_LIMIT;
    // Reaching CodeEnd exactly is tested before the bounds test, so it counts as a normal end even
    // when codeLimit_ is smaller.
    if (position_ == codeEnd_)
        return EMU_END;
    // A position past a short code span is reported as outside the code even inside
    // CodeBegin..CodeEnd.
    if (position_ < 0 || position_ > codeEnd_ || position_ >= codeLimit_)
        return EMU_OUTSIDE_CODE;
    // Every handler checks avail before reading each further byte, so no instruction is read past
    // codeLimit_.
    const auto avail = static_cast<uint32_t>(codeLimit_ - position_);
    const int outcome = Ops::Execute(*this, code_ + position_, avail);
    if (outcome != kDone)
        return static_cast<EmulationResult>(outcome);
    // The count goes up only after an instruction ran, and a prefix counts as one. Reaching the
    // limit stops here, without waiting for the next call.
    if (int64_t{++steps_} >= stepLimit_)
        return EMU_STEP_LIMIT;
    return std::nullopt;
}

EmulationResult Emulator16::Run() {
    for (;;) {
        // Step answers empty while the run goes on, so the loop ends only with a result.
        if (const auto result = Step())
            return *result;
    }
}

EmulationResult EmulateInstructions(const EmulatorRecord& record, std::span<const uint8_t> code,
                                    std::span<uint8_t> data) {
    // A fresh emulator starts with all registers 0, FLAGS kInitialFlags and position 0 at
    // CodeBegin.
    Emulator16 emulator(record, code, data);
    return emulator.Run();
}

} // namespace wd::engine
