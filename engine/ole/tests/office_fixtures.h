#pragma once
// What the Office tests share: the outside documents, a library with a macro table of
// the test's own patterns, and a document in the fake engine with its context set up as
// the Office document scan sets it.
#include "compound_file_writer.h"
#include "document_context.h"
#include "fake_engine.h"
#include "table_fixtures.h"
#include "table_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wd::engine::test {

// A document of the outside fixtures (office/NAME), or none when they are absent.
std::optional<std::string> OfficeFixture(const std::string& name);
// The names of the documents in office/ (not the fuzz folder), sorted.
std::vector<std::string> OfficeFixtureNames();

#define OFFICE_FIXTURE_OR_SKIP(var, name)                                                          \
    const std::optional<std::string> var##_opt = ::wd::engine::test::OfficeFixture(name);          \
    if (!var##_opt)                                                                                \
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";                     \
    const std::string& var = *var##_opt

tables::MacroSource MacroPatternSource(const std::string& name, const std::string& pattern);

inline constexpr char kDocumentPath[] = "C:\\DOCS\\REPORT.DOC";

class OfficeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads a table set whose macro table holds these patterns (function 0).
    void LoadPatterns(const std::vector<tables::MacroSource>& macros);

    // Puts the document in the engine, opens it for reading and writing, and sets up the
    // context as the Office document scan does.
    DocumentContext& Open(const std::string& bytes, const std::string& path = kDocumentPath);
    // The walk of the open document: its Result.
    int16_t Walk();
    // Loads the allocation tables of the open document, as a removal does.
    void LoadTables();
    std::string File(const std::string& path = kDocumentPath) const { return engine.File(path); }

    // The Office document scan of the file at path (put there first when bytes are
    // given), as the file scan calls it: the block holds a handle of the scan, and the
    // name the file was scanned under. Its status; ParamA in paramA.
    uint32_t ScanDocument(uint16_t clean, const std::string& path = kDocumentPath);
    uintptr_t paramA = 0;

    FakeEngine& engine = FakeEngine::Get();
    ScanCall call{SF_SCAN_FILE};
    std::unique_ptr<DirectCall> direct;
    std::unique_ptr<DocumentContext> ctx;
};

} // namespace wd::engine::test
