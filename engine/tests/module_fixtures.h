#pragma once
// Code modules under test: the nasm modules that tables/modules assembles, a loaded table
// set around them, and a call in progress for the services they make.
#include "fake_engine.h"
#include "library_state.h"
#include "module_host.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wd::engine::test {

// An assembled module by name (tables/modules/<name>.asm or test_modules/<name>.asm).
std::vector<uint8_t> ModuleCode(const std::string& name);

// Buffer offset where the test modules keep their dump, probe rows or parameters.
inline constexpr size_t kTestArea = kWorkHeadSize + 4096;

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds and loads a set with this scan module and these repair routines (module
    // names), one signature naming each routine. Fails the test when the load fails.
    void LoadSet(const std::string& scanModule, const std::vector<std::string>& routines = {});
    // Offset of a routine of the loaded set in table file 2.
    uint32_t RoutineOffset(size_t index) const { return routineOffsets_.at(index); }

    std::span<uint8_t> Work() const;
    std::span<uint8_t> ScanCode() const;
    uint32_t Dword(size_t offset) const;
    void SetDword(size_t offset, uint32_t value);

    // A file in the engine, opened for reading and writing.
    int32_t OpenFile(const std::string& path, const std::string& bytes);
    std::optional<uint16_t> Scan(uint16_t mode, int32_t handle,
                                 ModuleSubject subject = ModuleSubject::File);

    FakeEngine& engine_ = FakeEngine::Get();
    ScanCall call_{SF_SCAN_FILE};
    tables::TableSource source_;
    tables::TableSetFiles files_;

private:
    std::vector<uint32_t> routineOffsets_;
};

} // namespace wd::engine::test
