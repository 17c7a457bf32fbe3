// The memory scan over DOS memory images: the chain of memory control blocks, program
// segment prefixes, the window of each block, the top of memory, harmless hits, broken
// chains and failed requests.
#include "fake_engine.h"
#include "library_state.h"
#include "memory_image.h"
#include "table_fixtures.h"

#include "wd/tools/dos_memory_image.h"

#include <gtest/gtest.h>

#include <functional>

namespace wd::engine::test {
namespace {

using tools::DosMemoryImage;

// Each pattern is planted as its raw bytes, and all three are 24 bytes long, which the window
// cases below depend on.
const std::string kResident = "WDTEST:RESIDENT:INERT:01";
const std::string kHarmless = "WDTEST:HARMLESS:INERT:01";
const std::string kFileOnly = "WDTEST:FILEONLY:INERT:01";

// Segment of the first memory control block, handed to SetListOfLists as the start of the chain.
constexpr uint16_t kChain = 0x0100;
// 639 KB in paragraphs: 639 × 1024 bytes / 16 bytes per paragraph = 639 × 64 = 40896.
constexpr uint16_t kTop639 = 639 * 64; // 0x9FC0

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

tables::SignatureSource Signature(const std::string& name, uint32_t flags,
                                  const std::string& pattern) {
    tables::SignatureSource s;
    s.name = name;
    s.flags = flags;
    s.pattern = Bytes(pattern);
    return s;
}

// A chain of four blocks: DOS's own, a program with its prefix (8 KB), a free block of
// 12 KB, and the last one.
struct Memory {
    DosMemoryImage image;
    std::vector<uint16_t> mcbs;

    // 640 KB is only the default; a case may set another size afterwards, before the image is
    // parsed.
    Memory() {
        image.SetConventionalKb(640);
        mcbs = tools::LayChain(image, kChain, {{8, 0x20}, {0, 0x200, true}, {0, 0x300}, {0, 0x40}});
        image.SetListOfLists(0x0070, 0x0026, kChain);
    }
    // Bytes at an offset of block i's memory.
    void Plant(size_t block, uint16_t offset, const std::string& text) {
        // mcbs[block] is the control block's segment and its memory starts one paragraph on, so
        // offset 0 is the first byte after the control block.
        image.Poke(static_cast<uint16_t>(mcbs[block] + 1), offset, Bytes(text));
    }
};

struct Found {
    uint32_t status;
    int32_t handle;
    std::string name;
    uint32_t flags;
};

class MemoryScan : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngineForTest();
        tables::TableSource src = SmallSource(0);
        src.signatures = {Signature("WD-Test-Resident", 0x00000021, kResident),
                          Signature("gBWD-Test-Harmless", 0x00000001, kHarmless),
                          Signature("WD-Test-File-Only", 0x00004001, kFileOnly)};
        // Every test starts from a loaded set with these three signatures; a failed load stops the
        // test here.
        ASSERT_EQ(LoadForSearch(BuildSet(src)), status::kClean);
    }

    // The image goes through the same parser a memory image file would. An ASSERT failure here
    // returns only from this helper, so the calling loop goes on to its later checks.
    void UseImage(const DosMemoryImage& image) {
        std::vector<uint8_t> bytes = image.Bytes();
        outside::qrm::MemoryImage parsed;
        std::string error;
        ASSERT_TRUE(outside::qrm::ParseMemoryImage(bytes.data(), bytes.size(), &parsed, &error))
            << error;
        engine.SetMemory(parsed.memory, parsed.listSegment, parsed.listOffset);
    }

    Found Scan() {
        // Clearing the log first makes MemoryReads count only this scan's requests.
        engine.ClearLog();
        ScanCall call(SF_SCAN_MEMORY);
        call.Run();
        // On a hit, Handle carries the segment of the control block that held it, or kTop639 for
        // the top, as Windows checks.
        return {call.block.Status, call.block.Handle, call.virusName, call.block.Flags};
    }

    size_t MemoryReads() const {
        size_t n = 0;
        for (const auto& r : engine.Log())
            n += r.code == REQ_READ_MEMORY;
        return n;
    }

    FakeEngine& engine = FakeEngine::Get();
};

