// Runs seeded random programs from the emulator's instruction set through the emulator
// and through a real-mode x86 CPU model (Unicorn, 16-bit mode) and compares what they
// leave: the whole 64 KB segment, the registers, the next offset and CF, ZF, SF, OF
// and IF (for these instructions a processor defines all four status flags).
//
// Left out where the emulator differs from a processor on purpose: runs ending with
// EMU_UNSUPPORTED, EMU_OUTSIDE_CODE or EMU_OUTSIDE_DATA (it stops where a processor
// goes on); runs that executed CMPS or SCAS (they only move pointers) or C7 with a reg
// field other than 0 (not looked at); AF and PF (never computed). A segment prefix is a
// step of its own for the emulator and part of its instruction for the processor, so
// the processor runs as many instructions as the emulator ran steps that were not
// prefixes.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "emulator16_harness.h"

#ifndef WD_EMU16_DIFFERENTIAL_PROGRAMS
#define WD_EMU16_DIFFERENTIAL_PROGRAMS 20000
#endif

namespace wd::engine::test {
namespace {

constexpr uint32_t kSegment = 0x1000; // CS = DS = ES = SS
constexpr uint32_t kSegmentBase = kSegment * 16;
constexpr uint32_t kSegmentSize = 0x10000;
constexpr uint16_t kComparedFlags = kFlagCF | kFlagZF | kFlagSF | kFlagOF | kFlagIF;
constexpr uint8_t kFill = 0xA5; // every byte of the segment outside code and window

bool IsPrefix(uint8_t b) {
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E;
}

// Instructions that the emulator runs unlike a processor: CMPS and SCAS only move their
// pointers, and C7 is taken whatever its reg field says.
bool DiffersOnPurpose(uint8_t opcode, const Bytes& segment, int64_t at) {
    if (opcode == 0xA6 || opcode == 0xA7 || opcode == 0xAE || opcode == 0xAF)
        return true;
    const auto next = static_cast<size_t>(at) + 1;
    return opcode == 0xC7 && next < segment.size() && ((segment[next] >> 3) & 7) != 0;
}

struct RandomProgram {
    uint16_t startIp;
    Bytes code;
    uint16_t windowAt;
    Bytes window;
    int32_t stepLimit;
    MachineState start;

    bool WindowOverCode() const {
        return windowAt < startIp + code.size() && startIp < windowAt + window.size();
    }
};

// Builds programs mostly from instructions the emulator knows, with memory operands
// aimed at the window through the starting base registers, and jumps to instruction
// starts so that loops and early ends both occur.
class ProgramGenerator {
public:
    explicit ProgramGenerator(uint32_t seed) : rng_(seed) {}

    RandomProgram Next() {
        RandomProgram p;
        const uint32_t sizeClass = U(3);
        const uint32_t windowSize = sizeClass == 0   ? 1 + U(16)
                                    : sizeClass == 1 ? 16 + U(240)
                                                     : 256 + U(3840);
        const unsigned count = 1 + U(24);
        p.startIp = static_cast<uint16_t>(U(kSegmentSize - 256));
        if (U(20) == 0) {
            // The window covers the code: code that changes itself.
            const uint32_t low = p.startIp > 16 ? p.startIp - U(16) : p.startIp;
            p.windowAt = static_cast<uint16_t>(low);
            p.window.resize(std::min<uint32_t>(windowSize + 128, kSegmentSize - low));
        } else {
            p.windowAt = static_cast<uint16_t>(U(kSegmentSize - windowSize + 1));
            p.window.resize(windowSize);
        }
        for (auto& b : p.window)
            b = static_cast<uint8_t>(U(256));
        window_ = p.windowAt;
        windowSize_ = static_cast<uint32_t>(p.window.size());

        MachineState& s = p.start;
        for (auto& r : s.Regs)
            r = static_cast<uint16_t>(U(0x10000));
        s.Regs[BX] = static_cast<uint16_t>(window_ + U(16));
        s.Regs[BP] = static_cast<uint16_t>(window_ + U(16));
        s.Regs[SI] = static_cast<uint16_t>(U(16));
        s.Regs[DI] = static_cast<uint16_t>(U(16));
        if (U(2))
            s.Regs[CX] = static_cast<uint16_t>(U(8));
        s.Flags = kInitialFlags;
        for (const uint16_t f : {kFlagCF, kFlagZF, kFlagSF, kFlagOF, kFlagIF})
            if (U(2))
                s.Flags |= f;
        start_ = s;

        code_.clear();
        starts_.clear();
        jumps_.clear();
        for (unsigned i = 0; i < count; ++i)
            Instruction();
        starts_.push_back(code_.size());
        PatchJumps(p.startIp);
        p.code = code_;
        if (p.startIp + p.code.size() > kSegmentSize)
            p.code.resize(kSegmentSize - p.startIp);
        // A window over the code holds the code's own bytes there.
        for (size_t i = 0; i < p.code.size(); ++i) {
            const size_t inWindow = p.startIp + i - p.windowAt;
            if (p.startIp + i >= p.windowAt && inWindow < p.window.size())
                p.window[inWindow] = p.code[i];
        }
        p.stepLimit = U(4) == 0 ? 1 + static_cast<int32_t>(U(8)) : 1 + static_cast<int32_t>(U(400));
        return p;
    }

private:
    enum class JumpKind { Rel8, Rel16, RegisterBx };
    struct PendingJump {
        size_t at;  // offset of the displacement or immediate
        size_t end; // offset after the instruction
        JumpKind kind;
    };

