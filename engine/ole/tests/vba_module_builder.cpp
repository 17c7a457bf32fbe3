/*
 * Builds VBA module streams for the tests: a zero-filled header whose offset fields chain to the
 * p-code area, then the line records and p-code laid out by Lay, then the source in the compressed
 * container. TailOffset reads the line count and code size back to find that tail. ForgePcode
 * finds one p-code line whose checksum, from the library's PcodeCrc over the same Lay, equals a
 * chosen value by solving over GF(2).
 */
#include "vba_module_builder.h"

#include "ole/vba_pcode.h"
#include "test_bytes.h"

#include <stdexcept>

namespace wd::engine::test {
namespace {

// The chain of fields as real modules have it: a = 0, one 16-byte record, x = 16, y = 8.
constexpr uint32_t kA = 0;
constexpr uint16_t kN = 1;
constexpr uint32_t kX = 16;
constexpr uint32_t kY = 8;
// Each offset follows from the ones before it: kB = 0 + 81 + 16 = 97, kQ = 97 + 10 + 16 = 123,
// kDField = 123 + 81 + 8 = 212, so kD = 216.
constexpr size_t kB = kA + 81 + 16 * kN;
constexpr size_t kQ = kB + 10 + kX;
constexpr size_t kDField = kQ + 81 + kY;
constexpr uint32_t kD = kDField + 4;
constexpr char kHead[] = "\x01\x16\x01\x00\x06\xB6\x00\xFF\xFF\x01\x01";

// A chunk holds 4096 bytes of source; one of literals only holds at most this many.
constexpr size_t kDecompressedChunk = 4096;
// 3640 literals take 455 flag bytes, 4095 bytes of data in all. A 3641st literal needs a 456th
// flag byte, which pushes the header's 12-bit size value to 4097 + 2 - 3 = 4096.
constexpr size_t kChunkText = 3640;

struct Area {
    std::string code;
    std::string lines;
};

Area Lay(const std::vector<PcodeLine>& lines) {
    Area a;
    for (const PcodeLine& line : lines) {
        // In each 12-byte record, bytes 4-5 give the line's p-code length in bytes and bytes 8-11
        // its offset in the code area. An empty line keeps length 0 and stores its mark as the
        // offset.
        std::string record(12, '\0');
        if (line.empty) {
            Set32(record, 8, line.emptyMark);
        } else {
            Set16(record, 4, static_cast<uint16_t>(line.words.size() * 2));
            Set32(record, 8, static_cast<uint32_t>(a.code.size()));
            for (uint16_t w : line.words) {
                // Words go out little-endian, so the line {1, 2, 3} adds 01 00 02 00 03 00 and
                // gets length 6 at offset 0.
                a.code += static_cast<char>(w);
                a.code += static_cast<char>(w >> 8);
            }
        }
        a.lines += record;
    }
    return a;
}

bool Checksum(const std::vector<PcodeLine>& lines, uint32_t& crc) {
    Area a = Lay(lines);
    return PcodeCrc(reinterpret_cast<const uint8_t*>(a.code.data()), a.code.size(),
                    reinterpret_cast<const uint8_t*>(a.lines.data()),
                    static_cast<uint16_t>(lines.size()), crc);
}

} // namespace

std::string CompressSource(const std::string& text) {
    std::string out = "\x01";
    size_t at = 0;
    // Whole chunks of 4096 bytes go uncompressed; the last one is literals only, padded
    // with blanks to a whole chunk when its literals would not fit a compressed one.
    for (; text.size() - at > kChunkText; at += kDecompressedChunk) {
        std::string piece = text.substr(at, kDecompressedChunk);
        piece.resize(kDecompressedChunk, ' ');
        out += "\xFF\x3F";
        out += piece;
    }
    // Text that ends exactly on a chunk boundary gets no trailing literal chunk.
    if (at == text.size() && at != 0)
        return out;
    const std::string piece = text.substr(at);
    std::string data;
    for (size_t k = 0; k < piece.size(); k += 8) {
        data += '\0';
        data += piece.substr(k, 8);
    }
    // A 10-byte piece gives two zero flag bytes and 12 bytes of data, so the header is 0xB000 |
    // (12 + 2 - 3) = 0xB00B.
    const uint16_t head = static_cast<uint16_t>(0xB000 | (data.size() + 2 - 3));
    out += static_cast<char>(head);
    out += static_cast<char>(head >> 8);
    return out + data;
}

std::string BuildVba5Module(const Vba5Module& module) {
    const Area area = Lay(module.lines);
    const size_t m = module.lines.size();
    // e is where the records end. The code size sits at e + 6 and the p-code starts at e + 10; one
    // line gives e = 216 + 66 + 12 = 294.
    const size_t e = kD + 66 + 12 * m;
    std::string b(e + 10, '\0');
    b.replace(0, sizeof kHead - 1, kHead, sizeof kHead - 1);
    Set32(b, 11, kA);
    Set16(b, kA + 79, kN);
    Set32(b, kB, kX);
    Set32(b, kQ, kY);
    Set32(b, kDField, kD);
    // From kD + 60 come the 0xCAFE mark, layout version 1 and the 16-bit line count, which
    // TailOffset reads back.
    Set16(b, kD + 60, 0xCAFE);
    Set16(b, kD + 62, 1);
    Set16(b, kD + 64, static_cast<uint16_t>(m));
    b.replace(kD + 66, area.lines.size(), area.lines);
    Set32(b, e + 6, static_cast<uint32_t>(area.code.size()));
    return b + area.code + CompressSource(module.source);
}

size_t TailOffset(const std::string& module) {
    const uint16_t m = static_cast<uint8_t>(module[kD + 64]) | static_cast<uint8_t>(module[kD + 65])
                                                                   << 8;
    // Recomputes the builder's e from the stored line count, then adds the stored code size. For
    // the lines {1, 2, 3} this gives 294 + 10 + 6 = 310.
    const size_t e = kD + 66 + 12 * size_t{m};
    uint32_t s = 0;
    for (int i = 3; i >= 0; --i)
        s = s << 8 | static_cast<uint8_t>(module[e + 6 + i]);
    return e + 10 + s;
}

bool ModuleChecksum(const Vba5Module& module, uint32_t& crc) {
    return Checksum(module.lines, crc);
}

std::vector<PcodeLine> ForgePcode(uint32_t target) {
    // Two-byte instructions whose opcodes neither skip a line nor stay out of the sum.
    for (uint16_t base = 1; base + 7 <= 30; ++base) {
        PcodeLine line;
        for (uint16_t k = 0; k < 8; ++k)
            line.words.push_back(static_cast<uint16_t>(base + k));
        std::vector<PcodeLine> lines = {line};
        uint32_t zero = 0;
        if (!Checksum(lines, zero))
            throw std::runtime_error("the base p-code has no checksum");
        // The effect of each free bit.
        std::vector<uint32_t> column;
        for (size_t word = 0; word < 8; ++word)
            for (int bit = 10; bit < 16; ++bit) {
                std::vector<PcodeLine> flipped = lines;
                flipped[0].words[word] ^= static_cast<uint16_t>(1u << bit);
                uint32_t crc = 0;
                Checksum(flipped, crc);
                // There are 48 columns, ordered word by word. Column c is bit 10 + c % 6 of word c
                // / 6, so c = 13 is bit 11 of word 2.
                column.push_back(crc ^ zero);
            }
        // Gaussian elimination over GF(2), keeping which bits make each basis vector.
        std::vector<std::pair<uint32_t, uint64_t>> basis(32, {0, 0});
        for (size_t c = 0; c < column.size(); ++c) {
            uint32_t v = column[c];
            uint64_t made = uint64_t{1} << c;
            for (int top = 31; top >= 0 && v; --top) {
                if (!(v >> top & 1))
                    continue;
                if (!basis[top].first) {
                    basis[top] = {v, made};
                    v = 0;
                    break;
                }
                v ^= basis[top].first;
                made ^= basis[top].second;
            }
        }
        // The chosen bits must change the checksum by target XOR zero. Reducing that value from
        // the top bit down collects the needed columns in choice.
        uint32_t want = target ^ zero;
        uint64_t choice = 0;
        for (int top = 31; top >= 0 && want; --top) {
            if (!(want >> top & 1) || !basis[top].first)
                continue;
            want ^= basis[top].first;
            choice ^= basis[top].second;
        }
        if (want != 0)
            continue;
        for (size_t c = 0; c < column.size(); ++c)
            if (choice >> c & 1)
                lines[0].words[c / 6] ^= static_cast<uint16_t>(1u << (10 + c % 6));
        // The library treats a running value of 0 as all ones: the map is nearly linear.
        uint32_t got = 0;
        // Only a checksum that really equals target is returned; on a miss the next base is tried.
        if (Checksum(lines, got) && got == target)
            return lines;
    }
    throw std::runtime_error("no p-code gives that checksum");
}

} // namespace wd::engine::test
