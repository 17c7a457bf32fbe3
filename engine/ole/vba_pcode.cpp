/*
 * Computes the length of each VBA5 p-code instruction from a table of 252 opcode lengths, and
 * folds a checksum over the opcode words of a module's lines. PcodeCrc walks each 12-byte line
 * record to its slice of the p-code area and steps through the instructions with PcodeLength. It
 * feeds only the two bytes at each instruction's start into Crc32Update, so operand bytes never
 * change the checksum. Lines that are empty or that begin with a skipped opcode are left out, and
 * an instruction whose length cannot be taken within the area fails the whole checksum.
 */
#include "vba_pcode.h"

#include "crc32.h"
#include "wd/tables/table_format.h"

#include <array>

namespace wd::engine {
namespace {

using tables::Load16;
using tables::Load32;

// Lengths that are not fixed: 4 + the second word, 6 + the third word (both raised to
// the next even number), and 4 or 6 by bit 14 of the opcode word.
constexpr uint8_t kPlusFirstWord = 0xF1;
constexpr uint8_t kPlusSecondWord = 0xF2;
constexpr uint8_t kByFlag = 0xF3;
constexpr uint16_t kLongFlag = 0x4000;
// Opcodes are the low 10 bits of the word, but only 0 to 251 have a length; PcodeLength rejects
// 252 and above.
constexpr size_t kOpcodes = 252;

// The lengths of the VBA5 p-code instructions. An outside disassembler's table gives
// other lengths for opcodes 230 and 234; these are the ones the known checksums were
// computed with, so they stay.
constexpr std::array<uint8_t, kOpcodes> BuildTable() {
    // Zero-initialised, so an opcode that no run covers keeps length 0 and the static_assert below
    // refuses to compile.
    std::array<uint8_t, kOpcodes> t{};
    struct Run {
        uint16_t first, last;
        uint8_t length;
    };
    constexpr Run runs[] = {
        {0, 30, 2},
        {31, 35, 4},
        {36, 38, 6},
        {39, 42, 4},
        {43, 45, 6},
        {46, 49, 4},
        {50, 52, 6},
        {53, 54, 4},
        {55, 56, 6},
        {57, 58, 4},
        {59, 60, 6},
        {61, 62, 4},
        {63, 68, 6},
        {69, 69, 4},
        {70, 81, 2},
        {82, 83, 4},
        {84, 86, 2},
        {87, 87, 6},
        {88, 88, 2},
        {89, 89, 6},
        {90, 98, 2},
        {99, 99, 4},
        {100, 110, 2},
        {111, 111, 4},
        {112, 130, 2},
        {131, 131, 4},
        {132, 137, 2},
        {138, 138, 4},
        {139, 140, 2},
        {141, 141, 4},
        {142, 142, 2},
        {143, 144, 6},
        {145, 145, 2},
        {146, 147, 4},
        {148, 149, 2},
        {150, 151, 4},
        {152, 154, 2},
        {155, 155, 4},
        {156, 156, 2},
        {157, 157, 4},
        {158, 158, kPlusFirstWord},
        {159, 159, 2},
        {160, 160, 4},
        {161, 162, 10},
        {163, 163, 2},
        {164, 164, 4},
        {165, 165, 6},
        {166, 166, 4},
        {167, 167, 6},
        {168, 168, 2},
        {169, 169, 4},
        {170, 171, 6},
        {172, 172, 10},
        {173, 173, 2},
        {174, 174, kPlusFirstWord},
        {175, 182, 2},
        {183, 186, 10},
        {187, 189, 2},
        {190, 190, 4},
        {191, 192, 2},
        {193, 193, 4},
        {194, 195, kPlusFirstWord},
        {196, 196, 4},
        {197, 200, 2},
        {201, 201, 4},
        {202, 213, 2},
        {214, 214, 4},
        {215, 215, 2},
        {216, 216, kPlusSecondWord},
        {217, 218, 10},
        {219, 220, kPlusFirstWord},
        {221, 221, 4},
        {222, 223, 2},
        {224, 224, 4},
        {225, 226, 2},
        {227, 227, 4},
        {228, 229, 2},
        {230, 230, 8},
        {231, 231, 2},
        {232, 232, 6},
        {233, 233, 2},
        {234, 234, kByFlag},
        {235, 239, 2},
        {240, 240, 4},
        {241, 249, 2},
        {250, 250, 4},
        {251, 251, 2},
    };
    // Runs are applied in order, so a later run would overwrite an earlier one where they overlap.
    for (const Run& r : runs)
        for (uint16_t op = r.first; op <= r.last; ++op)
            t[op] = r.length;
    return t;
}

constexpr std::array<uint8_t, kOpcodes> PcodeOpcodeTable = BuildTable();

constexpr bool EveryOpcodeHasALength() {
    for (uint8_t length : PcodeOpcodeTable)
        if (length == 0)
            return false;
    return true;
}
static_assert(EveryOpcodeHasALength());

// At a line's start, 216 is matched on the masked opcode but 220 only as the whole word; inside
// the loop both are matched on the masked opcode and left out of the checksum.
constexpr uint16_t kSkipOpcode = 216;
constexpr uint16_t kSkipWord = 220;

// Rounds an odd value up to the next even one: 5 gives 6, 6 stays 6.
uint16_t Even(uint16_t value) {
    return static_cast<uint16_t>(value + (value & 1));
}

} // namespace

uint16_t PcodeLength(const uint8_t* instruction, size_t available) {
    if (available < 2)
        return kPcodeInvalid;
    const uint16_t word = Load16(instruction);
    // The bits above the mask are flags; bit 14 chooses the length of the kByFlag opcode.
    const uint16_t opcode = word & kPcodeOpcodeMask;
    if (opcode >= kOpcodes)
        return kPcodeInvalid;
    switch (const uint8_t length = PcodeOpcodeTable[opcode]) {
    case kPlusFirstWord:
        // For example, opcode 158 with 7 in the word at +2 gives 4 + 8 = 12 bytes.
        return available < 4 ? kPcodeInvalid
                             : static_cast<uint16_t>(4 + Even(Load16(instruction + 2)));
    case kPlusSecondWord:
        return available < 6 ? kPcodeInvalid
                             : static_cast<uint16_t>(6 + Even(Load16(instruction + 4)));
    case kByFlag:
        // Needs no length word, so two available bytes are enough.
        return (word & kLongFlag) ? 6 : 4;
    default:
        return length;
    }
}

bool PcodeCrc(const uint8_t* code, size_t size, const uint8_t* lines, uint16_t count,
              uint32_t& crc) {
    // Starts from 0 for every module, so checksums are comparable only with ones computed the same
    // way.
    crc = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* line = lines + static_cast<size_t>(i) * kPcodeLineSize;
        const uint32_t offset = Load32(line + kPcodeLineOffset);
        // An empty line is stored with either mark.
        if (offset == 0xFFFF || offset == 0xFFFFFFFF)
            continue;
        const uint16_t bytes = Load16(line + kPcodeLineBytes);
        // Written as bytes > size - offset so the sum cannot overflow: with size 100, offset 90
        // and bytes 20, 20 > 10 fails.
        if (offset > size || bytes > size - offset)
            return false;
        size_t at = offset;
        const size_t end = offset + bytes;
        if (at < end) {
            // The first opcode word must fit in the area even when the line's own byte count says
            // it does.
            if (size - at < 2)
                return false;
            const uint16_t first = Load16(code + at);
            if ((first & kPcodeOpcodeMask) == kSkipOpcode || first == kSkipWord)
                continue;
        }
        while (at < end) {
            // available is what remains of the whole area, not of the line, so an instruction may
            // run past the line's end; the loop then stops.
            const uint16_t length = PcodeLength(code + at, size - at);
            if (length == kPcodeInvalid)
                return false;
            const uint16_t opcode = Load16(code + at) & kPcodeOpcodeMask;
            if (opcode != kSkipOpcode && opcode != kSkipWord)
                crc = Crc32Update(code, static_cast<uint32_t>(at), 2, crc);
            at += length;
        }
    }
    return true;
}

} // namespace wd::engine