    uint32_t U(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    void Emit(std::initializer_list<uint8_t> bytes) { code_.insert(code_.end(), bytes); }
    void Emit8(uint32_t v) { code_.push_back(static_cast<uint8_t>(v)); }
    void Emit16(uint32_t v) {
        Emit8(v & 0xFF);
        Emit8((v >> 8) & 0xFF);
    }

    // A ModR/M byte and displacement; register operands about half the time. Memory
    // operands aim into the window as the base registers stood at the start.
    void ModRm(unsigned reg, bool registerOnly = false) {
        if (registerOnly || U(2)) {
            unsigned rm = U(8);
            Emit8(0xC0 | (reg << 3) | rm);
            return;
        }
        const unsigned rm = U(8);
        const uint16_t target = static_cast<uint16_t>(window_ + U(windowSize_));
        if (rm == 6 && U(3) == 0) {
            Emit8((reg << 3) | 6); // bare displacement
            Emit16(target);
            return;
        }
        const auto& r = start_.Regs;
        const uint16_t bases[8] = {static_cast<uint16_t>(r[BX] + r[SI]),
                                   static_cast<uint16_t>(r[BX] + r[DI]),
                                   static_cast<uint16_t>(r[BP] + r[SI]),
                                   static_cast<uint16_t>(r[BP] + r[DI]),
                                   r[SI],
                                   r[DI],
                                   r[BP],
                                   r[BX]};
        const auto disp = static_cast<int16_t>(target - bases[rm]);
        if (rm != 6 && disp >= 0 && disp < 4 && U(2)) {
            Emit8((reg << 3) | rm); // no displacement
        } else if (disp >= -128 && disp <= 127 && U(2)) {
            Emit8(0x40 | (reg << 3) | rm);
            Emit8(static_cast<uint8_t>(disp));
        } else {
            Emit8(0x80 | (reg << 3) | rm);
            Emit16(static_cast<uint16_t>(disp));
        }
    }

    // Destinations other than the base registers keep memory operands in reach.
    unsigned DataRegister() { return U(5) == 0 ? U(8) : std::array<unsigned, 4>{0, 1, 2, 4}[U(4)]; }

    void Jump(JumpKind kind, std::initializer_list<uint8_t> opcode) {
        Emit(opcode);
        const size_t at = code_.size();
        Emit8(0);
        if (kind == JumpKind::Rel16)
            Emit8(0);
        jumps_.push_back({at, code_.size(), kind});
    }

    void Instruction() {
        starts_.push_back(code_.size());
        if (U(12) == 0)
            Emit8(std::array<uint8_t, 4>{0x26, 0x2E, 0x36, 0x3E}[U(4)]);
        static constexpr unsigned kAluOps[] = {0, 2, 3, 5, 6, 7}; // ADD ADC SBB SUB XOR CMP
        switch (U(17)) {
        case 0:
        case 1: { // ALU r/m, r and r, r/m
            const unsigned form = U(4);
            if (U(7) == 0) { // OR, register operands only
                Emit8(0x08 | form);
                ModRm(DataRegister(), true);
            } else {
                Emit8((kAluOps[U(6)] << 3) | form);
                ModRm(DataRegister());
            }
            break;
        }
        case 2: { // ALU AL/AX, imm
            const unsigned op = U(7) == 0 ? 1 : kAluOps[U(6)];
            if (U(2)) {
                Emit8((op << 3) | 4);
                Emit8(U(256));
            } else {
                Emit8((op << 3) | 5);
                Emit16(U(0x10000));
            }
            break;
        }
        case 3:
        case 4: { // group 1
            const unsigned kind = U(4);
            const unsigned op = U(7) == 0 ? 1 : kAluOps[U(6)];
            const bool registerOnly = op == 1 || kind == 3;
            Emit8(std::array<uint8_t, 4>{0x80, 0x81, 0x82, 0x83}[kind]);
            ModRm(op, registerOnly);
            if (kind == 1)
                Emit16(U(0x10000));
            else
                Emit8(U(256));
            break;
        }
        case 5: // INC, DEC r16
            Emit8((U(2) ? 0x40 : 0x48) | U(8));
            break;
        case 6: // Jcc
            Jump(JumpKind::Rel8, {std::array<uint8_t, 9>{0x72, 0x73, 0x75, 0x76, 0x77, 0x7C, 0x7D,
                                                         0x7E, 0x7F}[U(9)]});
            break;
        case 7: { // MOV
            switch (U(4)) {
            case 0:
                Emit8(0xB0 | U(8));
                Emit8(U(256));
                break;
            case 1:
                Emit8(0xB8 | DataRegister());
                Emit16(U(0x10000));
                break;
            case 2:
                Emit8(0xC7);
                ModRm(0, true); // the processor refuses other reg fields
                Emit16(U(0x10000));
                break;
            default: // LEA of a base register into the window
                Emit8(0x8D);
                Emit8((std::array<unsigned, 4>{BX, BP, SI, DI}[U(4)] << 3) | 6);
                Emit16(window_ + U(windowSize_));
                break;
            }
            break;
        }
        case 8:
        case 9: // shifts and rotates by one
            Emit8(U(2) ? 0xD0 : 0xD1);
            ModRm(U(8));
            break;
        case 10: // NOT, NEG
            Emit8(U(2) ? 0xF6 : 0xF7);
            ModRm(2 + U(2));
            break;
        case 11: // INC, DEC r/m
            Emit8(U(2) ? 0xFE : 0xFF);
            ModRm(U(2));
            break;
        case 12:
            Emit8(std::array<uint8_t, 3>{0xF8, 0xF9, 0xFA}[U(3)]);
            break;
        case 13:
            if (U(2))
                Jump(JumpKind::Rel8, {0xEB});
            else
                Jump(JumpKind::Rel16, {0xE9});
            break;
        case 14:
            Jump(JumpKind::Rel8, {U(2) ? uint8_t{0xE2} : uint8_t{0xE0}});
            break;
        case 15:
            if (U(4) == 0) { // MOV BX,target / JMP BX
                Jump(JumpKind::RegisterBx, {0xBB});
                Emit({0xFF, 0xE3});
            } else {
                Emit8(U(256)); // any byte: refused forms end the run uncompared
            }
            break;
        default: { // a base register moved back near the window
            const unsigned reg = std::array<unsigned, 4>{BX, BP, SI, DI}[U(4)];
            Emit8(0xB8 | reg);
            Emit16(reg == SI || reg == DI ? U(16) : window_ + U(16));
            break;
        }
        }
    }

    void PatchJumps(uint16_t startIp) {
        for (const PendingJump& j : jumps_) {
            const size_t target = starts_[U(static_cast<uint32_t>(starts_.size()))];
            const auto disp = static_cast<int64_t>(target) - static_cast<int64_t>(j.end);
            switch (j.kind) {
            case JumpKind::Rel8:
                code_[j.at] = static_cast<uint8_t>(std::clamp<int64_t>(disp, -128, 127));
                break;
            case JumpKind::Rel16:
                Store<uint16_t>(&code_[j.at], static_cast<uint16_t>(disp));
                break;
            case JumpKind::RegisterBx:
                Store<uint16_t>(&code_[j.at], static_cast<uint16_t>(startIp + target));
                break;
            }
        }
    }

    template <class T> static void Store(uint8_t* p, T v) { std::memcpy(p, &v, sizeof v); }

    std::mt19937 rng_;
    MachineState start_;
    uint16_t window_ = 0;
    uint32_t windowSize_ = 1;
    Bytes code_;
    std::vector<size_t> starts_;
    std::vector<PendingJump> jumps_;
};

struct Outcome {
    EmulationResult result;
    MachineState state;
    uint16_t ip;
    uint32_t instructions; // steps that were not segment prefixes
    bool differsOnPurpose = false;
    bool endsAfterPrefix = false; // the last steps were prefixes of an instruction not run
    Bytes segment;
};

Outcome RunEmulator(const RandomProgram& p) {
    Outcome o;
    o.segment.assign(kSegmentSize, kFill);
    std::copy(p.code.begin(), p.code.end(), o.segment.begin() + p.startIp);
    std::copy(p.window.begin(), p.window.end(), o.segment.begin() + p.windowAt);
    EmulatorRecord r{};
    r.CodeBegin = kSegmentBase + p.startIp;
    r.CodeEnd = r.CodeBegin + static_cast<uint32_t>(p.code.size());
    r.DataBegin = kSegmentBase + p.windowAt;
    r.DataEnd = r.DataBegin + static_cast<uint32_t>(p.window.size());
    r.StartIp = p.startIp;
    r.StepLimit = p.stepLimit;
    const std::span<uint8_t> segment(o.segment);
    Emulator16 emu(r, segment.subspan(p.startIp, p.code.size()),
                   segment.subspan(p.windowAt, p.window.size()));
    emu.State = p.start;
    o.instructions = 0;
    // The processor stops before prefixes whose instruction the emulator did not reach.
    uint16_t ipBeforePrefixes = emu.Ip();
    bool afterPrefix = false;
    for (;;) {
        // Read the code as it stands now: the window may cover it.
        const int64_t at = emu.Position();
        const bool inside = at >= 0 && at < static_cast<int64_t>(p.code.size());
        const uint8_t opcode = inside ? o.segment[p.startIp + static_cast<size_t>(at)] : 0;
        const bool prefix = inside && IsPrefix(opcode);
        if (prefix && !afterPrefix)
            ipBeforePrefixes = emu.Ip();
        const uint32_t stepsBefore = emu.Steps();
        const auto result = emu.Step();
        if (emu.Steps() != stepsBefore) {
            afterPrefix = prefix;
            if (!prefix) {
                ++o.instructions;
                ipBeforePrefixes = emu.Ip();
            }
            // Jumps into the middle of instructions may decode anything.
            o.differsOnPurpose |= DiffersOnPurpose(opcode, o.segment, p.startIp + at);
        }
        if (result) {
            o.result = *result;
            break;
        }
    }
    o.state = emu.State;
    o.ip = ipBeforePrefixes;
    o.endsAfterPrefix = ipBeforePrefixes != emu.Ip();
    return o;
}

class Processor {
public:
    Processor() {
        if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK)
            uc_ = nullptr;
        else if (uc_mem_map(uc_, kSegmentBase, kSegmentSize, UC_PROT_ALL) != UC_ERR_OK)
            Close();
    }
    ~Processor() { Close(); }
    bool Ready() const { return uc_ != nullptr; }

