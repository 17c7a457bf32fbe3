// Runs of the 16-bit emulator: how runs end, the data window's bounds, the code range's
// bounds, and the record a module passes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "emulator16_harness.h"

namespace wd::engine::test {
namespace {

// Each limit of zero or below must stop the run before a single instruction is decoded, so no step
// is counted and the state still equals a default MachineState. INT32_MIN sits beside -1 so that
// the most negative limit also runs nothing.
TEST(Emulator16Run, StepLimitOfZeroOrBelowRunsNothing) {
    for (const int32_t limit : {0, -1, INT32_MIN}) {
        TestProgram p;
        p.code = {0xB0, 0x01}; // MOV AL,1
        p.stepLimit = limit;
        Emulator16 emu = MakeEmulator(p);
        // Streaming the limit tags a failure with the value that caused it.
        EXPECT_EQ(emu.Run(), EMU_STEP_LIMIT) << limit;
        EXPECT_EQ(emu.Steps(), 0u);
        // A default MachineState has every register at zero, so AL being zero shows MOV AL,1 never
        // ran.
        EXPECT_EQ(emu.State, MachineState{});
    }
}

// With no code bytes the start IP already stands at CodeEnd. That counts as the normal end, not as
// leaving the code, even though the limit would allow one step.
TEST(Emulator16Run, EmptyCodeEndsAtOnce) {
    TestProgram p;
    p.stepLimit = 1;
    EXPECT_EQ(EmulateInstructions(p.Record(), p.code, p.window), EMU_END);
}

// EB FE is a rel8 jump of -2. The next IP is 0102h and 0102h - 2 = 0100h, so every step lands back
// on the jump and only the limit ends the run. 32767 and 32768 straddle the signed 16-bit boundary
// and 100000 needs more than 16 bits, so the count must be kept wider.
TEST(Emulator16Run, JumpToItselfStopsAtTheLimit) {
    for (const int32_t limit : {100, 32767, 32768, 100000}) {
        TestProgram p;
        p.code = {0xEB, 0xFE};
        p.stepLimit = limit;
        Emulator16 emu = MakeEmulator(p);
        EXPECT_EQ(emu.Run(), EMU_STEP_LIMIT);
        // The run stops after exactly limit steps, neither one more nor one fewer.
        EXPECT_EQ(emu.Steps(), static_cast<uint32_t>(limit));
        // IP is still 0100h because each jump returns there.
        EXPECT_EQ(emu.Ip(), 0x100);
    }
}

// With limit 2 both MOVs run and the IP then sits at CodeEnd, yet the result is EMU_STEP_LIMIT, so
// the limit is judged before the end. Limit 3 leaves a spare step, and the same code ends with
// EMU_END.
TEST(Emulator16Run, LimitReachedOnTheLastInstructionWinsOverTheEnd) {
    TestProgram p;
    p.code = {0xB0, 0x01, 0xB4, 0x02};
    p.stepLimit = 2;
    EXPECT_EQ(EmulateInstructions(p.Record(), p.code, p.window), EMU_STEP_LIMIT);
    p.stepLimit = 3;
    EXPECT_EQ(EmulateInstructions(p.Record(), p.code, p.window), EMU_END);
}

TEST(Emulator16Run, DecryptionLoopXorsEachByteOnce) {
    TestProgram p;
    // LOOP's FAh is -6 from the IP after it, 010Ch, giving 0106h, which is where the XOR starts.
    p.code = {
        0xBE, 0x04, 0x02, // MOV SI,0204h
        0xB9, 0x10, 0x00, // MOV CX,16
        0x80, 0x34, 0x5A, // XOR BYTE [SI],5Ah
        0x46,             // INC SI
        0xE2, 0xFA,       // LOOP back to the XOR
    };
    // Each window byte holds its own index, so a stray or missed XOR shows in the comparison.
    for (int i = 0; i < 32; ++i)
        p.window.push_back(static_cast<uint8_t>(i));
    Bytes expected = p.window;
    // Indices 4 to 19 are the 16 bytes from SI = 0204h to 0213h, counted from the window's start
    // at 0200h.
    for (int i = 4; i < 20; ++i)
        expected[i] ^= 0x5A;

    Emulator16 emu = MakeEmulator(p);
    EXPECT_EQ(emu.Run(), EMU_END);
    EXPECT_EQ(p.window, expected);
    // Two MOVs, then 16 passes of XOR, INC and LOOP: 2 + 16 * 3 = 50 steps. On the last pass LOOP
    // falls through to CodeEnd.
    EXPECT_EQ(emu.Steps(), 2u + 16 * 3);
    EXPECT_EQ(emu.State.Regs[CX], 0);
    // SI ends one past the last byte handled: 0204h + 16 = 0214h.
    EXPECT_EQ(emu.State.Regs[SI], 0x214);
}

// The window word at 0200h holds 0010h, low byte first. Since AX starts at zero, INC AX makes it 1
// and the ADD makes the word 0011h.
TEST(Emulator16Run, StartsFromZeroRegistersAndInitialFlags) {
    TestProgram p;
    p.code = {
        0x40,                   // INC AX
        0x01, 0x06, 0x00, 0x02, // ADD [0200h],AX
        0x72, 0x02,             // JB +2: CF starts clear, so not taken
        0xEB, 0x00,             // JMP +0
    };
    p.window = {0x10, 0x00};
    EXPECT_EQ(EmulateInstructions(p.Record(), p.code, p.window), EMU_END);
    // 0011h stored low byte first; any other starting AX would leave a different low byte.
    EXPECT_EQ(p.window, (Bytes{0x11, 0x00}));
}

// The ES prefix is run as one step that moves IP to 0101h, and the MOV after it is then refused.
// The prefix is therefore counted although the instruction it prefixes is not.
TEST(Emulator16Run, SegmentPrefixIsAStepOfItsOwn) {
    TestProgram p;
    p.code = {0x26, 0x88, 0x07}; // ES: MOV [BX],AL
    Emulator16 emu = MakeEmulator(p);
    EXPECT_EQ(emu.Run(), EMU_UNSUPPORTED);
    EXPECT_EQ(emu.Steps(), 1u);
    EXPECT_EQ(emu.Ip(), 0x101);
}

// The XOR flips the MOV's immediate at 0106h: 01h XOR 43h = 42h. The emulator fetches the changed
// byte when it reaches that MOV, so AL ends as 42h.
TEST(Emulator16Run, CodeThatChangesItselfRunsTheNewBytes) {
    TestProgram p;
    p.code = {
        0x80, 0x36, 0x06, 0x01, 0x43, // XOR BYTE [0106h],43h
        0xB0, 0x01,                   // MOV AL,1 -> MOV AL,42h
    };
    EmulatorRecord r = p.Record();
    // DataBegin equal to CodeBegin places the window at offset StartIp, 0100h, the same offsets
    // the code has.
    r.DataBegin = r.CodeBegin; // the window is the code itself
    r.DataEnd = r.CodeEnd;
    // Both spans are p.code, so a write through the window is seen by the next fetch.
    Emulator16 emu(r, p.code, p.code);
    EXPECT_EQ(emu.Run(), EMU_END);
    // AH stays zero, so AX is exactly 0042h.
    EXPECT_EQ(emu.State.Regs[AX], 0x42);
}

// Where a memory operand may lie: the window holds 4 bytes at 0200h.
struct WindowCase {
    // Also used as the generated test's name suffix.
    const char* name;
    Bytes code;
    // BX before the run; every operand address below is formed from BX, alone or with SI or a
    // displacement.
    uint16_t bx;
    EmulationResult result;
};

// FE 07 and FF 07 are byte and word INC of [BX]. In the window 0200h–0203h a byte at 0203h fits,
// but a word there would also need 0204h. OffsetWrapsAt64K: FFFFh + 0201h = 10200h, which wraps to
// 0200h. NegativeDisp8: 0201h - 1 = 0200h. Disp16Wraps: FFFFh + 0201h wraps the same way. The last
// four rows cover shift, ALU-read, CMP and NEG forms whose operand lies outside the window.
const WindowCase kWindowCases[] = {
    {"ByteAtFirst", {0xFE, 0x07}, 0x200, EMU_END},
    {"ByteAtLast", {0xFE, 0x07}, 0x203, EMU_END},
    {"ByteJustPast", {0xFE, 0x07}, 0x204, EMU_OUTSIDE_DATA},
    {"ByteJustBefore", {0xFE, 0x07}, 0x1FF, EMU_OUTSIDE_DATA},
    {"WordAtLast", {0xFF, 0x07}, 0x202, EMU_END},
    {"WordStraddlingTheEnd", {0xFF, 0x07}, 0x203, EMU_OUTSIDE_DATA},
    {"WordStraddlingTheStart", {0xFF, 0x07}, 0x1FF, EMU_OUTSIDE_DATA},
    {"OffsetWrapsAt64K", {0xFE, 0x00}, 0xFFFF, EMU_END},        // [BX+SI], SI = 0201h
    {"NegativeDisp8", {0xFE, 0x47, 0xFF}, 0x201, EMU_END},      // [BX-1]
    {"Disp16Wraps", {0xFE, 0x87, 0x01, 0x02}, 0xFFFF, EMU_END}, // [BX+0201h]
    {"ShiftOutside", {0xD1, 0x27}, 0x100, EMU_OUTSIDE_DATA},
    {"AluReadOutside", {0x02, 0x07}, 0x300, EMU_OUTSIDE_DATA},
    {"CmpOutside", {0x80, 0x3F, 0x00}, 0x300, EMU_OUTSIDE_DATA},
    {"NegOutside", {0xF6, 0x1F}, 0x300, EMU_OUTSIDE_DATA},
};

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

// A refused operand must leave the window, the registers and the flags as they were and count no
// step, so the bounds are checked before any write. An accepted INC must change the window.
TEST_P(WindowTest, OperandInsideOrNotExecuted) {
    const WindowCase& c = GetParam();
    TestProgram p;
    p.code = c.code;
    p.window = {1, 2, 3, 4};
    Emulator16 emu = MakeEmulator(p);
    emu.State.Regs[BX] = c.bx;
    // SI matters only to the [BX+SI] case.
    emu.State.Regs[SI] = 0x201;
    // The copy is taken after BX and SI are set, so the comparison covers only the run itself.
    const MachineState before = emu.State;
    EXPECT_EQ(emu.Run(), c.result);
    if (c.result == EMU_OUTSIDE_DATA) {
        EXPECT_EQ(p.window, (Bytes{1, 2, 3, 4}));
        EXPECT_EQ(emu.State, before);
        EXPECT_EQ(emu.Steps(), 0u);
    } else {
        EXPECT_NE(p.window, (Bytes{1, 2, 3, 4}));
    }
}

// The lambda turns each case's name into the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Operands, WindowTest, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// windowAt 0040h lies below StartIp 0100h, so DataBegin is CodeBegin - 0C0h. The INC at 0041h hits
// the window's second byte.
TEST(Emulator16Window, MayLieBelowTheCode) {
    TestProgram p;
    p.windowAt = 0x0040;
    p.code = {0xFE, 0x06, 0x41, 0x00}; // INC BYTE [0041h]
    p.window = {0, 0};
    EXPECT_EQ(EmulateInstructions(p.Record(), p.code, p.window), EMU_END);
    EXPECT_EQ(p.window, (Bytes{0, 1}));
}

// A window at FFF0h of 20h bytes would end at 10010h, past 64 KB. Such a window is treated as
// empty, so even FFF0h, its first byte, is refused.
TEST(Emulator16Window, WindowWhoseEndWrapsPast64KHoldsNothing) {
    TestProgram p;
    p.windowAt = 0xFFF0;
    p.window = Bytes(0x20, 0);
    p.code = {0xFE, 0x06, 0xF0, 0xFF}; // INC BYTE [FFF0h]
    EXPECT_EQ(EmulateInstructions(p.Record(), p.code, p.window), EMU_OUTSIDE_DATA);
}

TEST(Emulator16Window, ReversedWindowHoldsNothing) {
    // DataEnd lies below DataBegin, yet their offsets 0000h and 0010h look ordered.
    TestProgram p;
    // StartIp 0 places CodeBegin at offset 0000h.
    p.startIp = 0;
    Bytes spare(16, 0);
    for (const uint8_t offset : {0x00, 0x02, 0x0F}) {
        p.code = {0xFE, 0x06, offset, 0x00}; // INC BYTE [offset]
        EmulatorRecord r = p.Record();
        // DataBegin is 10000h above CodeBegin, which is offset 0000h in 16 bits. DataEnd at
        // CodeBegin + 10h is offset 0010h.
        r.DataBegin = r.CodeBegin + 0x10000;
        r.DataEnd = r.CodeBegin + 0x10;
        // The reversed pair yields a size of 0 rather than a wrapped, huge one.
        EXPECT_EQ(r.DataSize(), 0u);
        EXPECT_EQ(EmulateInstructions(r, p.code, spare), EMU_OUTSIDE_DATA);
    }
    // spare stays all zero, so none of the three INCs wrote through.
    EXPECT_EQ(spare, Bytes(16, 0));
}

// The record gives a 4-byte window but the span passed holds 2. Offset 0202h is inside the
// record's range yet past the span, and it is refused without a write.
TEST(Emulator16Window, NeverReachesPastAShorterDataSpan) {
    TestProgram p;
    p.code = {0xFE, 0x06, 0x02, 0x02}; // INC BYTE [0202h]
    p.window = {0, 0, 0, 0};
    const EmulatorRecord r = p.Record();
    EXPECT_EQ(EmulateInstructions(r, p.code, std::span(p.window).first(2)), EMU_OUTSIDE_DATA);
    EXPECT_EQ(p.window, (Bytes{0, 0, 0, 0}));
}

// An instruction whose bytes run past CodeEnd is not run and nothing past the end is
// read; a form already refused by its first bytes stays refused.
struct CutCase {
    const char* name;
    Bytes code;
    // The result when the cut instruction is first met; no case counts a step.
    EmulationResult result;
};

// Each code lacks bytes its instruction needs; for example, B8 34 has one immediate byte where MOV
// AX needs two. In the last three rows the opcode, or the opcode and ModRM, already pick a form
// the emulator refuses. Those report EMU_UNSUPPORTED before the missing bytes are noticed, and 88h
// alone is refused before a ModRM is needed.
const CutCase kCutCases[] = {
    {"MovAxImm16", {0xB8, 0x34}, EMU_OUTSIDE_CODE},
    {"MovAlImm8", {0xB0}, EMU_OUTSIDE_CODE},
    {"AddAlImm8", {0x04}, EMU_OUTSIDE_CODE},
    {"AddAxImm16", {0x05, 0x01}, EMU_OUTSIDE_CODE},
    {"ModRmMissing", {0x00}, EMU_OUTSIDE_CODE},
    {"Disp16Cut", {0x00, 0x06, 0x00}, EMU_OUTSIDE_CODE},
    {"Disp8Missing", {0x00, 0x47}, EMU_OUTSIDE_CODE},
    {"Grp80ImmMissing", {0x80, 0xC0}, EMU_OUTSIDE_CODE},
    {"Grp81ImmCut", {0x81, 0xC0, 0x01}, EMU_OUTSIDE_CODE},
    {"Grp83ImmMissing", {0x83, 0xC0}, EMU_OUTSIDE_CODE},
    {"LeaDispCut", {0x8D, 0x36, 0x34}, EMU_OUTSIDE_CODE},
    {"MovC7ImmCut", {0xC7, 0xC0, 0x34}, EMU_OUTSIDE_CODE},
    {"ShiftModRmMissing", {0xD1}, EMU_OUTSIDE_CODE},
    {"NegModRmMissing", {0xF7}, EMU_OUTSIDE_CODE},
    {"IncModRmMissing", {0xFE}, EMU_OUTSIDE_CODE},
    {"JmpRel16Cut", {0xE9, 0x00}, EMU_OUTSIDE_CODE},
    {"JmpRel8Cut", {0xEB}, EMU_OUTSIDE_CODE},
    {"JbCut", {0x72}, EMU_OUTSIDE_CODE},
    {"LoopCut", {0xE2}, EMU_OUTSIDE_CODE},
    {"AndRefusedFirst", {0x80, 0xE0}, EMU_UNSUPPORTED},
    {"LeaFormRefusedFirst", {0x8D, 0x37}, EMU_UNSUPPORTED},
    {"UnknownOpcodeAlone", {0x88}, EMU_UNSUPPORTED},
};

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, StopsWithoutReadingPastTheEnd) {
    TestProgram p;
    p.code = GetParam().code;
    Emulator16 emu = MakeEmulator(p);
    EXPECT_EQ(emu.Run(), GetParam().result);
    // Zero steps and an untouched state show the cut instruction was not partly run.
    EXPECT_EQ(emu.Steps(), 0u);
    EXPECT_EQ(emu.State, MachineState{});
}

INSTANTIATE_TEST_SUITE_P(Instructions, CutTest, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where jumps land: code is 4 bytes at 0100h.
struct LandingCase {
    const char* name;
    Bytes code;
    uint16_t bx;
    EmulationResult result;
    // Steps counted, including the jump itself.
    uint32_t steps;
};

// The code spans 0100h–0103h and ends at 0104h. EB 02 from the next IP 0102h gives 0104h, the end
// itself, so EMU_END; EB 03 gives 0105h and EB FD gives 00FFh. E9 with 0100h from 0103h gives
// 0203h, and E9 with FF00h gives 0003h. FF E3 jumps to BX; 0103h lands on the 88h byte, which is
// refused.
const LandingCase kLandings[] = {
    {"Rel8OntoTheEnd", {0xEB, 0x02, 0xB0, 0x01}, 0, EMU_END, 1},
    {"Rel8PastTheEnd", {0xEB, 0x03, 0xB0, 0x01}, 0, EMU_OUTSIDE_CODE, 1},
    {"Rel8BeforeTheStart", {0xEB, 0xFD, 0xB0, 0x01}, 0, EMU_OUTSIDE_CODE, 1},
    {"Rel16PastTheEnd", {0xE9, 0x00, 0x01, 0x00}, 0, EMU_OUTSIDE_CODE, 1},
    {"Rel16BeforeTheStart", {0xE9, 0x00, 0xFF, 0x00}, 0, EMU_OUTSIDE_CODE, 1},
    {"RegisterOntoTheEnd", {0xFF, 0xE3, 0xB0, 0x01}, 0x104, EMU_END, 1},
    {"RegisterInside", {0xFF, 0xE3, 0xB0, 0x01}, 0x102, EMU_END, 2},
    {"RegisterBelowStartIp", {0xFF, 0xE3, 0xB0, 0x01}, 0x0FF, EMU_OUTSIDE_CODE, 1},
    {"RegisterPastTheEnd", {0xFF, 0xE3, 0xB0, 0x01}, 0x105, EMU_OUTSIDE_CODE, 1},
    {"RegisterIntoAnInstruction", {0xFF, 0xE3, 0xB0, 0x88}, 0x103, EMU_UNSUPPORTED, 1},
};

class LandingTest : public ::testing::TestWithParam<LandingCase> {};

// In every case the jump itself is counted as a step; where it lands is judged only when the next
// instruction is fetched.
TEST_P(LandingTest, NextStepJudgesTheTarget) {
    const LandingCase& c = GetParam();
    TestProgram p;
    p.code = c.code;
    Emulator16 emu = MakeEmulator(p);
    emu.State.Regs[BX] = c.bx;
    EXPECT_EQ(emu.Run(), c.result);
    EXPECT_EQ(emu.Steps(), c.steps);
}

INSTANTIATE_TEST_SUITE_P(Jumps, LandingTest, ::testing::ValuesIn(kLandings),
                         [](const auto& info) { return std::string(info.param.name); });

// JMP AX lands on offset 0107h, so a register target is an offset in the same space as StartIp,
// not a distance from CodeBegin. AL keeps 07h and AH becomes 2, giving 0207h.
TEST(Emulator16Code, RegisterJumpCountsFromStartIp) {
    TestProgram p;
    p.code = {
        0xB8, 0x07, 0x01, // 0100: MOV AX,0107h
        0xFF, 0xE0,       // 0103: JMP AX
        0xB0, 0x01,       // 0105: MOV AL,1 (skipped)
        0xB4, 0x02,       // 0107: MOV AH,2
    };
    Emulator16 emu = MakeEmulator(p);
    EXPECT_EQ(emu.Run(), EMU_END);
    EXPECT_EQ(emu.State.Regs[AX], 0x0207);
}

// CodeEnd one below CodeBegin is a reversed range. Its size is 0, yet the run reports
// EMU_OUTSIDE_CODE rather than the EMU_END an empty ordered range gives.
TEST(Emulator16Code, ReversedCodeRangeIsOutsideAtOnce) {
    TestProgram p;
    EmulatorRecord r = p.Record();
    r.CodeEnd = r.CodeBegin - 1;
    EXPECT_EQ(r.CodeSize(), 0u);
    EXPECT_EQ(EmulateInstructions(r, {}, {}), EMU_OUTSIDE_CODE);
}

// The record claims 4 bytes but the span holds 3. The first MOV runs as step 1, and the second
// would need a byte the span lacks.
TEST(Emulator16Code, NeverReadsPastAShorterCodeSpan) {
    TestProgram p;
    p.code = {0xB0, 0x01, 0xB4, 0x02};
    Emulator16 emu(p.Record(), std::span(p.code).first(3), p.window);
    EXPECT_EQ(emu.Run(), EMU_OUTSIDE_CODE);
    EXPECT_EQ(emu.Steps(), 1u);
}

TEST(Emulator16Record, ReadsTheModuleLayout) {
    // The record is 30 bytes, low byte first: four 32-bit addresses, then 8 filler bytes the
    // checks never read, StartIp at byte 24 and StepLimit at byte 26.
    const uint8_t bytes[30] = {
        0x00, 0x10, 0x00, 0x00,                                     // CodeBegin 1000h
        0x40, 0x10, 0x00, 0x00,                                     // CodeEnd 1040h
        0x00, 0x20, 0x00, 0x00,                                     // DataBegin 2000h
        0x00, 0x22, 0x00, 0x00,                                     // DataEnd 2200h
        0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x00, 0x01, // StartIp 0100h
        0xFF, 0xFF, 0xFF, 0x7F,                                     // StepLimit
    };
    EmulatorRecord r;
    std::memcpy(&r, bytes, sizeof r);
    // Packed fields are copied out before gtest binds references to them.
    EXPECT_EQ(uint32_t{r.CodeBegin}, 0x1000u);
    // 1040h - 1000h = 40h.
    EXPECT_EQ(r.CodeSize(), 0x40u);
    EXPECT_EQ(uint32_t{r.DataBegin}, 0x2000u);
    // 2200h - 2000h = 200h.
    EXPECT_EQ(r.DataSize(), 0x200u);
    EXPECT_EQ(uint16_t{r.StartIp}, 0x100);
    // 7FFFFFFFh read as int32 is INT32_MAX.
    EXPECT_EQ(int32_t{r.StepLimit}, INT32_MAX);
}

} // namespace
} // namespace wd::engine::test
