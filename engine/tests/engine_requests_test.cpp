// The wrappers through which the library sends its requests, and the engine memory
// that gives itself back.
#include "engine_requests.h"
#include "fake_engine.h"
#include "library_state.h"

#include <gtest/gtest.h>

namespace wd::engine::test {
namespace {

class EngineRequests : public ::testing::Test {
protected:
    void SetUp() override {
        Library = LibraryState{};
        engine.Reset();
        engine.AddFile("C:\\F.BIN", "0123456789");
        call.request.Handler = &FakeEngine::Handle;
        Library.CurrentRequest = &call.request;
    }
    void TearDown() override { Library.CurrentRequest = nullptr; }

    FakeEngine& engine = FakeEngine::Get();
    ScanCall call;
};

TEST_F(EngineRequests, CodesAndResults) {
    int32_t h = EngineOpen("C:\\F.BIN", 0); // 0 opens for reading
    ASSERT_NE(h, -1);
    EXPECT_EQ(engine.Log().back().code, REQ_OPEN);
    EXPECT_EQ(engine.Log().back().p[1], 1);

    struct Case {
        int origin;
        int32_t offset;
        int32_t code;
        int32_t position;
    };
    const Case seeks[] = {
        {0, 4, REQ_SEEK_SET, 4},
        {1, 2, REQ_SEEK_CUR, 6},
        {2, -3, REQ_SEEK_END, 7},
    };
    for (const auto& c : seeks) {
        EXPECT_EQ(EngineSeek(h, c.offset, c.origin), c.position) << c.origin;
        EXPECT_EQ(engine.Log().back().code, c.code) << c.origin;
    }
    char buffer[8] = {};
    EXPECT_EQ(EngineRead(h, buffer, 8), 3); // fewer at the end of the file
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_EQ(EngineFileSize(h), 10);
    EXPECT_EQ(EngineClose(h), 1);

    // Failures: -1, 0 or null, whatever else the record holds.
    EXPECT_EQ(EngineOpen("C:\\NONE.BIN", 0), -1);
    EXPECT_EQ(EngineRead(h, buffer, 1), -1);
    EXPECT_EQ(EngineSeek(h, 0, 0), -1);
    EXPECT_EQ(EngineClose(h), 0);
    EXPECT_EQ(EngineFree(reinterpret_cast<void*>(0x1000)), 0);
    engine.FailNth(REQ_ALLOC, 1);
    EXPECT_EQ(EngineAlloc(16), nullptr);

    // The sector request takes the drive's low 16 bits.
    engine.ClearLog();
    uint8_t sector[512];
    EngineSectorIo(0x10080, sector, 1);
    EXPECT_EQ(engine.Log().back().code, REQ_SECTOR_IO);
    EXPECT_EQ(engine.Log().back().p[0], 0x80);
    EXPECT_EQ(engine.Log().back().p[2], 1);
}

TEST_F(EngineRequests, NoRecordNoRequest) {
    Library.CurrentRequest = nullptr;
    EXPECT_EQ(EngineOpen("C:\\F.BIN", 0), -1);
    EXPECT_TRUE(engine.Log().empty());
}

TEST_F(EngineRequests, MemoryGivesItselfBack) {
    {
        EngineMemory block;
        ASSERT_TRUE(block.Allocate(100));
        EXPECT_TRUE(block.held());
        EXPECT_EQ(engine.LiveBlocks(), 1u);
    }
    EXPECT_EQ(engine.LiveBlocks(), 0u);

    // A free the engine refuses keeps the block held, to be given back later.
    EngineMemory block;
    ASSERT_TRUE(block.Allocate(10));
    engine.FailNth(REQ_FREE, 1);
    EXPECT_FALSE(block.Free());
    EXPECT_TRUE(block.held());
    EXPECT_TRUE(block.Free());
    EXPECT_EQ(engine.LiveBlocks(), 0u);

    // Outside a call there is no record to send a free with: the block is dropped.
    ASSERT_TRUE(block.Allocate(10));
    Library.CurrentRequest = nullptr;
    { EngineMemory gone = std::move(block); }
    EXPECT_EQ(engine.LiveBlocks(), 1u);
}

} // namespace
} // namespace wd::engine::test
