// Golden tests of the 16-bit emulator: one instruction from a known state, and the
// state, window and next offset it must leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator16_harness.h"

namespace wd::engine::test {
namespace {

// Short aliases for the flag masks keep each row of the table below on one or a few lines.
constexpr uint16_t CF = kFlagCF;
constexpr uint16_t ZF = kFlagZF;
constexpr uint16_t SF = kFlagSF;
constexpr uint16_t OF = kFlagOF;
constexpr uint16_t IF = kFlagIF;
constexpr uint16_t DF = kFlagDF;
// Every flagsIn and flagsOut in the tables goes through this, so each expects kInitialFlags to
// stay set. F(0) therefore means the initial bits alone, not an all-clear flags word.
constexpr uint16_t F(uint16_t bits) {
    return kInitialFlags | bits;
}

using Values = std::vector<std::pair<Register16, uint16_t>>;

// One row of the table: a code sequence, the state it starts from and the state one step must
// leave. The name field becomes the gtest parameter name at the suite's instantiation, so names
// must be unique and hold only letters, digits and underscores.
struct Golden {
    std::string name;
    Bytes code;
    // Registers set before the run. Any register not listed keeps whatever MakeEmulator gave it.
    Values in;
    // Assigned to Flags whole, replacing rather than adding to what MakeEmulator set, so it should
    // be built with F.
    uint16_t flagsIn;
    // Applied on top of the state after the inputs are set. A register in neither list must end
    // where it started; for example, in AddRm8R8IntoWindow AX must stay 0x05 and BX 0x200.
    Values changed; // registers that differ afterwards
    uint16_t flagsOut;
    // Offset of the next instruction, counted in the same space as the code's start at 0x100. For
    // example, a two-byte instruction that does not jump leaves 0x102.
    uint16_t ipOut;
    // Four bytes are enough for every case, since the widest memory access here is a word at BX
    // plus 1.
    Bytes windowIn = Bytes(4, 0);
    // An empty list makes the check compare the window with windowIn, so cases that only read
    // memory need not repeat it.
    Bytes windowOut = {}; // empty: unchanged
};

// Code stands at 0x100, the window at 0x200 (BX points there in the memory cases).
// Every case runs one step; a jump's target is not checked until the next one.
const Golden kCases[] = {
    // ADD, ADC, SBB, SUB: all four flags, carry and borrow in.
    {"AddAlCarriesOutToZero", {0x04, 0x01}, {{AX, 0x00FF}}, F(0), {{AX, 0}}, F(CF | ZF), 0x102},
    {"AddAlOverflowsToNegative", {0x04, 0x01}, {{AX, 0x7F}}, F(0), {{AX, 0x80}}, F(SF | OF), 0x102},
    {"AddAxCarriesAndOverflows",
     {0x05, 0x00, 0x80},
     {{AX, 0x8000}},
     F(0),
     {{AX, 0}},
     F(CF | ZF | OF),
     0x103},
    {"AddRm16R16ClearsStaleFlags",
     {0x01, 0xC8},
     {{AX, 0x1234}, {CX, 0x1111}},
     F(CF | ZF | SF | OF),
     {{AX, 0x2345}},
     F(0),
     0x102},
    {"AddR8Rm8IntoHighByte", {0x02, 0xE0}, {{AX, 0x1010}}, F(0), {{AX, 0x2010}}, F(0), 0x102},
    {"AddRm8R8IntoWindow",
     {0x00, 0x07},
     {{AX, 0x05}, {BX, 0x200}},
     F(0),
     {},
     F(CF | ZF),
     0x102,
     {0xFB, 0, 0, 0},
     {0x00, 0, 0, 0}},
    {"AddR16Rm16FromWindow",
     {0x03, 0x07},
     {{AX, 1}, {BX, 0x200}},
     F(0),
     {{AX, 0x8000}},
     F(SF | OF),
     0x102,
     {0xFF, 0x7F, 0, 0}},
    {"AdcAlTakesCarryIn", {0x14, 0x00}, {{AX, 0xFF}}, F(CF), {{AX, 0}}, F(CF | ZF), 0x102},
    {"AdcCarryInWithFullOperand", {0x14, 0xFF}, {{AX, 0x01}}, F(CF), {}, F(CF), 0x102},
    {"AdcAxOverflowsFromCarry",
     {0x15, 0xFF, 0x7F},
     {{AX, 0}},
     F(CF),
     {{AX, 0x8000}},
     F(SF | OF),
     0x103},
    {"SbbAlBorrowsCarry", {0x1C, 0x00}, {{AX, 0}}, F(CF), {{AX, 0xFF}}, F(CF | SF), 0x102},
    {"SbbBorrowWithFullOperand", {0x1C, 0xFF}, {{AX, 0}}, F(CF), {}, F(CF | ZF), 0x102},
    {"SbbAxOverflows", {0x1D, 0x01, 0x00}, {{AX, 0x8001}}, F(CF), {{AX, 0x7FFF}}, F(OF), 0x103},
    {"SubAlBorrows", {0x2C, 0x01}, {{AX, 0}}, F(0), {{AX, 0xFF}}, F(CF | SF), 0x102},
    {"SubAxOverflows", {0x2D, 0x01, 0x00}, {{AX, 0x8000}}, F(0), {{AX, 0x7FFF}}, F(OF), 0x103},
    {"SubRm8R8ToZero", {0x28, 0xC8}, {{AX, 5}, {CX, 5}}, F(CF), {{AX, 0}}, F(ZF), 0x102},
    {"SubR16Rm16FromWindow",
     {0x2B, 0x07},
     {{AX, 1}, {BX, 0x200}},
     F(0),
     {{AX, 0xFFFF}},
     F(CF | SF),
     0x102,
     {2, 0, 0, 0}},
    // XOR and OR clear CF and OF; OR only in its register and accumulator forms.
    {"XorAlClearsCarryAndOverflow",
     {0x34, 0xFF},
     {{AX, 0xFF}},
     F(CF | OF),
     {{AX, 0}},
     F(ZF),
     0x102},
    {"XorRm16R16IntoWindow",
     {0x31, 0x07},
     {{AX, 0x8080}, {BX, 0x200}},
     F(0),
     {},
     F(SF),
     0x102,
     {0, 0, 0, 0},
     {0x80, 0x80, 0, 0}},
    {"OrAlImm8", {0x0C, 0x80}, {{AX, 1}}, F(CF | OF), {{AX, 0x81}}, F(SF), 0x102},
    {"OrAxImm16Zero", {0x0D, 0x00, 0x00}, {{AX, 0}}, F(0), {}, F(ZF), 0x103},
    {"OrR16Rm16Registers",
     {0x0B, 0xC1},
     {{AX, 0x0F00}, {CX, 0x00F0}},
     F(0),
     {{AX, 0x0FF0}},
     F(0),
     0x102},
    {"OrRm8R8Registers", {0x08, 0xC4}, {{AX, 0x1001}}, F(0), {{AX, 0x1101}}, F(0), 0x102},
    // CMP sets the flags only.
    {"CmpAlLeavesAl", {0x3C, 0x05}, {{AX, 3}}, F(0), {}, F(CF | SF), 0x102},
    {"CmpAxOverflows", {0x3D, 0x00, 0x80}, {{AX, 0}}, F(0), {}, F(CF | SF | OF), 0x103},
    {"CmpRm8R8LeavesWindow",
     {0x38, 0x07},
     {{AX, 5}, {BX, 0x200}},
     F(0),
     {},
     F(ZF),
     0x102,
     {5, 0, 0, 0}},
    // INC and DEC keep CF.
    {"IncAxOverflowsKeepsCarry",
     {0x40},
     {{AX, 0x7FFF}},
     F(CF),
     {{AX, 0x8000}},
     F(CF | SF | OF),
     0x101},
    {"DecAxWraps", {0x48}, {{AX, 0}}, F(0), {{AX, 0xFFFF}}, F(SF), 0x101},
    {"DecDiOverflows", {0x4F}, {{DI, 0x8000}}, F(ZF), {{DI, 0x7FFF}}, F(OF), 0x101},
    {"IncSpToZeroKeepsCarry", {0x44}, {{SP, 0xFFFF}}, F(CF), {{SP, 0}}, F(CF | ZF), 0x101},
    // Group 1 with immediates; 82 is 80 again, 83 sign-extends.
    {"Grp80AddAl", {0x80, 0xC0, 0x01}, {{AX, 0xFF}}, F(0), {{AX, 0}}, F(CF | ZF), 0x103},
    {"Grp82XorAl", {0x82, 0xF0, 0xAA}, {{AX, 0xAA}}, F(CF), {{AX, 0}}, F(ZF), 0x103},
    {"Grp80OrAhRegister", {0x80, 0xCC, 0x0F}, {{AX, 0xF000}}, F(0), {{AX, 0xFF00}}, F(SF), 0x103},
    {"Grp80CmpWindow",
     {0x80, 0x3F, 0x05},
     {{BX, 0x200}},
     F(0),
     {},
     F(CF | SF),
     0x103,
     {3, 0, 0, 0}},
    {"Grp80SubWindow",
     {0x80, 0x2F, 0x01},
     {{BX, 0x200}},
     F(0),
     {},
     F(CF | SF),
     0x103,
     {0, 0, 0, 0},
     {0xFF, 0, 0, 0}},
    {"Grp81SubCx", {0x81, 0xE9, 0x01, 0x00}, {{CX, 0}}, F(0), {{CX, 0xFFFF}}, F(CF | SF), 0x104},
    {"Grp81AdcWindowDisp8",
     {0x81, 0x57, 0x01, 0x01, 0x00},
     {{BX, 0x200}},
     F(CF),
     {},
     F(CF),
     0x105,
     {0, 0xFF, 0xFF, 0},
     {0, 0x01, 0x00, 0}},
    {"Grp83AddMinusOne", {0x83, 0xC0, 0xFF}, {{AX, 1}}, F(0), {{AX, 0}}, F(CF | ZF), 0x103},
    {"Grp83SbbSignExtended", {0x83, 0xD9, 0x80}, {{CX, 0}}, F(0), {{CX, 0x0080}}, F(CF), 0x103},
    {"Grp83OrRegister", {0x83, 0xC9, 0x80}, {{CX, 1}}, F(0), {{CX, 0xFF81}}, F(SF), 0x103},
    // LEA with a bare displacement, MOV: no flags.
    {"LeaDisplacement", {0x8D, 0x36, 0x34, 0x12}, {}, F(CF), {{SI, 0x1234}}, F(CF), 0x104},
    {"MovAlImm8", {0xB0, 0x12}, {{AX, 0xFFFF}}, F(0), {{AX, 0xFF12}}, F(0), 0x102},
    {"MovAhImm8", {0xB4, 0x34}, {{AX, 0xFFFF}}, F(0), {{AX, 0x34FF}}, F(0), 0x102},
    {"MovBhImm8", {0xB7, 0x56}, {}, F(0), {{BX, 0x5600}}, F(0), 0x102},
    {"MovAxImm16", {0xB8, 0x34, 0x12}, {}, F(0), {{AX, 0x1234}}, F(0), 0x103},
    {"MovDiImm16", {0xBF, 0xCD, 0xAB}, {}, F(0), {{DI, 0xABCD}}, F(0), 0x103},
    {"MovC7Register", {0xC7, 0xC1, 0x34, 0x12}, {}, F(0), {{CX, 0x1234}}, F(0), 0x104},
    {"MovC7IgnoresRegField", {0xC7, 0xF9, 0x34, 0x12}, {}, F(0), {{CX, 0x1234}}, F(0), 0x104},
    // Shifts and rotates by one.
    {"RolAl", {0xD0, 0xC0}, {{AX, 0x81}}, F(0), {{AX, 0x03}}, F(CF | OF), 0x102},
    {"RolLeavesZeroAndSign", {0xD0, 0xC0}, {{AX, 0}}, F(SF), {}, F(SF), 0x102},
    {"RorAl", {0xD0, 0xC8}, {{AX, 0x01}}, F(0), {{AX, 0x80}}, F(CF | OF), 0x102},
    {"RclAlThroughCarry", {0xD0, 0xD0}, {{AX, 0x80}}, F(0), {{AX, 0}}, F(CF | OF), 0x102},
    {"RcrAlThroughCarry", {0xD0, 0xD8}, {{AX, 0x01}}, F(CF), {{AX, 0x80}}, F(CF | OF), 0x102},
    {"RcrAxCarryIntoTop", {0xD1, 0xD8}, {{AX, 0}}, F(CF), {{AX, 0x8000}}, F(OF), 0x102},
    {"ShlAxIntoSign", {0xD1, 0xE0}, {{AX, 0x4000}}, F(0), {{AX, 0x8000}}, F(SF | OF), 0x102},
    {"ShlAxOutToZero", {0xD1, 0xE0}, {{AX, 0x8000}}, F(0), {{AX, 0}}, F(CF | ZF | OF), 0x102},
    {"ShrAx", {0xD1, 0xE8}, {{AX, 0x8001}}, F(0), {{AX, 0x4000}}, F(CF | OF), 0x102},
    {"SalIsShl", {0xD1, 0xF0}, {{AX, 0x4000}}, F(0), {{AX, 0x8000}}, F(SF | OF), 0x102},
    {"SarMinusOneStays", {0xD1, 0xF8}, {{AX, 0xFFFF}}, F(0), {}, F(CF | SF), 0x102},
    {"SarAlClearsOverflow", {0xD0, 0xF8}, {{AX, 0x81}}, F(OF), {{AX, 0xC0}}, F(CF | SF), 0x102},
    {"ShlWordInWindow",
     {0xD1, 0x27},
     {{BX, 0x200}},
     F(0),
     {},
     F(CF | OF),
     0x102,
     {0x01, 0x80, 0, 0},
     {0x02, 0x00, 0, 0}},
    {"ShrByteAtDisplacement",
     {0xD0, 0x2E, 0x00, 0x02},
     {},
     F(0),
     {},
     F(CF | ZF),
     0x104,
     {0x01, 0, 0, 0},
     {0x00, 0, 0, 0}},
    // Group 3: NOT and NEG.
    {"NotAlNoFlags", {0xF6, 0xD0}, {{AX, 0x0F}}, F(CF | ZF), {{AX, 0xF0}}, F(CF | ZF), 0x102},
    {"NotWordInWindow",
     {0xF7, 0x17},
     {{BX, 0x200}},
     F(0),
     {},
     F(0),
     0x102,
     {0x00, 0xFF, 0, 0},
     {0xFF, 0x00, 0, 0}},
    {"NegAxOne", {0xF7, 0xD8}, {{AX, 1}}, F(0), {{AX, 0xFFFF}}, F(CF | SF), 0x102},
    {"NegAxZero", {0xF7, 0xD8}, {{AX, 0}}, F(CF), {}, F(ZF), 0x102},
    {"NegAlMostNegative", {0xF6, 0xD8}, {{AX, 0x80}}, F(0), {}, F(CF | SF | OF), 0x102},
    // FE and FF: INC, DEC, JMP r16.
    {"IncAlLeavesAh", {0xFE, 0xC0}, {{AX, 0x12FF}}, F(CF), {{AX, 0x1200}}, F(CF | ZF), 0x102},
    {"DecAh", {0xFE, 0xCC}, {{AX, 0}}, F(0), {{AX, 0xFF00}}, F(SF), 0x102},
    {"IncByteInWindow",
     {0xFE, 0x07},
     {{BX, 0x200}},
     F(0),
     {},
     F(SF | OF),
     0x102,
     {0x7F, 0, 0, 0},
     {0x80, 0, 0, 0}},
    {"IncCx", {0xFF, 0xC1}, {{CX, 0x00FF}}, F(0), {{CX, 0x0100}}, F(0), 0x102},
    {"DecWordInWindow",
     {0xFF, 0x0F},
     {{BX, 0x200}},
     F(0),
     {},
     F(SF),
     0x102,
     {0, 0, 0, 0},
     {0xFF, 0xFF, 0, 0}},
    {"JmpBx", {0xFF, 0xE3}, {{BX, 0x0180}}, F(0), {}, F(0), 0x180},
    // Flag instructions.
    {"Clc", {0xF8}, {}, F(CF | ZF), {}, F(ZF), 0x101},
    {"Stc", {0xF9}, {}, F(0), {}, F(CF), 0x101},
    {"Cli", {0xFA}, {}, F(IF | CF), {}, F(CF), 0x101},
    // CMPS and SCAS only move their pointers.
    {"CmpsbAdvances",
     {0xA6},
     {{SI, 0x10}, {DI, 0x20}},
     F(0),
     {{SI, 0x11}, {DI, 0x21}},
     F(0),
     0x101},
    {"CmpswAdvances",
     {0xA7},
     {{SI, 0x10}, {DI, 0x20}},
     F(ZF),
     {{SI, 0x12}, {DI, 0x22}},
     F(ZF),
     0x101},
    {"CmpswGoesBackWithDf", {0xA7}, {}, F(DF), {{SI, 0xFFFE}, {DI, 0xFFFE}}, F(DF), 0x101},
    {"ScasbAdvancesDi", {0xAE}, {{SI, 0x10}, {DI, 0x20}}, F(0), {{DI, 0x21}}, F(0), 0x101},
    {"ScaswGoesBackWithDf", {0xAF}, {{DI, 0x20}}, F(DF), {{DI, 0x1E}}, F(DF), 0x101},
    // Segment prefixes cost a step and do nothing else.
    {"PrefixEs", {0x26}, {}, F(CF), {}, F(CF), 0x101},
    {"PrefixCs", {0x2E}, {}, F(0), {}, F(0), 0x101},
    {"PrefixSs", {0x36}, {}, F(0), {}, F(0), 0x101},
    {"PrefixDs", {0x3E}, {}, F(0), {}, F(0), 0x101},
    // Conditional jumps, taken to 0x112 or not to 0x102.
    {"JbTaken", {0x72, 0x10}, {}, F(CF), {}, F(CF), 0x112},
    {"JbNotTaken", {0x72, 0x10}, {}, F(0), {}, F(0), 0x102},
    {"JaeTaken", {0x73, 0x10}, {}, F(0), {}, F(0), 0x112},
    {"JaeNotTaken", {0x73, 0x10}, {}, F(CF), {}, F(CF), 0x102},
    {"JneTaken", {0x75, 0x10}, {}, F(0), {}, F(0), 0x112},
    {"JneNotTaken", {0x75, 0x10}, {}, F(ZF), {}, F(ZF), 0x102},
    {"JbeTakenOnZero", {0x76, 0x10}, {}, F(ZF), {}, F(ZF), 0x112},
    {"JbeTakenOnCarry", {0x76, 0x10}, {}, F(CF), {}, F(CF), 0x112},
    {"JbeNotTaken", {0x76, 0x10}, {}, F(0), {}, F(0), 0x102},
    {"JaTaken", {0x77, 0x10}, {}, F(0), {}, F(0), 0x112},
    {"JaNotTakenOnCarry", {0x77, 0x10}, {}, F(CF), {}, F(CF), 0x102},
    {"JaNotTakenOnZero", {0x77, 0x10}, {}, F(ZF), {}, F(ZF), 0x102},
    {"JlTakenOnSignOnly", {0x7C, 0x10}, {}, F(SF), {}, F(SF), 0x112},
    {"JlTakenOnOverflowOnly", {0x7C, 0x10}, {}, F(OF), {}, F(OF), 0x112},
    {"JlNotTakenOnBoth", {0x7C, 0x10}, {}, F(SF | OF), {}, F(SF | OF), 0x102},
    {"JlNotTakenOnNeither", {0x7C, 0x10}, {}, F(0), {}, F(0), 0x102},
    {"JgeTakenOnBoth", {0x7D, 0x10}, {}, F(SF | OF), {}, F(SF | OF), 0x112},
    {"JgeNotTaken", {0x7D, 0x10}, {}, F(SF), {}, F(SF), 0x102},
    {"JleTakenOnZero", {0x7E, 0x10}, {}, F(ZF), {}, F(ZF), 0x112},
    {"JleTakenOnOverflowOnly", {0x7E, 0x10}, {}, F(OF), {}, F(OF), 0x112},
    {"JleNotTaken", {0x7E, 0x10}, {}, F(SF | OF), {}, F(SF | OF), 0x102},
    {"JgTaken", {0x7F, 0x10}, {}, F(0), {}, F(0), 0x112},
    {"JgTakenOnBoth", {0x7F, 0x10}, {}, F(SF | OF), {}, F(SF | OF), 0x112},
    {"JgNotTakenOnZero", {0x7F, 0x10}, {}, F(ZF), {}, F(ZF), 0x102},
    {"JgNotTakenOnSignOnly", {0x7F, 0x10}, {}, F(SF), {}, F(SF), 0x102},
    {"JmpRel8Backwards", {0xEB, 0xF0}, {}, F(0), {}, F(0), 0xF2},
    {"JmpRel16", {0xE9, 0x00, 0x10}, {}, F(0), {}, F(0), 0x1103},
    {"JmpRel16ToItself", {0xE9, 0xFD, 0xFF}, {}, F(0), {}, F(0), 0x100},
    // LOOP and LOOPNZ count CX down first.
    {"LoopFallsThroughAtOne", {0xE2, 0xFE}, {{CX, 1}}, F(0), {{CX, 0}}, F(0), 0x102},
    {"LoopFromZeroWraps", {0xE2, 0xFE}, {{CX, 0}}, F(0), {{CX, 0xFFFF}}, F(0), 0x100},
    {"LoopTaken", {0xE2, 0xFE}, {{CX, 2}}, F(ZF), {{CX, 1}}, F(ZF), 0x100},
    {"LoopnzTaken", {0xE0, 0xFE}, {{CX, 2}}, F(0), {{CX, 1}}, F(0), 0x100},
    {"LoopnzStopsOnZero", {0xE0, 0xFE}, {{CX, 2}}, F(ZF), {{CX, 1}}, F(ZF), 0x102},
    {"LoopnzStopsOnCount", {0xE0, 0xFE}, {{CX, 1}}, F(0), {{CX, 0}}, F(0), 0x102},
};

// The fixture carries no state of its own; each row of kCases becomes one independent test.
class GoldenTest : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenTest, OneStepLeavesExpectedState) {
    const Golden& g = GetParam();
    // Each test builds its own program, so window writes from one case cannot leak into another.
    TestProgram p;
    p.code = g.code;
    p.window = g.windowIn;
    // With a limit of one, Run stops after a single instruction and must answer EMU_STEP_LIMIT. A
    // jump's target is therefore never fetched, which is why targets such as 0x180 or 0x1103 need
    // no code there.
    p.stepLimit = 1;
    Emulator16 emu = MakeEmulator(p);
    // Set after MakeEmulator so the row's flags win over whatever the emulator was built with.
    emu.State.Flags = g.flagsIn;
    for (const auto& [reg, value] : g.in)
        emu.State.Regs[reg] = value;
    // Copied only after the inputs are in place, so expected starts equal to the input state. Only
    // the listed changes and the flags are then overwritten.
    MachineState expected = emu.State;
    for (const auto& [reg, value] : g.changed)
        expected.Regs[reg] = value;
    // Flags are compared as a whole word. An instruction that leaves a stale flag set, or clears
    // one it should keep (as INC and DEC must keep CF), fails here.
    expected.Flags = g.flagsOut;

