// Engine memory, the engine value, the driver handle, host requests and callbacks, and
// the test hooks (request log, planned faults, live counts).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "request_support.h"
#include "wd/outside/rtpd_channel.h"
#include "wd/platform/local_channel.h"

namespace wd::outside::qrm::test {
namespace {

using namespace wd::engine;
using wd::test::WriteFile;

class EngineRequests : public EngineTest {};

// Each size, 0 included, must come back page-aligned and zeroed over whole pages: with 4096-byte
// pages, 0 and 1 give 4096 bytes, 4097 gives 8192 and 100000 gives 102400.
TEST_F(EngineRequests, MemoryComesInWholeZeroedPages) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<intptr_t> blocks;
    for (intptr_t size : {intptr_t{0}, intptr_t{1}, intptr_t{4096}, intptr_t{4097}, intptr_t{8212},
                          intptr_t{65535}, intptr_t{100000}}) {
        SCOPED_TRACE(size);
        Request r(REQ_ALLOC, size);
        EXPECT_EQ(r.Send(), 1);
        ASSERT_NE(r.P1, 0);
        EXPECT_EQ(static_cast<size_t>(r.P1) % page, 0u);
        // Rounds up to whole pages with at least one page, so size 0 still counts as a one-page
        // block.
        size_t whole = std::max<size_t>(page, (static_cast<size_t>(size) + page - 1) / page * page);
        auto* bytes = reinterpret_cast<unsigned char*>(r.P1);
        // A stride of 509 samples the block instead of checking each byte, and lands on many
        // different offsets within successive pages.
        for (size_t i = 0; i < whole; i += 509)
            EXPECT_EQ(bytes[i], 0);
        bytes[whole - 1] = 0xAA; // the whole last page belongs to the block
        blocks.push_back(r.P1);
    }
    // Each of the seven allocations, the zero-sized one too, counts as a live block until it is
    // freed.
    EXPECT_EQ(QrmTestLiveBlocks(), blocks.size());
    for (intptr_t b : blocks) {
        Request f(REQ_FREE, b);
        EXPECT_EQ(f.Send(), 1);
    }
    EXPECT_EQ(QrmTestLiveBlocks(), 0u);
}

TEST_F(EngineRequests, MemoryErrors) {
    int local = 0;
    Request first(REQ_ALLOC, 64);
    first.Send();
    // Freeing first makes first.P1 an address the engine no longer holds, which the last case
    // below expects to fail with 6.
    Request twice(REQ_FREE, first.P1);
    twice.Send();
    struct Case {
        int32_t code;
        intptr_t p1;
        int32_t error;
    } cases[] = {
        {REQ_ALLOC, -1, 87},        {REQ_ALLOC, intptr_t{1} << 40, 8}, {REQ_FREE, 0, 6},
        {REQ_FREE, Ptr(&local), 6}, {REQ_FREE, first.P1, 6}, // freed already
    };
    // A negative size gives 87 and one of 2^40 bytes gives 8; freeing null, a stack address or an
    // already freed block gives 6; each failure makes Send return 0, and a failed allocation
    // leaves P1 at 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.p1));
        Request r(c.code, c.p1);
        EXPECT_EQ(r.Send(), 0);
        EXPECT_EQ(r.Error, c.error);
        if (c.code == REQ_ALLOC) {
            EXPECT_EQ(r.P1, 0);
        }
    }
}

TEST_F(EngineRequests, EngineValueDiffersFromCallToCall) {
    Request a(REQ_ENGINE_VALUE), b(REQ_ENGINE_VALUE);
    a.Send();
    b.Send();
    EXPECT_EQ(a.Error, 0);
    EXPECT_EQ(b.Error, 0);
    // Two calls give different values, and the upper 32 bits are zero, so the value fits a 32-bit
    // field.
    EXPECT_NE(a.P1, b.P1);
    EXPECT_EQ(static_cast<uintptr_t>(a.P1) >> 32, 0u);
}

TEST_F(EngineRequests, NoDriverMeansHandleZeroAndDisableDoesNothing) {
    Request driver(REQ_DRIVER_HANDLE);
    // Presetting P1 to 77 shows that the request writes 0 rather than leaving the field as it was.
    driver.P1 = 77;
    EXPECT_EQ(driver.Send(), 1);
    EXPECT_EQ(driver.Error, 0);
    EXPECT_EQ(driver.P1, 0);
    Request disable(REQ_DISABLE_DRIVER);
    EXPECT_EQ(disable.Send(), 1);
    EXPECT_EQ(disable.Error, 0);
}