TEST_F(MemoryScan, Windows) {
    constexpr int kTop = -1;
    constexpr int kNone = -2;
    struct Case {
        const char* what;
        std::function<void(Memory&)> plant;
        int block; // whose control block is reported; kTop the top segment
        uint16_t kb = 640;
    };
    // Window edges by the numbers: the 24-byte pattern at offset 4072 of the program block ends at
    // byte 4095, inside the window from 256 up to 4096 (3,840 bytes), while at 4073 it reaches
    // byte 4096. The 12 KB free block is searched for 4,096 bytes from offset 0, and the top for
    // 640 bytes: 616 + 24 = 640 fits, 617 does not.
    const Case cases[] = {
        {"nothing", [](Memory&) {}, kNone},
        {"the first block", [](Memory& m) { m.Plant(0, 0, kResident); }, 0},
        {"the last block", [](Memory& m) { m.Plant(3, 1000, kResident); }, 3},
        {"a prefix's first 256 bytes are passed over",
         [](Memory& m) { m.Plant(1, 255, kResident); }, kNone},
        {"from the prefix's 256th byte", [](Memory& m) { m.Plant(1, 256, kResident); }, 1},
        {"3,840 bytes after a prefix", [](Memory& m) { m.Plant(1, 4072, kResident); }, 1},
        {"not one byte more", [](Memory& m) { m.Plant(1, 4073, kResident); }, kNone},
        {"4,096 bytes of a large block", [](Memory& m) { m.Plant(2, 4072, kResident); }, 2},
        {"not one byte more of it", [](Memory& m) { m.Plant(2, 4073, kResident); }, kNone},
        {"signatures for files only", [](Memory& m) { m.Plant(0, 0, kFileOnly); }, kNone},
        {"a harmless hit", [](Memory& m) { m.Plant(2, 10, kHarmless); }, kNone},
        {"a harmless hit hides the rest of its block",
         [](Memory& m) {
             m.Plant(2, 10, kHarmless);
             m.Plant(2, 100, kResident);
         },
         kNone},
        {"past the last block",
         [](Memory& m) {
             // The last block holds 0x40 paragraphs after its one-paragraph control block, so 0x41
             // on is the segment right behind it, where a further block is laid.
             uint16_t after = static_cast<uint16_t>(m.mcbs[3] + 0x41);
             m.image.PutMcb(after, 'M', 0, 0x10);
             m.image.Poke(static_cast<uint16_t>(after + 1), 0, Bytes(kResident));
         },
         4},
        {"the top of 639 KB", [](Memory& m) { m.image.Poke(kTop639, 616, Bytes(kResident)); }, kTop,
         639},
        {"a window of 640 bytes", [](Memory& m) { m.image.Poke(kTop639, 617, Bytes(kResident)); },
         kNone, 639},
        {"a harmless hit in the last block, and the top",
         [](Memory& m) {
             m.Plant(3, 0, kHarmless);
             m.image.Poke(kTop639, 0, Bytes(kResident));
         },
         kTop, 639},
        {"a harmless hit at the top", [](Memory& m) { m.image.Poke(kTop639, 0, Bytes(kHarmless)); },
         kNone, 639},
        {"640 KB: no top", [](Memory& m) { m.image.Poke(kTop639, 0, Bytes(kResident)); }, kNone,
         640},
    };
    for (const auto& c : cases) {
        Memory m;
        // Set again after the Memory constructor so the case's size holds; at 640 KB the top is
        // not searched, as the last case expects.
        m.image.SetConventionalKb(c.kb);
        c.plant(m);
        // Read from the chain before parsing, this is the segment the "past the last block" case
        // planted at, reported there as block 4.
        uint16_t beyond = static_cast<uint16_t>(m.mcbs[3] + 0x41);
        UseImage(m.image);
        Found f = Scan();
        if (c.block == kNone) {
            EXPECT_EQ(f.status, status::kClean) << c.what;
            EXPECT_EQ(f.handle, 0) << c.what;
            continue;
        }
        EXPECT_EQ(f.status, found::kVirus) << c.what;
        // kTop maps to kTop639, 4 to the block behind the last, and any other index to that
        // block's control segment, for example block 2 to mcbs[2].
        uint16_t segment = c.block == kTop ? kTop639 : c.block == 4 ? beyond : m.mcbs[c.block];
        EXPECT_EQ(f.handle, segment) << c.what;
        EXPECT_EQ(f.name, "WD-Test-Resident") << c.what;
        EXPECT_EQ(f.flags, 0x00000021u) << c.what;
        // A hit must leave no handle open once the scan returns.
        EXPECT_EQ(engine.LiveHandles(), 0u) << c.what;
    }
}

