/*
 * Helpers for the Office tests: outside documents read from the fixtures folder, macro sources,
 * and an OfficeTest fixture that keeps one open document context and one direct-call scope. Open,
 * ScanDocument and TearDown each free the previous context's allocation tables and close its
 * handle first, so a test can open documents in turn. LoadPatterns drops the direct call before it
 * installs and initializes a new set, and the next Open or ScanDocument makes a fresh one. Walk
 * and LoadTables need Open first.
 */
#include "office_fixtures.h"

#include "library_state.h"
#include "office_scan.h"
#include "ole/compound_file.h"
#include "table_fixtures.h"
#include "test_env.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace wd::engine::test {

namespace fs = std::filesystem;

std::optional<std::string> OfficeFixture(const std::string& name) {
    fs::path root = wd::test::FixturesDir();
    if (root.empty() || !fs::exists(root / "office" / name))
        return std::nullopt;
    return wd::test::ReadFile(root / "office" / name);
}

std::vector<std::string> OfficeFixtureNames() {
    std::vector<std::string> names;
    fs::path root = wd::test::FixturesDir();
    if (root.empty() || !fs::is_directory(root / "office"))
        return names;
    // Only regular files count, so the subfolders under office/ are left out.
    for (const auto& e : fs::directory_iterator(root / "office"))
        if (e.is_regular_file())
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

tables::MacroSource MacroPatternSource(const std::string& name, const std::string& pattern) {
    tables::MacroSource m;
    m.name = name;
    m.pattern.assign(pattern.begin(), pattern.end());
    // The pattern is cut or padded with zero bytes to 24 bytes: a 10-byte pattern gains 14 zeros.
    m.pattern.resize(24, 0);
    return m;
}

void OfficeTest::SetUp() {
    ResetEngineForTest();
}

void OfficeTest::TearDown() {
    if (ctx) {
        FreeAllocationTables(*ctx);
        // Here the handle is closed only while a direct call still exists.
        if (ctx->Handle != -1 && direct)
            EngineClose(ctx->Handle);
    }
    ctx.reset();
    direct.reset();
}

void OfficeTest::LoadPatterns(const std::vector<tables::MacroSource>& macros) {
    direct.reset();
    tables::TableSource src = SmallSource();
    src.macros = macros;
    InstallSet(BuildSet(src));
    ScanCall init(SF_INIT);
    init.Run();
    ASSERT_EQ(init.block.Status, status::kClean);
}

DocumentContext& OfficeTest::Open(const std::string& bytes, const std::string& path) {
    if (ctx) {
        FreeAllocationTables(*ctx);
        if (ctx->Handle != -1)
            EngineClose(ctx->Handle);
    }
    engine.AddFile(path, bytes);
    if (!direct)
        direct = std::make_unique<DirectCall>(call);
    ctx = std::make_unique<DocumentContext>();
    ctx->Handle = EngineOpen(path.c_str(), REQ_OPEN_RW);
    ctx->NotTemplate = 1;
    // These values match how the Office document scan sets up its context; Excel97Project is reset
    // so one document's project does not carry into the next.
    ctx->CleanState = 255;
    ctx->FoundMacro = -1;
    Library.Excel97Project = 0;
    return *ctx;
}

int16_t OfficeTest::Walk() {
    // Result is cleared so the value returned comes from this walk alone.
    ctx->Result = 0;
    OpenCompoundFile(*ctx);
    return ctx->Result;
}

uint32_t OfficeTest::ScanDocument(uint16_t clean, const std::string& path) {
    if (ctx) {
        FreeAllocationTables(*ctx);
        if (ctx->Handle != -1)
            EngineClose(ctx->Handle);
        ctx.reset();
    }
    if (!direct)
        direct = std::make_unique<DirectCall>(call);
    std::snprintf(call.fileName, sizeof call.fileName, "%s", path.c_str());
    call.block.FileName = call.fileName;
    // The status starts as failed, so a scan that never sets it reports failure.
    call.block.Status = status::kFailed;
    call.block.ParamA = 0;
    call.block.Handle = EngineOpen(path.c_str(), REQ_OPEN);
    Library.CurrentHandle = call.block.Handle;
    Library.ScannedName = path;
    ScanOfficeDocument(clean, &call.block);
    if (call.block.Handle != -1)
        EngineClose(call.block.Handle);
    // The library's handle and scanned name are cleared after the scan so later calls do not see
    // them.
    Library.CurrentHandle = -1;
    Library.ScannedName.clear();
    paramA = call.block.ParamA;
    return call.block.Status;
}

void OfficeTest::LoadTables() {
    ASSERT_EQ(ReloadAllocationTables(*ctx), 0);
}

} // namespace wd::engine::test