TEST_F(EngineRequests, DriverHandleIsAConnectedChannelWhileTheServiceListens) {
    std::string path = wd::outside::DriverSocketPath(wd::platform::PerUserFolder());
    ASSERT_FALSE(path.empty());
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Keeps room for the terminating NUL that strcpy copies into sun_path.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // Removes a socket file left at the path, since bind fails on a path that already exists.
    unlink(path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    Request driver(REQ_DRIVER_HANDLE);
    EXPECT_EQ(driver.Send(), 1);
    // While something listens at the driver path, the handle is a descriptor of at least 1, which
    // the test owns and closes.
    EXPECT_GE(driver.P1, 1);
    if (driver.P1 >= 1)
        close(static_cast<int>(driver.P1));
    close(listener);
    unlink(path.c_str());
}

TEST_F(EngineRequests, NullRecordAndUnknownCode) {
    EXPECT_EQ(CALLHANDLEREQUEST(nullptr), 0);
    // Codes with no meaning, negative ones included, make Send return 0 with error 1; a null
    // record makes the call return 0.
    for (int32_t code : {0, 3, 999, -5}) {
        Request r(code);
        EXPECT_EQ(r.Send(), 0);
        EXPECT_EQ(r.Error, 1);
    }
}

// What the host's callback saw.
struct Seen {
    int32_t code;
    int32_t error;
    intptr_t p1;
};
// Shared by the callbacks below across tests, so each test that inspects it clears it first.
std::vector<Seen> seen;

intptr_t RecordingCallback(EngineRequest* r) {
    seen.push_back({r->Code, r->Error, r->P1});
    // The callback's return value and its writes to P1 and Error are what the requester sees: Send
    // returns 42 here.
    if (r->Code == HOST_TABLES_VALUE) {
        r->P1 = 0xBEEF;
        r->Error = 0;
        return 42;
    }
    if (r->Code == HOST_SCAN_HANDLE)
        r->Error = 9;
    return 0;
}

TEST_F(EngineRequests, HostRequestsGoToTheCallback) {
    seen.clear();
    Request value(HOST_TABLES_VALUE);
    value.HostCallback = RecordingCallback;
    EXPECT_EQ(value.Send(), 42);
    EXPECT_EQ(value.P1, 0xBEEF);
    EXPECT_EQ(value.Error, 0);
    Request scan(HOST_SCAN_HANDLE, 0x123);
    scan.HostCallback = RecordingCallback;
    scan.Send();
    EXPECT_EQ(scan.Error, 9);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].code, HOST_SCAN_HANDLE);
    EXPECT_EQ(seen[1].p1, 0x123);

    // A host request with no callback set has nobody to answer it, so it fails with error 1.
    Request orphan(HOST_DECISION, 2);
    EXPECT_EQ(orphan.Send(), 0);
    EXPECT_EQ(orphan.Error, 1);
}

TEST_F(EngineRequests, CallbackHearsOfFailuresOnly) {
    seen.clear();
    WriteFile(dir / "f", "x");
    std::string good = (dir / "f").string(), bad = (dir / "none").string();
    Request ok(REQ_OPEN, Ptr(good.c_str()), 1);
    ok.HostCallback = RecordingCallback;
    ok.Send();
    EXPECT_TRUE(seen.empty());
    Close(static_cast<int32_t>(ok.P1));
    Request failed(REQ_OPEN, Ptr(bad.c_str()), 1);
    failed.HostCallback = RecordingCallback;
    failed.Send();
    // Only the failed open reaches the callback, once, with error 2 for the missing file and P1
    // already set to -1.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, REQ_OPEN);
    EXPECT_EQ(seen[0].error, 2);
    EXPECT_EQ(seen[0].p1, -1);
}

// The console's callback rewrites the error; a callback may also make requests itself.
intptr_t ReentrantCallback(EngineRequest* r) {
    // Allocating and freeing inside the callback shows that requests can nest; live blocks are
    // back to 0 afterwards.
    Request inner(REQ_ALLOC, 16);
    inner.Send();
    Request freeIt(REQ_FREE, inner.P1);
    freeIt.Send();
    r->Error = 1;
    return 0;
}

TEST_F(EngineRequests, CallbackMayRewriteTheErrorAndMakeRequests) {
    Request r(REQ_FREE, 12345);
    r.HostCallback = ReentrantCallback;
    EXPECT_EQ(r.Send(), 0);
    // Freeing the unknown block would give 6; the callback's rewrite to 1 is what the caller sees.
    EXPECT_EQ(r.Error, 1);
    EXPECT_EQ(QrmTestLiveBlocks(), 0u);
}

