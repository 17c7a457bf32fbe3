#pragma once
// VBA module streams of the Office 97 layout for the tests: the chain of fields to the
// p-code, the line records and p-code lines, and a tail that is a valid compressed
// source container; and p-code lines forged to give a chosen checksum.
#include <cstdint>
#include <string>
#include <vector>

namespace wd::engine::test {

struct PcodeLine {
    std::vector<uint16_t> words; // the line's bytes as 16-bit words
    // An empty line: no p-code, stored with this offset.
    bool empty = false;
    uint32_t emptyMark = 0xFFFF;
};

struct Vba5Module {
    std::vector<PcodeLine> lines;
    std::string source; // compressed into the tail
};

std::string BuildVba5Module(const Vba5Module& module);

// The source container of the compressed form: literal tokens only, a flag byte before
// every eight.
std::string CompressSource(const std::string& text);

// Lines of two-byte instructions whose p-code checksum is target; the opcode words' free
// bits 10-15 carry the solution. Checked against the library's own checksum.
std::vector<PcodeLine> ForgePcode(uint32_t target);

// The module's p-code checksum as the library computes it.
bool ModuleChecksum(const Vba5Module& module, uint32_t& crc);

// Where the tail of a built module starts.
size_t TailOffset(const std::string& module);

} // namespace wd::engine::test
