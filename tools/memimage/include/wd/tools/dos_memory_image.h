#pragma once
// Builds DOS memory images in the form the stand-in engine reads (raw memory from
// linear address 0, then the trailer that locates DOS's list of lists): memory control
// block chains, program segment prefixes, planted byte patterns, the BIOS word with the
// conventional memory size, and chains broken on purpose.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wd::tools {

inline constexpr uint32_t kFullMemory = 0x100000;
inline constexpr uint32_t kConventionalMemory = 0xA0000;

class DosMemoryImage {
public:
    // `size` bytes of memory, a whole number of paragraphs from 0x500 to 1 MiB, all 0.
    explicit DosMemoryImage(uint32_t size = kFullMemory);

    uint32_t size() const { return static_cast<uint32_t>(memory_.size()); }

    // Bytes at seg:off; throws std::out_of_range when they do not fit in the image.
    void Poke(uint16_t seg, uint16_t off, const std::vector<uint8_t>& bytes);
    void PokeWord(uint16_t seg, uint16_t off, uint16_t value);
    uint16_t PeekWord(uint16_t seg, uint16_t off) const;

    // The BIOS data word 0040:0013: conventional memory in KB.
    void SetConventionalKb(uint16_t kb);

    // Where INT 21h function 52h says the list of lists is; the first memory control
    // block's segment goes into the word just below it.
    void SetListOfLists(uint16_t seg, uint16_t off, uint16_t firstMcb);

    // A memory control block: kind 'M' or 'Z', owner, size in paragraphs.
    void PutMcb(uint16_t seg, char kind, uint16_t owner, uint16_t paragraphs);
    // A program segment prefix at seg:0 (INT 20h, the top of its memory, the parent).
    void PutPsp(uint16_t seg, uint16_t topSegment, uint16_t parent);

    // The image file's bytes; the trailer follows the memory once a list of lists is set.
    std::vector<uint8_t> Bytes() const;
    // Writes Bytes() to a file; throws std::runtime_error on failure.
    void Write(const std::filesystem::path& file) const;

private:
    size_t Linear(uint16_t seg, uint16_t off, size_t length) const;

    std::vector<uint8_t> memory_;
    bool hasList_ = false;
    uint16_t listSeg_ = 0;
    uint16_t listOff_ = 0;
};

struct MemoryBlock {
    uint16_t owner = 0;      // 0 free, else the owner's PSP segment (8 for DOS)
    uint16_t paragraphs = 0; // size of the block's memory, without its header
    bool psp = false;        // the block's memory starts with a program segment prefix
};

// Lays the chain from segment `first` on, block after block, 'M' for all but the last
// ('Z'); a block with a PSP owns itself. Returns each block's control block segment.
std::vector<uint16_t> LayChain(DosMemoryImage& image, uint16_t first,
                               const std::vector<MemoryBlock>& blocks);

enum class ChainFault {
    Loop,     // the block leads back to the chain's first block
    SizeFFFF, // the block's size is 0xFFFF: the next segment is the block itself
    Backward, // the block leads to the block before it (or itself, when it is first)
};

// Breaks the chain laid by LayChain at block `index`, which becomes an 'M' block.
void BreakChain(DosMemoryImage& image, const std::vector<uint16_t>& mcbs, size_t index,
                ChainFault fault);

} // namespace wd::tools
