// The Office document scan: its statuses, the removal of each kind of macro virus from
// documents built on real ones, the whole-document mode, and the rule that a call ending
// with any status but 0 leaves the document as it was, also when a request fails.
#include "compound_file_writer.h"
#include "library_state.h"
#include "macro_table.h"
#include "office97_builders.h"
#include "office_fixtures.h"
#include "office_samples.h"
#include "office_scan.h"
#include "office_scan_documents.h"
#include "office_tools.h"
#include "ole/compound_file.h"
#include "test_bytes.h"
#include "test_env.h"
#include "wd/engine/limits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace wd::engine::test {
namespace {

using namespace ole;

std::vector<tables::MacroSource> OfficeScanPatterns() {
    return {MacroPatternSource("WD-Test-Office", kOfficeScanPattern),
            MacroPatternSource("WD-Test-Name", OfficeNamePattern())};
}

std::filesystem::path OfficeFolder() {
    const std::filesystem::path root = wd::test::FixturesDir();
    return root.empty() ? root : root / "office";
}

std::vector<InfectedDocument> AllDocuments() {
    return InfectedDocuments(OfficeFolder());
}

std::vector<InfectedDocument> SmallDocuments() {
    return SmallInfectedDocuments(OfficeFolder());
}

class OfficeScan : public OfficeTest {
protected:
    void SetUp() override {
        OfficeTest::SetUp();
        LoadPatterns(OfficeScanPatterns());
    }
    void TearDown() override {
        SetOfficeRemovalStep(nullptr);
        OfficeTest::TearDown();
    }
    uint32_t Clean(const std::string& bytes, const std::string& path = kDocumentPath) {
        engine.AddFile(path, bytes);
        return ScanDocument(1, path);
    }
    // The walk of the document as it is now finds no virus.
    bool RescansClean(const std::string& path = kDocumentPath) {
        Open(File(path), "C:\\RESCAN.DOC");
        const int16_t r = Walk();
        return r != 2 && r != 3 && r != 4;
    }
};

TEST_F(OfficeScan, RemovesEachKind) {
    const std::vector<InfectedDocument> docs = AllDocuments();
    if (docs.empty())
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";
    for (const InfectedDocument& d : docs) {
        engine.AddFile(kDocumentPath, d.bytes);
        ASSERT_FALSE(RescansClean()) << d.name;
        EXPECT_EQ(Clean(d.bytes), status::kClean) << d.name;
        EXPECT_TRUE(RescansClean()) << d.name;
        EXPECT_NE(File(), d.bytes) << d.name;
    }
}

TEST_F(OfficeScan, Statuses) {
    OFFICE_FIXTURE_OR_SKIP(base, "60279.doc");
    const std::string infected = Word97TwoModules(base, true);
    const std::string notCompound = SampleText(3000, 'n');

    // A pattern marked as not removable.
    LoadPatterns({MacroPatternSource("WD-Test-!Fixed", kOfficeScanPattern)});

    EXPECT_EQ(Clean(infected), status::kCannotRemove);
    EXPECT_EQ(File(), infected);
    LoadPatterns(OfficeScanPatterns());

    // Not a compound file: nothing to remove; no macros.
    EXPECT_EQ(Clean(notCompound), status::kCannotRemove);
    EXPECT_EQ(File(), notCompound);
    EXPECT_EQ(ScanDocument(0), status::kClean);
    EXPECT_EQ(paramA, 0u);

    // A document without a virus the macro scanners know: nothing written, nothing removed.
    const std::string clean = Word97TwoModules(base, false);
    EXPECT_EQ(Clean(clean), status::kCannotRemove);
    EXPECT_EQ(File(), clean);
    EXPECT_EQ(ScanDocument(0), status::kClean);
    EXPECT_EQ(paramA, 3u) << "the table's macros";
    EXPECT_EQ(File(), clean);

    // A document too large to keep a copy of is not written: the removal cannot remove,
    // the whole-document mode counts and fails.
    const std::string large = infected + std::string(kRepairBackupLimit, '\0');
    EXPECT_EQ(Clean(large), status::kCannotRemove);
    EXPECT_TRUE(File() == large);
    EXPECT_EQ(ScanDocument(0), status::kFailed);
    EXPECT_EQ(paramA, 3u);
    EXPECT_TRUE(File() == large);

    // Without a macro table the call touches neither the file nor the handle.
    ASSERT_EQ(FreeMacroTable(), 1);
    engine.AddFile(kDocumentPath, infected);
    engine.ClearLog();
    EXPECT_EQ(ScanDocument(1), status::kFailed);
    EXPECT_EQ(File(), infected);
    for (const LoggedRequest& r : engine.Log())
        EXPECT_TRUE(r.code == REQ_OPEN || r.code == REQ_CLOSE) << r.code;
    EXPECT_EQ(engine.Log().size(), 2u) << "the test's own open and close";
}

// The template rule reads the extension of the document's own name.
TEST_F(OfficeScan, TemplateRule) {
    OFFICE_FIXTURE_OR_SKIP(base, "60279.doc");
    const std::string doc = Word97TwoModules(base, true, true);
    const struct {
        const char* path;
        bool templateKept;
    } cases[] = {
        {"C:\\DOCS\\REPORT.DOT", true},
        {"C:\\MY.DOCS\\REPORT.DOT", true},
        {"C:\\DOCS\\REPORT.DOTS", true},
        {"C:\\DOCS\\REPORT.DoT", true},
        {"C:\\MY.DOT\\REPORT.DOC", false},
        {"C:\\DOCS\\REPORT.DOC", false},
        {"C:REPORT.dot", true},
        {"/host/docs.dot/report", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Clean(doc, c.path), status::kClean) << c.path;
        const std::string fib = StreamOf(File(c.path), "WordDocument");
        EXPECT_EQ((fib[10] & 1) != 0, c.templateKept) << c.path;
    }
}

// Every cycle that removes something counts; a step that never removes its virus ends
// at the bound with the document as it was.
TEST_F(OfficeScan, CleaningCycles) {
    OFFICE_FIXTURE_OR_SKIP(base, "Word6.doc");
    EXPECT_EQ(Clean(Word6ManyInfected(base, 100)), status::kClean);
    EXPECT_TRUE(RescansClean());

    static int calls = 0;
    calls = 0;
    SetOfficeRemovalStep([](DocumentContext&) { return ++calls, 0; });
    const std::string doc = Word97TwoModules(*OfficeFixture("60279.doc"), true);
    EXPECT_EQ(Clean(doc), status::kCannotRemove);
    EXPECT_EQ(File(), doc);
    EXPECT_EQ(calls, static_cast<int>(kOfficeCleaningCycles));
}

// Failing any one write or read of a full cleaning ends with status 0 and a clean
// document, or with another status and the document as it was.
TEST_F(OfficeScan, InjectedFailures) {
    const std::vector<InfectedDocument> docs = SmallDocuments();
    if (docs.empty())
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";
    for (const InfectedDocument& d : docs) {
        for (int32_t code : {REQ_WRITE, REQ_READ}) {
            engine.ClearLog();
            ASSERT_EQ(Clean(d.bytes), status::kClean) << d.name;
            int requests = 0;
            for (const LoggedRequest& r : engine.Log())
                requests += r.code == code;
            for (int k = 1; k <= requests; ++k) {
                engine.AddFile(kDocumentPath, d.bytes);
                engine.FailNth(code, k);
                const uint32_t status = ScanDocument(1);
                engine.ClearFaults();
                if (status == status::kClean) {
                    EXPECT_TRUE(RescansClean()) << d.name << " " << code << " " << k;
                } else {
                    EXPECT_EQ(File(), d.bytes) << d.name << " " << code << " " << k;
                }
            }
        }
    }
}

// A cleaned document still opens in the outside readers without a complaint, its summary
// streams are untouched, and its text (or its first sheet) reads as the base document's.
TEST_F(OfficeScan, CleanedDocumentsReadTheSame) {
    for (const char* tool : {"soffice", "gsf", "olefile"})
        if (std::string why = MissingOfficeTool(tool); !why.empty())
            GTEST_SKIP() << why;
    const std::vector<InfectedDocument> docs = AllDocuments();
    if (docs.empty())
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";
    namespace fs = std::filesystem;
    wd::test::TempDir dir;
    // Each cleaned document beside its base, which is converted once.
    std::vector<fs::path> words, books, cleaned;
    std::vector<std::pair<fs::path, fs::path>> pairs;
    std::map<std::string, fs::path> firstClean;
    for (size_t i = 0; i < docs.size(); ++i) {
        const InfectedDocument& d = docs[i];
        ASSERT_EQ(Clean(d.bytes), status::kClean) << d.name;
        const std::string ext = fs::path(d.base).extension().string();
        const fs::path base = dir / ("base-" + d.base);
        const fs::path infected = dir / ("infected" + std::to_string(i) + ext);
        const fs::path clean = dir / ("clean" + std::to_string(i) + ext);
        auto& list = ext == ".xls" ? books : words;
        wd::test::WriteFile(infected, d.bytes);
        wd::test::WriteFile(clean, File());
        // soffice reads one cleaning of each base; the others must leave the same book.
        if (auto first = firstClean.find(d.base); first != firstClean.end()) {
            for (const char* book : {"Workbook", "Book"})
                EXPECT_EQ(GsfCat(clean, book), GsfCat(first->second, book)) << d.name;
        } else {
            wd::test::WriteFile(base, *OfficeFixture(d.base));
            list.push_back(base);
            list.push_back(clean);
            pairs.emplace_back(base, clean);
            firstClean[d.base] = clean;
        }
        std::string complaint;
        EXPECT_TRUE(GsfListsCleanly(clean, &complaint)) << d.name << ": " << complaint;
        for (const char* summary : {"\x05SummaryInformation", "\x05DocumentSummaryInformation"})
            EXPECT_EQ(GsfCat(clean, summary), GsfCat(infected, summary)) << d.name << summary;
        cleaned.push_back(clean);
    }
    const auto streams = OlefileStreams(cleaned);
    for (const fs::path& f : cleaned)
        EXPECT_TRUE(streams.count(f.string())) << "olefile cannot open " << f;
    auto converted = SofficeConvert(words, "txt:Text");
    converted.merge(SofficeConvert(books, "csv"));
    for (const auto& [base, clean] : pairs) {
        ASSERT_TRUE(converted.count(base)) << base;
        ASSERT_TRUE(converted.count(clean)) << clean;
        EXPECT_EQ(converted[clean], converted[base]) << clean;
    }
}

// A Word 97 document whose macro table cannot be read or counted: the walk finds the
// virus in the VBA project instead, and the whole-document mode detaches the table. The
// document was written to, so its virus is reported although no macro was counted.
TEST_F(OfficeScan, AChangedDocumentIsNeverReportedClean) {
    OFFICE_FIXTURE_OR_SKIP(base, "60279.doc");
    const std::string infected = Word97TwoModules(base, true);
    const std::string fib = StreamOf(infected, "WordDocument");
    const uint32_t tableAt = Get32(fib, 346);
    auto withFib = [&](size_t at, uint32_t value) {
        std::string changed = fib;
        Set32(changed, at, value);
        return ReplaceStream(infected, "WordDocument", changed);
    };
    auto withTableByte = [&](size_t at, char value) {
        std::string table = StreamOf(infected, "1Table");
        table[tableAt + at] = value;
        return ReplaceStream(infected, "1Table", table);
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a table length of 0x10000", withFib(350, 0x10000)},
        {"a table past the end of its stream", withFib(346, 0x7FFFFFF0)},
        {"a table of an unknown version", withTableByte(1, 9)},
        {"a table without its first byte", withTableByte(0, 0)},
    };
    for (const auto& c : cases) {
        engine.AddFile(kDocumentPath, c.bytes);
        EXPECT_EQ(ScanDocument(0), found::kMacroVirus) << c.what;
        EXPECT_EQ(paramA, 0u) << c.what;
        EXPECT_NE(File(), c.bytes) << c.what;
    }
}

// The whole-document mode counts the macros and takes them out only for a known virus.
TEST_F(OfficeScan, WholeDocument) {
    const std::vector<InfectedDocument> docs = AllDocuments();
    if (docs.empty())
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";
    for (const InfectedDocument& d : docs) {
        engine.AddFile(kDocumentPath, d.bytes);
        const uint32_t status = ScanDocument(0);
        EXPECT_EQ(status, File() == d.bytes ? status::kClean : found::kMacroVirus) << d.name;
        EXPECT_EQ(paramA, d.macros) << d.name;
        if (d.wholeCleans) {
            EXPECT_TRUE(RescansClean()) << d.name;
        }
    }
    OFFICE_FIXTURE_OR_SKIP(simple, "SimpleMacro.doc");
    engine.AddFile(kDocumentPath, simple);
    EXPECT_EQ(ScanDocument(0), status::kClean);
    EXPECT_EQ(paramA, 1u);
    EXPECT_EQ(File(), simple);

    // After a removal: a detached table counts nothing, a table that lost entries the
    // macros left in it.
    const struct {
        size_t doc;
        uintptr_t left;
    } cleaned[] = {{0, 0}, {1, 1}};
    for (const auto& c : cleaned) {
        ASSERT_EQ(Clean(docs[c.doc].bytes), status::kClean) << docs[c.doc].name;
        const std::string after = File();
        EXPECT_EQ(ScanDocument(0), status::kClean) << docs[c.doc].name;
        EXPECT_EQ(paramA, c.left) << docs[c.doc].name;
        EXPECT_EQ(File(), after) << docs[c.doc].name;
    }
}

} // namespace
} // namespace wd::engine::test
