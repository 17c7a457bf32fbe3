#pragma once
// Helpers of the stand-in engine's tests: a request record filled in one line, and a
// scratch folder with the engine's state reset around every test.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "test_env.h"
#include "wd/engine/records.h"
#include "wd/outside/qrm_test.h"

extern "C" intptr_t CALLHANDLEREQUEST(EngineRequest* request);

namespace wd::outside::qrm::test {

inline intptr_t Ptr(const void* p) {
    return reinterpret_cast<intptr_t>(p);
}

struct Request : EngineRequest {
    explicit Request(int32_t code, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0,
                     intptr_t p4 = 0, intptr_t p5 = 0);
    // Sends the record; the engine's answer (1 done, 0 failed).
    intptr_t Send() { return CALLHANDLEREQUEST(this); }
};

// The engine's state and settings reset before and after each test.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens with request `code`; the handle, or -Error on failure.
    int32_t Open(int32_t code, const std::filesystem::path& path, intptr_t p2 = 1);
    int32_t Open(int32_t code, const std::string& path, intptr_t p2 = 1);
    void Close(int32_t handle);
    // Opens for writing (request 4) as a repair does: after a scan opened and closed it.
    int32_t Reopen(const std::filesystem::path& path);
    std::string Read(int32_t handle, int32_t count);
    void Write(int32_t handle, const std::string& bytes);
    int32_t Seek(int32_t code, int32_t handle, int32_t offset);

    wd::test::TempDir dir;
};

} // namespace wd::outside::qrm::test