    // Any other answer, such as EMU_UNSUPPORTED or a range error, means the instruction did not
    // complete one step.
    EXPECT_EQ(emu.Run(), EMU_STEP_LIMIT);
    EXPECT_EQ(emu.State.Regs, expected.Regs);
    // Printed in hex because the values are bit masks; decimal output would hide which flag
    // differs.
    EXPECT_EQ(emu.State.Flags, expected.Flags)
        << std::hex << "got " << emu.State.Flags << " want " << expected.Flags;
    // Jump cases check the arithmetic here. JbTaken ends at 0x100 + 2 + 0x10 = 0x112.
    // JmpRel8Backwards ends at 0x102 - 0x10 = 0xF2. JmpRel16ToItself ends at 0x103 - 3 = 0x100.
    EXPECT_EQ(emu.Ip(), g.ipOut);
    // A single executed instruction counts as exactly one step, including a lone segment prefix.
    EXPECT_EQ(emu.Steps(), 1u);
    // Reads p.window after the run, so a changing case such as Grp80SubWindow (0x00 to 0xFF)
    // passes only if the run's writes land in this vector.
    EXPECT_EQ(p.window, g.windowOut.empty() ? g.windowIn : g.windowOut);
}

// The lambda turns each row's name into the test's suffix, so a failing instruction is reported by
// name.
INSTANTIATE_TEST_SUITE_P(Instructions, GoldenTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Forms outside the set: each answers EMU_UNSUPPORTED and changes nothing, not even the
// position or the step count.
struct Refused {
    // Passed through std::string at the instantiation, so it must be a non-null literal that gtest
    // accepts as a name.
    const char* name;
    // Only the bytes differ between rows; start state and window are fixed by the test body.
    Bytes code;
};

// Several rows reuse an accepted opcode with another operand form. For example, 0x0B with two
// registers passes as OrR16Rm16Registers, but 0x0B 0x07, a memory operand, is refused. Likewise
// 0x8D is accepted only with a bare displacement, and 0xC7 only with a register target. These rows
// pin that boundary.
const Refused kRefused[] = {
    {"OrMemoryRm8", {0x08, 0x07}},
    {"OrMemoryRm16", {0x09, 0x07}},
    {"OrMemoryR8", {0x0A, 0x07}},
    {"OrMemoryR16", {0x0B, 0x07}},
    {"AndRegisters", {0x20, 0xC0}},
    {"AndR16", {0x23, 0xC0}},
    {"AndAlImm8", {0x24, 0x01}},
    {"AndAxImm16", {0x25, 0x01, 0x00}},
    {"Grp80OrMemory", {0x80, 0x0F, 1}},
    {"Grp80And", {0x80, 0xE0, 1}},
    {"Grp81AndMemory", {0x81, 0x27, 1, 0}},
    {"Grp83Memory", {0x83, 0x07, 1}},
    {"Grp83And", {0x83, 0xE0, 1}},
    {"LeaBaseRegister", {0x8D, 0x37}},
    {"LeaDisp8", {0x8D, 0x76, 0x00}},
    {"LeaRegisterForm", {0x8D, 0xC0}},
    {"MovC7Memory", {0xC7, 0x06, 0x00, 0x02, 0x34, 0x12}},
    {"MovMemoryAl", {0x88, 0x07}},
    {"Je", {0x74, 0x00}},
    {"TestByte", {0xF6, 0xC0, 0x00}},
    {"MulWord", {0xF7, 0xE0}},
    {"DivByte", {0xF6, 0xF0}},
    {"IdivWord", {0xF7, 0xF8}},
    {"FeCall", {0xFE, 0xD0}},
    {"FePush", {0xFE, 0xF0}},
    {"FfCall", {0xFF, 0x10}},
    {"FfJmpMemory", {0xFF, 0x27}},
    {"FfPush", {0xFF, 0xF0}},
};

// A separate fixture so refused forms are reported apart from the golden suite.
class RefusedTest : public ::testing::TestWithParam<Refused> {};

// WithRegisters and the window contents are the same for every row, so any change at all shows the
// form was partly carried out.
TEST_P(RefusedTest, AnswersUnsupportedAndChangesNothing) {
    TestProgram p;
    p.code = GetParam().code;
    p.window = {1, 2, 3, 4};
    Emulator16 emu = MakeEmulator(p);
    // BX points at the window, so a memory form that wrongly ran would write there, and the window
    // check below would catch it.
    emu.State = WithRegisters({}, {{AX, 0x1234}, {BX, 0x200}}, F(CF | ZF));
    const MachineState before = emu.State;
    // Compares the entire MachineState, registers and flags together. A refusal may not even clear
    // or set a flag.
    EXPECT_EQ(emu.Run(), EMU_UNSUPPORTED);
    EXPECT_EQ(emu.State, before);
    // Still at the start offset and zero steps, so the refusal must come before the instruction is
    // counted or the position moves.
    EXPECT_EQ(emu.Ip(), 0x100);
    EXPECT_EQ(emu.Steps(), 0u);
    EXPECT_EQ(p.window, (Bytes{1, 2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Forms, RefusedTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Every opcode outside the known set, followed by bytes that would make any form valid.
TEST(Emulator16Opcodes, EveryUnknownOpcodeIsRefused) {
    // Inclusive first-to-last opcode ranges; a single opcode appears as a range of one. For
    // example, {0x50, 0x6F} covers 32 opcodes. 0x74 stands alone because its neighbours 0x72, 0x73
    // and 0x75 to 0x77 are accepted.
    const std::vector<std::pair<int, int>> unknown = {
        {0x06, 0x07}, {0x0E, 0x0F}, {0x16, 0x17}, {0x1E, 0x1F}, {0x27, 0x27}, {0x2F, 0x2F},
        {0x37, 0x37}, {0x3F, 0x3F}, {0x50, 0x6F}, {0x70, 0x71}, {0x74, 0x74}, {0x78, 0x7B},
        {0x84, 0x8C}, {0x8E, 0xA5}, {0xA8, 0xAD}, {0xC0, 0xC6}, {0xC8, 0xCF}, {0xD2, 0xDF},
        {0xE1, 0xE1}, {0xE3, 0xE8}, {0xEA, 0xEA}, {0xEC, 0xF5}, {0xFB, 0xFD}};
    for (const auto& [first, last] : unknown) {
        for (int opcode = first; opcode <= last; ++opcode) {
            TestProgram p;
            // The bytes after the opcode give each form an operand byte and room for the longest
            // immediate or displacement. A refusal then comes from the opcode itself, not from the
            // code running out.
            p.code = {static_cast<uint8_t>(opcode), 0xC0, 0, 0, 0, 0};
            Emulator16 emu = MakeEmulator(p);
            // Hex output names the failing opcode directly, since the loop gives no per-opcode
            // test name.
            EXPECT_EQ(emu.Run(), EMU_UNSUPPORTED) << std::hex << opcode;
            // Refusal must happen before a step is counted, as in the per-form suite above.
            EXPECT_EQ(emu.Steps(), 0u) << std::hex << opcode;
        }
    }
}

} // namespace
} // namespace wd::engine::test
