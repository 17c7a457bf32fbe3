/*
 * Builds a flat image of real-mode DOS memory for tests. A segment:offset address maps to the
 * linear offset segment × 16 + offset, and each access is checked against the image size. PutMcb
 * and PutPsp lay down memory control blocks and program segment prefixes. LayChain places a run of
 * blocks one after another, and BreakChain rewrites one block's size to damage the chain. Bytes
 * appends a trailer naming the list of lists only after SetListOfLists has been called.
 */
#include "wd/tools/dos_memory_image.h"

#include <fstream>
#include <stdexcept>

namespace wd::tools {
namespace {

constexpr size_t kMinimumSize = 0x500; // up to the end of the BIOS data area
// These 8 characters start the trailer; the string's terminating zero is never copied.
constexpr char kTrailerMagic[] = "WDMEMLOL";

void PutWordAt(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

// Example: 0x500 and 0x10000 are accepted, while 0x508 is rejected because it is not a multiple of
// 16.
DosMemoryImage::DosMemoryImage(uint32_t size) {
    if (size < kMinimumSize || size > kFullMemory || size % 16 != 0)
        throw std::invalid_argument("memory image size must be whole paragraphs, 0x500 to 1 MiB");
    memory_.assign(size, 0);
}

// Example: 1234:0010 is at 0x12340 + 0x10 = 0x12350. A length of 0 only checks that the address is
// no further than the end.
size_t DosMemoryImage::Linear(uint16_t seg, uint16_t off, size_t length) const {
    size_t at = size_t{seg} * 16 + off;
    if (at + length > memory_.size())
        throw std::out_of_range("memory image: bytes beyond the end of the image");
    return at;
}

void DosMemoryImage::Poke(uint16_t seg, uint16_t off, const std::vector<uint8_t>& bytes) {
    size_t at = Linear(seg, off, bytes.size());
    std::copy(bytes.begin(), bytes.end(), memory_.begin() + static_cast<long>(at));
}

void DosMemoryImage::PokeWord(uint16_t seg, uint16_t off, uint16_t value) {
    PutWordAt(memory_, Linear(seg, off, 2), value);
}

uint16_t DosMemoryImage::PeekWord(uint16_t seg, uint16_t off) const {
    size_t at = Linear(seg, off, 2);
    return static_cast<uint16_t>(memory_[at] | memory_[at + 1] << 8);
}

void DosMemoryImage::SetConventionalKb(uint16_t kb) {
    PokeWord(0x0040, 0x0013, kb);
}

// The word just below the list of lists holds the first MCB's segment, so the list needs at least
// 2 bytes below it. Linear with length 0 checks only that the list's address lies within the
// image. The trailer appears only if this is called before Bytes.
void DosMemoryImage::SetListOfLists(uint16_t seg, uint16_t off, uint16_t firstMcb) {
    size_t at = size_t{seg} * 16 + off;
    if (at < 2)
        throw std::out_of_range("memory image: the list of lists needs a word below it");
    Linear(seg, off, 0);
    PutWordAt(memory_, at - 2, firstMcb);
    hasList_ = true;
    listSeg_ = seg;
    listOff_ = off;
}

// An MCB is 16 bytes: the kind byte at 0, the owner word at 1 and the size in paragraphs at 3; the
// remaining bytes keep what they held.
void DosMemoryImage::PutMcb(uint16_t seg, char kind, uint16_t owner, uint16_t paragraphs) {
    size_t at = Linear(seg, 0, 16);
    memory_[at] = static_cast<uint8_t>(kind);
    PutWordAt(memory_, at + 1, owner);
    PutWordAt(memory_, at + 3, paragraphs);
}

// Of the 256-byte prefix, only the INT 20h opcode, the top-segment word at 2 and the parent word
// at 0x16 are written.
void DosMemoryImage::PutPsp(uint16_t seg, uint16_t topSegment, uint16_t parent) {
    size_t at = Linear(seg, 0, 0x100);
    memory_[at] = 0xCD; // INT 20h
    memory_[at + 1] = 0x20;
    PutWordAt(memory_, at + 2, topSegment);
    PutWordAt(memory_, at + 0x16, parent);
}

// Trailer layout: 8 magic bytes, the list's segment word, its offset word and 4 zero bytes, 16
// bytes in all.
std::vector<uint8_t> DosMemoryImage::Bytes() const {
    std::vector<uint8_t> bytes = memory_;
    if (hasList_) {
        bytes.insert(bytes.end(), kTrailerMagic, kTrailerMagic + 8);
        bytes.resize(bytes.size() + 8, 0);
        PutWordAt(bytes, memory_.size() + 8, listSeg_);
        PutWordAt(bytes, memory_.size() + 10, listOff_);
    }
    return bytes;
}

void DosMemoryImage::Write(const std::filesystem::path& file) const {
    std::vector<uint8_t> bytes = Bytes();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write the memory image " + file.string());
}

// Each MCB sits one paragraph before its block, and the next MCB follows the block. Example: first
// 0x1000 with blocks of 0x20 and 0x10 paragraphs gives MCBs at 0x1000 and 0x1021, with the last
// one marked 'Z'. A PSP block owns itself and records b.owner as its parent and the segment after
// it as its top.
std::vector<uint16_t> LayChain(DosMemoryImage& image, uint16_t first,
                               const std::vector<MemoryBlock>& blocks) {
    std::vector<uint16_t> mcbs;
    uint32_t seg = first;
    for (size_t i = 0; i < blocks.size(); ++i) {
        // seg is 32-bit, so the sum below cannot wrap before this check catches it.
        if (seg > 0xFFFF)
            throw std::out_of_range("memory image: the chain runs past segment FFFF");
        const MemoryBlock& b = blocks[i];
        auto at = static_cast<uint16_t>(seg);
        auto memory = static_cast<uint16_t>(seg + 1);
        uint16_t owner = b.psp ? memory : b.owner;
        image.PutMcb(at, i + 1 == blocks.size() ? 'Z' : 'M', owner, b.paragraphs);
        if (b.psp)
            image.PutPsp(memory, static_cast<uint16_t>(seg + 1 + b.paragraphs), b.owner);
        mcbs.push_back(at);
        seg += 1u + b.paragraphs;
    }
    return mcbs;
}

// Keeps the owner and forces kind 'M', so a walker reads on past the damaged block; other faults
// get size FFFF. Loop makes the next MCB land on the first one: with first 0x1000 and the block at
// 0x1021, 0x1000 - 0x1021 - 1 wraps to 0xFFDE, and 0x1021 + 1 + 0xFFDE wraps to 0x1000. Backward
// points at the previous block's MCB, or at the block itself when the index is 0.
void BreakChain(DosMemoryImage& image, const std::vector<uint16_t>& mcbs, size_t index,
                ChainFault fault) {
    uint16_t seg = mcbs.at(index);
    uint16_t owner = image.PeekWord(seg, 1);
    uint16_t size = 0xFFFF;
    if (fault == ChainFault::Loop)
        size = static_cast<uint16_t>(mcbs.front() - seg - 1);
    else if (fault == ChainFault::Backward)
        size = static_cast<uint16_t>(mcbs[index == 0 ? 0 : index - 1] - seg - 1);
    image.PutMcb(seg, 'M', owner, size);
}

} // namespace wd::tools
