/*
 * Loads assembled modules from the build's module directory, builds and loads a table set around
 * them, and sets up a call in progress so that the modules' service requests reach
 * FakeEngine::Handle. SetUp resets the engine. LoadSet must run before Work, ScanCode, Dword,
 * SetDword and Scan, which reach the loaded tables' work buffer and scan code through Library.
 * TearDown frees module memory and clears the current request and block.
 */
#include "module_fixtures.h"

#include "wd/tables/table_format.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace wd::engine::test {

std::vector<uint8_t> ModuleCode(const std::string& name) {
    // Reads the whole file as bytes; a module absent from WD_MODULE_BIN_DIR throws instead of
    // yielding an empty code.
    std::ifstream in(std::string(WD_MODULE_BIN_DIR) + "/" + name + ".bin", std::ios::binary);
    if (!in)
        throw std::runtime_error("module not assembled: " + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ModuleTest::SetUp() {
    ResetEngineForTest();
}

void ModuleTest::TearDown() {
    ReleaseModuleMemory();
    // call_ belongs to the fixture, so Library must not keep pointers into it once the test ends.
    Library.CurrentRequest = nullptr;
    Library.CurrentBlock = nullptr;
}

void ModuleTest::LoadSet(const std::string& scanModule, const std::vector<std::string>& routines) {
    source_ = SmallSource(2);
    source_.scanModule.code = ModuleCode(scanModule);
    source_.repairRoutines.clear();
    routineOffsets_.clear();
    // Routine offsets in table file 2 follow the scan module. With head size H and 300 bytes of
    // scan code, routine 0 starts at H + 300, and a 50-byte routine 0 puts routine 1 at 2H + 350.
    uint32_t offset =
        static_cast<uint32_t>(tables::kModuleHeadSize + source_.scanModule.code.size());
    for (size_t i = 0; i < routines.size(); ++i) {
        tables::ModuleSource routine{"routine" + std::to_string(i), ModuleCode(routines[i])};
        routineOffsets_.push_back(offset);
        offset += static_cast<uint32_t>(tables::kModuleHeadSize + routine.code.size());
        source_.repairRoutines.push_back(routine);
        tables::SignatureSource s;
        s.name = "Repaired-" + std::to_string(i);
        s.flags = 1;
        // The second byte is the routine's index, so each signature's pattern is distinct, and
        // each names its own routine through repair.
        s.pattern = {0x70, static_cast<uint8_t>(i), 0x01, 0x02, 0x03};
        s.repair = routine.name;
        source_.signatures.push_back(s);
    }
    files_ = BuildSet(source_);
    ASSERT_EQ(LoadForSearch(files_), status::kClean);
    // The modules run inside a call, as the scans will run them.
    call_.block.Table1Path = call_.table1.data();
    call_.block.Table2Path = call_.table2.data();
    call_.block.Table3Path = call_.table3.data();
    call_.block.Status = status::kFailed;
    call_.request.Handler = &FakeEngine::Handle;
    // Only after a successful load does the global state point at this call's request and block.
    Library.CurrentRequest = &call_.request;
    Library.CurrentBlock = &call_.block;
}

std::span<uint8_t> ModuleTest::Work() const {
    return {Library.Tables.WorkBuffer.data(), Library.Tables.WorkBuffer.size()};
}

std::span<uint8_t> ModuleTest::ScanCode() const {
    return {Library.Tables.ScanModuleCode.data(), Library.Tables.ScanModuleCode.size()};
}

uint32_t ModuleTest::Dword(size_t offset) const {
    return tables::Load32(Work().data() + offset);
}

void ModuleTest::SetDword(size_t offset, uint32_t value) {
    tables::Store32(Work().data() + offset, value);
}

int32_t ModuleTest::OpenFile(const std::string& path, const std::string& bytes) {
    engine_.AddFile(path, bytes);
    // The file is added to the engine first so that the open, made for reading and writing, finds
    // it.
    return EngineOpen(path.c_str(), REQ_OPEN_RW);
}

std::optional<uint16_t> ModuleTest::Scan(uint16_t mode, int32_t handle, ModuleSubject subject) {
    return CallScanModule(mode, handle, Work(), ScanCode(), subject);
}

} // namespace wd::engine::test
