// The memory image builder: chains, PSPs, the BIOS word, broken chains, the trailer the
// stand-in engine reads, and the command-line tool.
#include <gtest/gtest.h>

#include <cstdlib>

#include "memory_image.h"
#include "test_env.h"
#include "wd/tools/dos_memory_image.h"

namespace wd::tools {
namespace {

// The linear address is seg * 16 + off. There is no bounds check, so callers must stay inside the
// image.
uint8_t ByteAt(const std::vector<uint8_t>& b, uint32_t seg, uint32_t off) {
    return b[seg * 16 + off];
}
// Low byte first, as in the image.
uint16_t WordAt(const std::vector<uint8_t>& b, uint32_t seg, uint32_t off) {
    return static_cast<uint16_t>(b[seg * 16 + off] | b[seg * 16 + off + 1] << 8);
}

TEST(DosMemoryImage, ChainBlocksFollowEachOther) {
    DosMemoryImage image;
    image.SetConventionalKb(639);
    // Each control block sits one paragraph, its header, past the previous block's memory: 0x0100
    // + 0x20 + 1 = 0x0121, and 0x0121 + 0x300 + 1 = 0x0422.
    auto mcbs = LayChain(image, 0x0100, {{8, 0x20}, {0, 0x300, true}, {0, 0x40}});
    image.SetListOfLists(0x0070, 0x0026, mcbs[0]);
    ASSERT_EQ(mcbs, (std::vector<uint16_t>{0x0100, 0x0121, 0x0422}));
    auto b = image.Bytes();
    // Setting the list of lists adds a 16-byte trailer after the 1 MiB of memory.
    ASSERT_EQ(b.size(), kFullMemory + 16);
    struct Expect {
        uint16_t seg;
        char kind;
        uint16_t owner, size;
    } expected[] = {{0x0100, 'M', 8, 0x20}, {0x0121, 'M', 0x0122, 0x300}, {0x0422, 'Z', 0, 0x40}};
    for (const auto& e : expected) {
        EXPECT_EQ(ByteAt(b, e.seg, 0), e.kind);
        EXPECT_EQ(WordAt(b, e.seg, 1), e.owner);
        EXPECT_EQ(WordAt(b, e.seg, 3), e.size);
    }
    EXPECT_EQ(WordAt(b, 0x0122, 0), 0x20CD); // the PSP opens with INT 20h
    // 0x0422 = the PSP at 0x0122 plus its 0x300 paragraphs.
    EXPECT_EQ(WordAt(b, 0x0122, 2), 0x0422); // and knows the top of its memory
    EXPECT_EQ(WordAt(b, 0x0040, 0x13), 639);
    // The first control block's segment sits two bytes below the list offset: 0x26 - 2 = 0x24.
    EXPECT_EQ(WordAt(b, 0x0070, 0x0024), 0x0100); // ES:[BX-2]

    wd::outside::qrm::MemoryImage parsed;
    std::string error;
    // The engine-side parser reads the image back, so trailer and memory must agree with what it
    // expects.
    ASSERT_TRUE(wd::outside::qrm::ParseMemoryImage(b.data(), b.size(), &parsed, &error)) << error;
    EXPECT_TRUE(parsed.hasListOfLists);
    EXPECT_EQ(parsed.listSegment, 0x0070);
    EXPECT_EQ(parsed.listOffset, 0x0026);
    EXPECT_EQ(parsed.memory.size(), kFullMemory);
}

TEST(DosMemoryImage, BrokenChainsLeadWhereTheyShould) {
    struct Case {
        ChainFault fault;
        size_t index;
        uint16_t next; // where the broken block leads (seg + size + 1, 16 bits)
    } cases[] = {
        {ChainFault::Loop, 2, 0x0100},
        {ChainFault::SizeFFFF, 1, 0x0111},
        {ChainFault::Backward, 2, 0x0111},
        {ChainFault::Backward, 0, 0x0100},
    };
    for (const auto& c : cases) {
        DosMemoryImage image;
        auto mcbs = LayChain(image, 0x0100, {{8, 0x10}, {8, 0x10}, {8, 0x10}});
        BreakChain(image, mcbs, c.index, c.fault);
        uint16_t seg = mcbs[c.index];
        auto b = image.Bytes();
        // Every broken block becomes 'M', even the last one, which was 'Z'.
        EXPECT_EQ(ByteAt(b, seg, 0), 'M');
        EXPECT_EQ(static_cast<uint16_t>(seg + WordAt(b, seg, 3) + 1), c.next);
        if (c.fault == ChainFault::SizeFFFF) {
            EXPECT_EQ(WordAt(b, seg, 3), 0xFFFF);
        }
    }
}

TEST(DosMemoryImage, RefusesWhatDoesNotFit) {
    // 0x4F0 is below the 0x500 minimum, and 0xA0008 is not a whole number of paragraphs.
    EXPECT_THROW(DosMemoryImage(0x4F0), std::invalid_argument);
    EXPECT_THROW(DosMemoryImage(0xA0008), std::invalid_argument);
    DosMemoryImage small(0xA0000);
    // 9FFF:0 is linear 0x9FFF0, so 17 bytes end one byte past 0xA0000, while the 16 bytes below
    // fit exactly.
    EXPECT_THROW(small.Poke(0x9FFF, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}),
                 std::out_of_range);
    // The second control block would land at 0x9F00 + 0x100 + 1 = 0xA001, past the 0xA000
    // paragraphs of the image.
    EXPECT_THROW(LayChain(small, 0x9F00, {{8, 0x100}, {8, 0x10}}), std::out_of_range);
    EXPECT_NO_THROW(small.Poke(0x9FFF, 0, std::vector<uint8_t>(16, 0xAA)));
    EXPECT_EQ(small.Bytes().size(), 0xA0000u); // no list of lists, no trailer
}

TEST(DosMemoryImage, ToolWritesWhatTheLibraryBuilds) {
    // The tool's path comes from the environment.
    const char* tool = std::getenv("WD_MEMIMAGE");
    ASSERT_NE(tool, nullptr);
    wd::test::TempDir dir;
    std::string out = (dir / "mem.img").string();
    std::vector<std::string> args = {
        tool,      "--kb",    "639",     "--chain",     "0x100",
        "--block", "8:0x20",  "--block", "0:0x300:psp", "--block",
        "0:0x40",  "--break", "2:loop",  "--pattern",   "0x200:0x10:CD21EB00",
        out};
    // The same image is then rebuilt through the library, including the tool's default list at
    // 0070:0026, and the files are compared byte for byte.
    ASSERT_EQ(wd::test::RunProgram(args, {.outFile = {}, .errFile = {}}), 0);

    DosMemoryImage image;
    image.SetConventionalKb(639);
    auto mcbs = LayChain(image, 0x100, {{8, 0x20}, {0, 0x300, true}, {0, 0x40}});
    BreakChain(image, mcbs, 2, ChainFault::Loop);
    image.SetListOfLists(0x0070, 0x0026, 0x100);
    image.Poke(0x200, 0x10, {0xCD, 0x21, 0xEB, 0x00});
    auto expected = image.Bytes();
    EXPECT_TRUE(wd::test::ReadFile(out) == std::string(expected.begin(), expected.end()));
}

} // namespace
} // namespace wd::tools