// At 640 KB the top is not read at all: the chain's blocks, the one behind the last,
// the first block's segment and the BIOS word.
TEST_F(MemoryScan, NoTopAt640Kb) {
    Memory m;
    UseImage(m.image);
    EXPECT_EQ(Scan().status, status::kClean);
    EXPECT_EQ(MemoryReads(), 1u + 5u + 1u);
}

TEST_F(MemoryScan, BrokenChainsEnd) {
    struct Case {
        const char* what;
        size_t block;
        tools::ChainFault fault;
    };
    const Case cases[] = {
        {"back to the first block", 2, tools::ChainFault::Loop},
        {"a size of 0xFFFF", 1, tools::ChainFault::SizeFFFF},
        {"back to the block before", 3, tools::ChainFault::Backward},
        {"the first block to itself", 0, tools::ChainFault::Backward},
    };
    for (const auto& c : cases) {
        Memory m;
        tools::BreakChain(m.image, m.mcbs, c.block, c.fault);
        // Set after BreakChain so that the top at 639 KB is searched whatever the break.
        m.image.SetConventionalKb(639);
        m.image.Poke(kTop639, 0, Bytes(kResident));
        UseImage(m.image);
        Found f = Scan();
        // The walk ends where the chain stops moving forward; the top is still searched.
        EXPECT_EQ(f.status, found::kVirus) << c.what;
        EXPECT_EQ(f.handle, kTop639) << c.what;
        // At most the first block's segment, four chain blocks, the BIOS word and the top; a chain
        // that stops early reads fewer.
        EXPECT_LE(MemoryReads(), 1u + 4u + 2u) << c.what;
    }
}

TEST_F(MemoryScan, Failures) {
    struct Case {
        const char* what;
        int32_t code;
        int nth;
        uint32_t status;
    };
    // nth counts requests of that code within one scan, in the read order of NoTopAt640Kb plus the
    // top: read 1 is the first block's segment, reads 2 to 6 the chain, read 7 the BIOS word and
    // read 8 the top. Failing read 3 only cuts the walk short, so that scan stays clean, while
    // every other failure here fails the scan.
    const Case cases[] = {
        {"the interrupt", REQ_REAL_INTERRUPT, 1, status::kFailed},
        {"the first block's segment", REQ_READ_MEMORY, 1, status::kFailed},
        {"a block of the chain: the walk ends", REQ_READ_MEMORY, 3, status::kClean},
        {"the BIOS word", REQ_READ_MEMORY, 7, status::kFailed},
        {"the top", REQ_READ_MEMORY, 8, status::kFailed},
        {"the hit's record: open", REQ_OPEN, 1, status::kFailed},
        {"the hit's record: seek", REQ_SEEK_SET, 1, status::kFailed},
        {"the hit's record: read", REQ_READ, 1, status::kFailed},
        {"the hit's record: close", REQ_CLOSE, 1, status::kFailed},
    };
    for (const auto& c : cases) {
        Memory m;
        m.image.SetConventionalKb(639);
        // A hit only where the record is read: at the top, after the whole chain.
        if (c.code != REQ_READ_MEMORY && c.code != REQ_REAL_INTERRUPT)
            m.image.Poke(kTop639, 0, Bytes(kResident));
        UseImage(m.image);
        engine.FailNth(c.code, c.nth);
        Found f = Scan();
        EXPECT_EQ(f.status, c.status) << c.what;
        // A failed close leaves the hit record's handle live, so exactly one remains; every other
        // failure must leave none.
        EXPECT_EQ(engine.LiveHandles(), c.code == REQ_CLOSE ? 1u : 0u) << c.what;
    }
}

// Without a memory image the engine cannot answer: a failure, never "clean".
TEST_F(MemoryScan, NoMemoryToRead) {
    EXPECT_EQ(Scan().status, status::kFailed);
}

} // namespace
} // namespace wd::engine::test
