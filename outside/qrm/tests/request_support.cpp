/*
 * Wraps the engine's request record for tests. The Request constructor clears the record, fills in
 * the code and up to five parameters, and sets the block marker. EngineTest clears the
 * memory-image and disk-map settings and resets engine state before and after each test, and fails
 * any test that leaves handles open. Open, Close, Read, Write and Seek each build one Request,
 * send it, and turn Error, P1, P2 or P3 into a plain return value.
 */
#include "request_support.h"

#include <cstdlib>
#include <cstring>

namespace wd::outside::qrm::test {

Request::Request(int32_t code, intptr_t p1, intptr_t p2, intptr_t p3, intptr_t p4, intptr_t p5) {
    // Clears the whole base record, so every field not assigned below, Error included, starts at
    // 0.
    std::memset(static_cast<EngineRequest*>(this), 0, sizeof(EngineRequest));
    Code = code;
    P1 = p1;
    P2 = p2;
    P3 = p3;
    P4 = p4;
    P5 = p5;
    Marker = wd::engine::kBlockMarker;
}

void EngineTest::SetUp() {
    unsetenv("WD_MEMORY_IMAGE");
    unsetenv("WD_DISK_MAP");
    QrmTestReset();
}

void EngineTest::TearDown() {
    // This check runs before the reset because the reset would otherwise hide handles the test
    // forgot to close.
    EXPECT_EQ(QrmTestLiveHandles(), 0u) << "a test left engine handles open";
    QrmTestReset();
    unsetenv("WD_MEMORY_IMAGE");
    unsetenv("WD_DISK_MAP");
}

int32_t EngineTest::Open(int32_t code, const std::string& path, intptr_t p2) {
    Request r(code, Ptr(path.c_str()), p2);
    r.Send();
    if (r.Error != 0) {
        EXPECT_EQ(r.P1, -1);
        // Negating Error keeps failures apart from handles: for example, Error 2 returns -2.
        return -r.Error;
    }
    return static_cast<int32_t>(r.P1);
}

int32_t EngineTest::Open(int32_t code, const std::filesystem::path& path, intptr_t p2) {
    return Open(code, path.string(), p2);
}

void EngineTest::Close(int32_t handle) {
    Request r(wd::engine::REQ_CLOSE, handle);
    r.Send();
    EXPECT_EQ(r.Error, 0);
}

int32_t EngineTest::Reopen(const std::filesystem::path& path) {
    int32_t scanned = Open(wd::engine::REQ_OPEN, path);
    // Only a positive handle is closed; a failed open returns -Error and is not closed.
    if (scanned > 0)
        Close(scanned);
    return Open(wd::engine::REQ_OPEN_RW, path);
}

std::string EngineTest::Read(int32_t handle, int32_t count) {
    std::string buffer(static_cast<size_t>(count), '\0');
    Request r(wd::engine::REQ_READ, handle, Ptr(buffer.data()), count);
    r.Send();
    EXPECT_EQ(r.Error, 0);
    // Shrinks the buffer to the count the engine reports in P3, so a short read returns only the
    // bytes it got.
    buffer.resize(static_cast<size_t>(r.P3));
    return buffer;
}

void EngineTest::Write(int32_t handle, const std::string& bytes) {
    Request r(wd::engine::REQ_WRITE, handle, Ptr(bytes.data()),
              static_cast<intptr_t>(bytes.size()));
    r.Send();
    EXPECT_EQ(r.Error, 0);
    EXPECT_EQ(r.P3, static_cast<intptr_t>(bytes.size()));
}

int32_t EngineTest::Seek(int32_t code, int32_t handle, int32_t offset) {
    Request r(code, handle, offset);
    r.Send();
    return r.Error != 0 ? -1 : static_cast<int32_t>(r.P2);
}

} // namespace wd::outside::qrm::test
