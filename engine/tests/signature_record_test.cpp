// Reading one signature record of table file 1 by number: the record unscrambled with its
// own key, the requests it takes, and every failure leaving RecordBuffer as it was.
#include "fake_engine.h"
#include "library_state.h"
#include "signature_record.h"
#include "table_fixtures.h"

#include "wd/tables/table_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace wd::engine::test {
namespace {

// Reads the name field of the last record read, stopping at the first zero byte or after
// rec::kNameSize bytes, so a name that fills the whole field needs no terminator.
std::string RecordName() {
    const char* name =
        reinterpret_cast<const char*>(Library.RecordBuffer.data() + tables::rec::kName);
    return std::string(name, strnlen(name, tables::rec::kNameSize));
}

class SignatureRecord : public ::testing::Test {
protected:
    // Also run again for each case of Failures, so every case starts from a reset engine and a
    // freshly installed set.
    void SetUp() override {
        ResetEngineForTest();
        tables::TableSource src = SmallSource(4);
        // Record 3 gets flags and a virus size unlike the others, so that a read of it can be told
        // apart by more than its name.
        src.signatures[2].flags = 0x00004102;
        src.signatures[2].virusSize = 0x1234;
        tables::BuildOptions options;
        // With source order kept, record n carries the name "Test-(n-1)", which the tests below
        // rely on.
        options.keepSourceOrder = true;
        InstallSet(BuildSet(src, options), call);
    }

    ScanCall call{SF_SCAN_FILE};
    FakeEngine& engine = FakeEngine::Get();
};

TEST_F(SignatureRecord, EachRecordWithItsOwnKey) {
    DirectCall direct(call);
    // Out of order, so each read must find its record by number alone and not by what was read
    // before.
    for (uint32_t n : {3u, 1u, 4u, 2u}) {
        ASSERT_EQ(ReadSignatureRecord(n), 1) << n;
        EXPECT_EQ(RecordName(), "Test-" + std::to_string(n - 1)) << n;
    }
    ASSERT_EQ(ReadSignatureRecord(3), 1);
    EXPECT_EQ(tables::Load32(Library.RecordBuffer.data() + tables::rec::kFlags), 0x00004102u);
    EXPECT_EQ(tables::Load16(Library.RecordBuffer.data() + tables::rec::kVirusSize), 0x1234);
    // Each read gives its handle back before it returns.
    EXPECT_EQ(engine.LiveHandles(), 0u);
}

TEST_F(SignatureRecord, OpensSeeksReadsAndCloses) {
    DirectCall direct(call);
    engine.ClearLog();
    ASSERT_EQ(ReadSignatureRecord(3), 1);
    const auto& log = engine.Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].code, REQ_OPEN);
    EXPECT_EQ(log[0].path, call.table1);
    EXPECT_EQ(log[0].p[1], 1);
    EXPECT_EQ(log[1].code, REQ_SEEK_SET);
    // Record n is sought at (n - 1) times the 90-byte record size: 180 for record 3.
    EXPECT_EQ(log[1].p[1], 2 * 90);
    EXPECT_EQ(log[2].code, REQ_READ);
    EXPECT_EQ(log[2].p[2], 90);
    EXPECT_EQ(log[3].code, REQ_CLOSE);
    // The close hands back the handle that the open answered.
    EXPECT_EQ(log[3].p[0], log[0].result[0]);
}

TEST_F(SignatureRecord, Failures) {
    struct Case {
        const char* what;
        uint32_t record;
        std::function<void(FakeEngine&)> fault;
        size_t handlesAfter;
    };
    const Case cases[] = {
        {"record 0 is none", 0, [](FakeEngine&) {}, 0},
        {"the open fails", 2, [](FakeEngine& e) { e.FailNth(REQ_OPEN, 1); }, 0},
        {"the seek fails", 2, [](FakeEngine& e) { e.FailNth(REQ_SEEK_SET, 1); }, 0},
        {"the read fails", 2, [](FakeEngine& e) { e.FailNth(REQ_READ, 1); }, 0},
        {"the record is cut short", 2,
         [](FakeEngine& e) {
             // Cutting the file to 179 bytes leaves record 2, which would need bytes 90 to 179,
             // one byte short.
             e.AddFile("C:\\WD\\WDDRV1.OXN", e.File("C:\\WD\\WDDRV1.OXN").substr(0, 90 + 89));
         },
         0},
        {"past the end of the file", 400, [](FakeEngine&) {}, 0},
        // The record was read, but the handle stays with the engine: still a failure.
        {"the close fails", 2, [](FakeEngine& e) { e.FailNth(REQ_CLOSE, 1); }, 1},
    };
    // Record 1 is read first so RecordBuffer holds "Test-0"; the fault is armed only after that
    // read, so it hits the failing read and not this one.
    for (const auto& c : cases) {
        SetUp();
        DirectCall direct(call);
        ASSERT_EQ(ReadSignatureRecord(1), 1) << c.what;
        c.fault(engine);
        EXPECT_EQ(ReadSignatureRecord(c.record), 0) << c.what;
        // The name is checked only where the handle was given back; when the close fails the
        // record had already been read.
        if (c.handlesAfter == 0) {
            EXPECT_EQ(RecordName(), "Test-0") << c.what;
        }
        EXPECT_EQ(engine.LiveHandles(), c.handlesAfter) << c.what;
    }
}

} // namespace
} // namespace wd::engine::test