    // Runs at most `instructions` instructions from the program's start, stopping at
    // the end of the code; false when the model failed (an exception the emulator would
    // not have raised).
    bool Run(const RandomProgram& p, uint32_t instructions, Outcome& o, std::string& error) {
        static const Bytes fill(kSegmentSize, kFill);
        uc_mem_write(uc_, kSegmentBase, fill.data(), fill.size());
        uc_mem_write(uc_, kSegmentBase + p.startIp, p.code.data(), p.code.size());
        uc_mem_write(uc_, kSegmentBase + p.windowAt, p.window.data(), p.window.size());
        uc_ctl_remove_cache(uc_, uint64_t{kSegmentBase}, uint64_t{kSegmentBase + kSegmentSize});
        for (const int seg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
            uint32_t v = kSegment;
            uc_reg_write(uc_, seg, &v);
        }
        for (int i = 0; i < 8; ++i) {
            uint32_t v = p.start.Regs[i];
            uc_reg_write(uc_, kRegs[i], &v);
        }
        uint32_t eflags = 0x0002 | (p.start.Flags & kComparedFlags);
        uc_reg_write(uc_, UC_X86_REG_EFLAGS, &eflags);
        uint32_t startIp = p.startIp;
        uc_reg_write(uc_, UC_X86_REG_IP, &startIp);
        if (instructions > 0) {
            const uint64_t begin = kSegmentBase + p.startIp;
            const uc_err err = uc_emu_start(uc_, begin, begin + p.code.size(), 0, instructions);
            if (err != UC_ERR_OK) {
                error = uc_strerror(err);
                return false;
            }
        }
        for (int i = 0; i < 8; ++i) {
            uint32_t v = 0;
            uc_reg_read(uc_, kRegs[i], &v);
            o.state.Regs[i] = static_cast<uint16_t>(v);
        }
        uint32_t ip = 0;
        uc_reg_read(uc_, UC_X86_REG_IP, &ip);
        o.ip = static_cast<uint16_t>(ip);
        uc_reg_read(uc_, UC_X86_REG_EFLAGS, &eflags);
        o.state.Flags = static_cast<uint16_t>(eflags);
        o.segment.resize(kSegmentSize);
        uc_mem_read(uc_, kSegmentBase, o.segment.data(), kSegmentSize);
        return true;
    }

private:
    static constexpr int kRegs[8] = {UC_X86_REG_AX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_BX,
                                     UC_X86_REG_SP, UC_X86_REG_BP, UC_X86_REG_SI, UC_X86_REG_DI};
    void Close() {
        if (uc_)
            uc_close(uc_);
        uc_ = nullptr;
    }
    uc_engine* uc_ = nullptr;
};

std::string Hex(const Bytes& bytes) {
    std::ostringstream out;
    out << std::hex;
    for (const uint8_t b : bytes)
        out << (b < 16 ? "0" : "") << int{b} << ' ';
    return out.str();
}

std::string Describe(const MachineState& s, uint16_t ip) {
    static const char* const names[8] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"};
    std::ostringstream out;
    out << std::hex;
    for (int i = 0; i < 8; ++i)
        out << names[i] << '=' << s.Regs[i] << ' ';
    out << "IP=" << ip << " FLAGS=" << (s.Flags & kComparedFlags);
    return out.str();
}

// The first differing byte of the segment, or -1.
long FirstDifference(const Bytes& a, const Bytes& b) {
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin());
    return ia == a.end() ? -1 : static_cast<long>(ia - a.begin());
}

TEST(Emulator16Differential, RandomProgramsMatchTheProcessor) {
    Processor cpu;
    ASSERT_TRUE(cpu.Ready()) << "the CPU model could not start in 16-bit mode";
    ProgramGenerator generate(20240611);
    constexpr int kWanted = WD_EMU16_DIFFERENTIAL_PROGRAMS;
    int compared = 0;
    int generated = 0;
    int mismatches = 0;
    while (compared < kWanted && generated < kWanted * 4 && mismatches < 5) {
        ++generated;
        const RandomProgram p = generate.Next();
        const Outcome ours = RunEmulator(p);
        if ((ours.result != EMU_END && ours.result != EMU_STEP_LIMIT) || ours.differsOnPurpose)
            continue;
        // The model counts an instruction that rewrites translated code twice, so a run
        // whose window covers its code is compared only when it ends at the end of the
        // code, which then stops the model; the count only guards against a runaway.
        uint32_t count = ours.instructions;
        if (p.WindowOverCode()) {
            if (ours.result != EMU_END || ours.endsAfterPrefix)
                continue;
            count = 2 * count + 16;
        }
        ++compared;
        Outcome theirs;
        std::string error;
        const bool ran = cpu.Run(p, count, theirs, error);
        const bool same =
            ran && theirs.state.Regs == ours.state.Regs && theirs.ip == ours.ip &&
            (theirs.state.Flags & kComparedFlags) == (ours.state.Flags & kComparedFlags) &&
            theirs.segment == ours.segment;
        if (same)
            continue;
        ++mismatches;
        ADD_FAILURE() << "program " << generated << " (" << ours.instructions
                      << " instructions, result " << ours.result << ")\n  code at " << std::hex
                      << p.startIp << ": " << Hex(p.code) << "\n  window at " << p.windowAt << ", "
                      << std::dec << p.window.size() << " bytes"
                      << "\n  start:     " << Describe(p.start, p.startIp)
                      << "\n  emulator:  " << Describe(ours.state, ours.ip) << "\n  processor: "
                      << (ran ? Describe(theirs.state, theirs.ip) : "failed: " + error)
                      << "\n  first differing segment byte: "
                      << (ran ? FirstDifference(ours.segment, theirs.segment) : -2);
    }
    EXPECT_EQ(compared, kWanted) << "too few programs ran to an end or a limit (" << generated
                                 << " generated)";
}

} // namespace
} // namespace wd::engine::test