TEST_F(EngineRequests, LogHoldsEveryRequestInOrder) {
    WriteFile(dir / "f", "abc");
    std::string name = (dir / "f").string();
    QrmTestLogClear();
    int32_t h = Open(REQ_OPEN, name);
    char buffer[8];
    Request read(REQ_READ, h, Ptr(buffer), 8);
    read.Send();
    Close(h);
    Request again(REQ_CLOSE, h);
    again.Send();
    struct Expect {
        int32_t code;
        int32_t error;
        intptr_t p1, p2, p3;
    } expected[] = {
        {REQ_OPEN, 0, Ptr(name.c_str()), 1, 0},
        {REQ_READ, 0, h, Ptr(buffer), 8},
        {REQ_CLOSE, 0, h, 0, 0},
        {REQ_CLOSE, 6, h, 0, 0},
    };
    // Failed requests are logged too: the second close is recorded with error 6, in call order
    // after the first.
    ASSERT_EQ(QrmTestLogCount(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        QrmLogEntry e;
        ASSERT_EQ(QrmTestLogEntry(i, &e), 1);
        EXPECT_EQ(e.Code, expected[i].code) << i;
        EXPECT_EQ(e.Error, expected[i].error) << i;
        EXPECT_EQ(e.P[0], expected[i].p1) << i;
        EXPECT_EQ(e.P[1], expected[i].p2) << i;
        EXPECT_EQ(e.P[2], expected[i].p3) << i;
    }
    QrmLogEntry none;
    // An index past the last entry returns 0, and QrmTestLogTotal equals the count of four.
    EXPECT_EQ(QrmTestLogEntry(std::size(expected), &none), 0);
    EXPECT_EQ(QrmTestLogTotal(), std::size(expected));
}

TEST_F(EngineRequests, PlannedFaultsHitTheRightRequest) {
    WriteFile(dir / "f", "0123456789");
    // Plans the second open to fail with 5 and the fourth with 0, which comes back as 31 per the
    // expected list; the other opens succeed, and Open returns minus the error on failure.
    QrmTestFailNth(REQ_OPEN, 2, 5);
    QrmTestFailNth(REQ_OPEN, 4, 0);
    QrmTestFailNth(REQ_ALLOC, 1, 8);
    int32_t expected[] = {0, 5, 0, 31, 0};
    for (int32_t e : expected) {
        int32_t h = Open(REQ_OPEN, dir / "f");
        if (e == 0) {
            EXPECT_GT(h, 0);
            Close(h);
        } else {
            EXPECT_EQ(h, -e);
        }
    }
    Request alloc(REQ_ALLOC, 10);
    // The first allocation fails as planned with 8, leaving P1 at 0 and no live block.
    EXPECT_EQ(alloc.Send(), 0);
    EXPECT_EQ(alloc.Error, 8);
    EXPECT_EQ(alloc.P1, 0);
    EXPECT_EQ(QrmTestLiveBlocks(), 0u);

    // A failed request is logged with its error and still reaches the callback.
    seen.clear();
    // With the first seek failing, the error is 25, P2 is -1, the callback hears of it and the
    // log's last entry holds it.
    QrmTestFailNth(REQ_SEEK_SET, 1, 25);
    int32_t h = Open(REQ_OPEN, dir / "f");
    Request seek(REQ_SEEK_SET, h, 3);
    seek.HostCallback = RecordingCallback;
    seek.Send();
    EXPECT_EQ(seek.Error, 25);
    EXPECT_EQ(seek.P2, -1);
    ASSERT_EQ(seen.size(), 1u);
    QrmLogEntry last;
    ASSERT_EQ(QrmTestLogEntry(QrmTestLogCount() - 1, &last), 1);
    EXPECT_EQ(last.Code, REQ_SEEK_SET);
    EXPECT_EQ(last.Error, 25);
    // Reading 3 bytes from the start shows the failed seek left the position at 0.
    EXPECT_EQ(Read(h, 3), "012"); // the failed seek did not move
    Close(h);
}

TEST_F(EngineRequests, ShortReadComesBackShortOnce) {
    WriteFile(dir / "f", "0123456789");
    // Caps the second read at 3 bytes: the first read of 2 is whole, the second asks for 5 and
    // gets 234, and the third is whole again.
    QrmTestShortRead(2, 3);
    int32_t h = Open(REQ_OPEN, dir / "f");
    EXPECT_EQ(Read(h, 2), "01");
    EXPECT_EQ(Read(h, 5), "234");
    EXPECT_EQ(Read(h, 5), "56789");
    Close(h);
}

TEST_F(EngineRequests, ResetClosesAndFreesEverything) {
    WriteFile(dir / "f", "x");
    Open(REQ_OPEN, dir / "f");
    Request a(REQ_ALLOC, 100);
    a.Send();
    QrmTestFailNth(REQ_OPEN, 1, 5);
    EXPECT_EQ(QrmTestLiveHandles(), 1u);
    EXPECT_EQ(QrmTestLiveBlocks(), 1u);
    // The reset closes the handle whose number Open returned and the test did not keep, frees the
    // block, empties the log and drops the planned fault.
    QrmTestReset();
    EXPECT_EQ(QrmTestLiveHandles(), 0u);
    EXPECT_EQ(QrmTestLiveBlocks(), 0u);
    EXPECT_EQ(QrmTestLogCount(), 0u);
    int32_t h = Open(REQ_OPEN, dir / "f"); // the planned fault is gone
    EXPECT_GT(h, 0);
    Close(h);
}

} // namespace
} // namespace wd::outside::qrm::test
