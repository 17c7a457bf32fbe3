// The virus list of functions 6 and 7: every record of table file 1 in file order, the
// end at status 64, starting again, and what a failure or a new load does to the walk.
#include "fake_engine.h"
#include "library_state.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace wd::engine::test {
namespace {

struct Entry {
    uint32_t status;
    std::string name;
    uint32_t flags;
};

class VirusList : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngineForTest();
        tables::TableSource src = SmallSource(3);
        tables::SignatureSource harmless = src.signatures[0];
        harmless.name = "gBHarmless";
        harmless.flags = 0x00800001;
        harmless.pattern[0] = 0x77;
        src.signatures.push_back(harmless);
        InstallSet(BuildSet(src));
        ScanCall init(SF_INIT);
        init.Run();
        ASSERT_EQ(init.block.Status, status::kClean);
    }

    Entry Call(uint32_t function) {
        ScanCall call(function);
        call.block.Flags = 0xDDDDDDDD;
        call.Run();
        return {call.block.Status, call.virusName, call.block.Flags};
    }

    FakeEngine& engine = FakeEngine::Get();
};

TEST_F(VirusList, EveryRecordThenTheEnd) {
    // The records in the order of table file 1, harmless ones included.
    const Entry expected[] = {
        {status::kClean, "gBHarmless", 0x00800001},
        {status::kClean, "Test-0", 1},
        {status::kClean, "Test-1", 1},
        {status::kClean, "Test-2", 1},
        {status::kEndOfList, "", 0xDDDDDDDD},
        {status::kClean, "gBHarmless", 0x00800001},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        Entry e = Call(i == 0 ? SF_FIRST_NAME : SF_NEXT_NAME);
        EXPECT_EQ(e.status, expected[i].status) << i;
        EXPECT_EQ(e.name, expected[i].name) << i;
        EXPECT_EQ(e.flags, expected[i].flags) << i;
    }
    // At the end the file was closed; the walk that started again holds it.
    EXPECT_EQ(engine.LiveHandles(), 1u);
}

TEST_F(VirusList, StartsAgain) {
    // Function 7 before any function 6 starts from the first record.
    EXPECT_EQ(Call(SF_NEXT_NAME).name, "gBHarmless");
    EXPECT_EQ(Call(SF_NEXT_NAME).name, "Test-0");
    // Function 6 in the middle starts again with the file opened anew.
    EXPECT_EQ(Call(SF_FIRST_NAME).name, "gBHarmless");
    EXPECT_EQ(engine.LiveHandles(), 1u);
    EXPECT_EQ(Call(SF_NEXT_NAME).name, "Test-0");
}

// A failure answers 1; the walk then starts again from the first record, except after a
// failed close, which keeps the file it could not close.
TEST_F(VirusList, Failures) {
    struct Case {
        const char* what;
        bool walking; // a record was handed out before
        std::function<void(FakeEngine&)> fault;
        uint32_t function;
        size_t handlesAfter;
    };
    const Case cases[] = {
        {"the file cannot be opened", false, [](FakeEngine& e) { e.FailNth(REQ_OPEN, 1); },
         SF_FIRST_NAME, 0},
        {"a failed read", true, [](FakeEngine& e) { e.FailNth(REQ_READ, 1); }, SF_NEXT_NAME, 0},
        {"a short read", true,
         [](FakeEngine& e) {
             e.AddFile("C:\\WD\\WDDRV1.OXN", e.File("C:\\WD\\WDDRV1.OXN").substr(0, 140));
         },
         SF_NEXT_NAME, 0},
        {"a failed close", true, [](FakeEngine& e) { e.FailNth(REQ_CLOSE, 1); }, SF_FIRST_NAME, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.walking) {
            ASSERT_EQ(Call(SF_FIRST_NAME).status, status::kClean) << c.what;
        }
        c.fault(engine);
        EXPECT_EQ(Call(c.function).status, status::kFailed) << c.what;
        EXPECT_EQ(engine.LiveHandles(), c.handlesAfter) << c.what;
        if (c.handlesAfter == 0) {
            EXPECT_EQ(Call(SF_NEXT_NAME).name, "gBHarmless") << c.what;
        }
    }
}

// A new load and the end of the tables close the file of the walk.
TEST_F(VirusList, LoadAndTerminateCloseTheWalk) {
    for (uint32_t function : {SF_INIT, SF_TERMINATE}) {
        ASSERT_EQ(Call(SF_FIRST_NAME).status, status::kClean);
        ASSERT_EQ(engine.LiveHandles(), 1u);
        EXPECT_EQ(Call(function).status, status::kClean) << function;
        EXPECT_EQ(engine.LiveHandles(), 0u) << function;
        EXPECT_EQ(Library.ListHandle, -1) << function;
        EXPECT_EQ(Library.ListPosition, 0) << function;
        if (function == SF_INIT) {
            EXPECT_EQ(Call(SF_NEXT_NAME).name, "gBHarmless");
        }
    }
}

} // namespace
} // namespace wd::engine::test
