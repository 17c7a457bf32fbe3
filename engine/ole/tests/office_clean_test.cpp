// Function 3 on infected documents, end to end through the file scan and the reference
// scan module: a file signature that matches a marker in the document's first bytes
// makes the file scan hand the document to the Office document scan, which cleans it.
#include "library_state.h"
#include "module_fixtures.h"
#include "office_scan_documents.h"
#include "ole/compound_file.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace wd::engine::test {
namespace {

namespace rf = tables::recflag;

constexpr char kMarker[] = "Kk-DOCMK";

// The marker where readers do not look: the header's class identifier.
std::string Marked(std::string document) {
    document.replace(8, 8, kMarker);
    return document;
}

tables::MacroSource Macro(const std::string& name, const std::string& pattern) {
    tables::MacroSource m;
    m.name = name;
    m.pattern.assign(pattern.begin(), pattern.end());
    return m;
}

// A set whose file signature is the marker, with the patterns of the infected documents.
tables::TableSource MarkerSource() {
    tables::TableSource src = SmallSource(0);
    src.scanModule.code = ModuleCode("scan_module");
    tables::SignatureSource sig;
    sig.name = "Doc-Marker";
    sig.flags = rf::kCom;
    sig.pattern.assign(kMarker, kMarker + 8);
    src.signatures.push_back(sig);
    src.macros = {Macro("WD-Test-Office", kOfficeScanPattern),
                  Macro("WD-Test-Name", OfficeNamePattern())};
    return src;
}

class OfficeClean : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngineForTest();
        InstallSet(BuildSet(MarkerSource()));
        ScanCall init(SF_INIT);
        init.Run();
        ASSERT_EQ(init.block.Status, status::kClean);
    }
    void TearDown() override { ReleaseModuleMemory(); }

    uint32_t Clean(const std::string& path) { return Call(SF_CLEAN_FILE, path); }
    uint32_t Call(uint32_t function, const std::string& path) {
        ScanCall call(function);
        std::snprintf(call.fileName, sizeof call.fileName, "%s", path.c_str());
        call.block.Handle = -1;
        call.Run();
        return call.block.Status;
    }
    // The walk of the document finds no macro virus.
    bool WalksClean(const std::string& path) {
        ScanCall call(SF_SCAN_FILE);
        DirectCall in(call);
        DocumentContext ctx;
        ctx.Handle = EngineOpen(path.c_str(), REQ_OPEN_RW);
        ctx.FoundMacro = -1;
        OpenCompoundFile(ctx);
        EngineClose(ctx.Handle);
        return ctx.Result != 2 && ctx.Result != 3 && ctx.Result != 4;
    }

    FakeEngine& engine = FakeEngine::Get();
};

std::filesystem::path OfficeFolder() {
    const std::filesystem::path root = wd::test::FixturesDir();
    return root.empty() ? root : root / "office";
}

TEST_F(OfficeClean, Function3CleansEachKind) {
    const std::vector<InfectedDocument> docs = SmallInfectedDocuments(OfficeFolder());
    if (docs.empty())
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";
    for (const InfectedDocument& d : docs) {
        engine.AddFile("C:\\DOCS\\A.DOC", Marked(d.bytes));
        ASSERT_FALSE(WalksClean("C:\\DOCS\\A.DOC")) << d.name;
        EXPECT_EQ(Clean("C:\\DOCS\\A.DOC"), status::kClean) << d.name;
        EXPECT_TRUE(WalksClean("C:\\DOCS\\A.DOC")) << d.name;
        EXPECT_EQ(engine.LiveHandles(), 0u) << d.name;
    }
}

// An archive member is cleaned under the name it was extracted to; the document of the
// name it is reported by stays as it was.
TEST_F(OfficeClean, ArchiveMemberIsCleanedUnderItsOwnName) {
    const std::vector<InfectedDocument> docs = SmallInfectedDocuments(OfficeFolder());
    if (docs.empty())
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";
    const std::string infected = Marked(docs.front().bytes);
    engine.AddFile("C:\\WDUNZIP.TMP\\X.DOC.wdz", infected);
    engine.AddFile("C:\\WDUNZIP.TMP\\X.DOC", infected);
    EXPECT_EQ(Clean("C:\\WDUNZIP.TMP\\X.DOC.wdz"), status::kClean);
    EXPECT_EQ(engine.File("C:\\WDUNZIP.TMP\\X.DOC"), infected);
    EXPECT_NE(engine.File("C:\\WDUNZIP.TMP\\X.DOC.wdz"), infected);
    EXPECT_TRUE(WalksClean("C:\\WDUNZIP.TMP\\X.DOC.wdz"));
}

// Function 13 on an Excel 97 workbook with any one write failing: the macros are taken
// out and the virus is reported, or the pass fails and the workbook is as it was.
TEST_F(OfficeClean, Function13WithAFailedWrite) {
    const std::vector<InfectedDocument> docs = SmallInfectedDocuments(OfficeFolder());
    if (docs.empty())
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";
    const InfectedDocument& book = docs.back();
    ASSERT_EQ(book.name, "Excel 97");
    const std::string path = "C:\\DOCS\\BOOK.XLS";
    engine.AddFile(path, book.bytes);
    engine.ClearLog();
    ASSERT_EQ(Call(SF_SCAN_FILE_MACROS, path), found::kMacroVirus);
    ASSERT_TRUE(WalksClean(path));
    int writes = 0;
    for (const LoggedRequest& r : engine.Log())
        writes += r.code == REQ_WRITE;
    ASSERT_GT(writes, 1);
    for (int k = 1; k <= writes; ++k) {
        engine.AddFile(path, book.bytes);
        engine.FailNth(REQ_WRITE, k);
        const uint32_t status = Call(SF_SCAN_FILE_MACROS, path);
        engine.ClearFaults();
        if (status == found::kMacroVirus) {
            EXPECT_TRUE(WalksClean(path)) << k;
        } else {
            EXPECT_EQ(status, status::kFailed) << k;
            EXPECT_TRUE(engine.File(path) == book.bytes) << k;
        }
        EXPECT_EQ(engine.LiveHandles(), 0u) << k;
    }
}

} // namespace
} // namespace wd::engine::test
