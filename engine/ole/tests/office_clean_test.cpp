// Function 3 on infected documents, end to end through the file scan and the reference
// scan module: a file signature that matches in the document's first bytes makes the file
// scan hand the document to the Office document scan. The cleaning answers 0 only when the
// virus the scan named is gone: a signature of the infected macro as the document keeps
// it goes with the macro; a marker in the header stays, and the document is then left as
// it was with 48.
#include "library_state.h"
#include "module_fixtures.h"
#include "office97_builders.h"
#include "office_scan_documents.h"
#include "ole/compound_file.h"
#include "test_bytes.h"
#include "test_env.h"
#include "wd/engine/limits.h"
#include "wd/tables/name_table_format.h"
#include "wd/tables/table_signature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace wd::engine::test {
namespace {

namespace rf = tables::recflag;

constexpr char kMarker[] = "Kk-DOCMK";

// The marker where readers do not look: the header's class identifier.
std::string Marked(std::string document) {
    document.replace(8, 8, kMarker);
    return document;
}

std::string Scrambled(std::string text, uint8_t key) {
    for (char& c : text)
        c = static_cast<char>(c ^ key);
    return text;
}

tables::SignatureSource Signature(const std::string& name, const std::string& pattern) {
    tables::SignatureSource sig;
    sig.name = name;
    sig.flags = rf::kCom;
    sig.pattern.assign(pattern.begin(), pattern.end());
    return sig;
}

tables::MacroSource Macro(const std::string& name, const std::string& pattern) {
    tables::MacroSource m;
    m.name = name;
    m.pattern.assign(pattern.begin(), pattern.end());
    return m;
}

// A set whose file signature is the marker, with the patterns of the infected documents.
// With the macro bodies it also knows the infected macro as a document keeps it: a
// workbook's module as it is, a Word 6/95 macro under its key. The scan module searches a
// document's first 6 KiB, which holds the macro of the Word 6 and Excel 97 documents.
tables::TableSource MarkerSource(bool macroBodies = false) {
    tables::TableSource src = SmallSource(0);
    src.scanModule.code = ModuleCode("scan_module");
    src.signatures.push_back(Signature("Doc-Marker", kMarker));
    if (macroBodies) {
        src.signatures.push_back(Signature("Doc-Macro", kOfficeScanPattern));
        src.signatures.push_back(
            Signature("Doc-Macro-W6", Scrambled(kOfficeScanPattern, kWord6InfectedKey)));
    }
    src.macros = {Macro("WD-Test-Office", kOfficeScanPattern),
                  Macro("WD-Test-Name", OfficeNamePattern())};
    return src;
}

// The kinds whose infected macro lies where the scan module searches, and the signature
// of the macro bodies that names it.
constexpr struct {
    const char* kind;
    const char* named;
} kMacroInWindow[] = {{"Word 6", "Doc-Macro-W6"}, {"Excel 97", "Doc-Macro"}};

const InfectedDocument& Kind(const std::vector<InfectedDocument>& docs, const std::string& kind) {
    for (const InfectedDocument& d : docs)
        if (d.name == kind)
            return d;
    throw std::runtime_error("no document of the kind " + kind);
}

class OfficeClean : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngineForTest();
        Install(MarkerSource());
    }
    void TearDown() override { ReleaseModuleMemory(); }

    void Install(const tables::TableSource& source) {
        InstallSet(BuildSet(source));
        ScanCall init(SF_INIT);
        init.Run();
        ASSERT_EQ(init.block.Status, status::kClean);
    }
    uint32_t Clean(const std::string& path) { return Call(SF_CLEAN_FILE, path); }
    uint32_t Call(uint32_t function, const std::string& path) {
        ScanCall call(function);
        std::snprintf(call.fileName, sizeof call.fileName, "%s", path.c_str());
        call.block.Handle = -1;
        call.Run();
        return call.block.Status;
    }
    // The virus a scan (function 2) names; empty when it finds none.
    std::string Named(const std::string& path) {
        ScanCall call(SF_SCAN_FILE);
        std::snprintf(call.fileName, sizeof call.fileName, "%s", path.c_str());
        call.block.Handle = -1;
        call.Run();
        if (call.block.Status <= status::kCannotRemove)
            return {};
        return std::string(call.virusName, strnlen(call.virusName, kVirusNameSize));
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

// The macro virus the scan named is taken out: the cleaning answers 0 and the document
// scans and walks clean.
TEST_F(OfficeClean, Function3RemovesTheMacroVirusItNamed) {
    const std::vector<InfectedDocument> docs = SmallInfectedDocuments(OfficeFolder());
    if (docs.empty())
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";
    Install(MarkerSource(true));
    const std::string path = "C:\\DOCS\\A.DOC";
    for (const auto& c : kMacroInWindow) {
        engine.AddFile(path, Kind(docs, c.kind).bytes);
        ASSERT_EQ(Named(path), c.named) << c.kind;
        EXPECT_EQ(Clean(path), status::kClean) << c.kind;
        EXPECT_TRUE(WalksClean(path)) << c.kind;
        EXPECT_EQ(Named(path), "") << c.kind;
        EXPECT_EQ(engine.LiveHandles(), 0u) << c.kind;
    }
}

// The marker in the header stays whatever the removal takes out: the cleaning answers 48,
// the document is as it was, macro virus and all, and a scan still names the marker. In
// the Excel 97 document the macro's own signature matches too, after the marker.
TEST_F(OfficeClean, Function3LeavesADocumentWhoseNamedVirusStays) {
    const std::vector<InfectedDocument> docs = SmallInfectedDocuments(OfficeFolder());
    if (docs.empty())
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";
    Install(MarkerSource(true));
    const std::string path = "C:\\DOCS\\A.DOC";
    for (const InfectedDocument& d : docs) {
        const std::string marked = Marked(d.bytes);
        engine.AddFile(path, marked);
        ASSERT_EQ(Named(path), "Doc-Marker") << d.name;
        EXPECT_EQ(Clean(path), status::kCannotRemove) << d.name;
        EXPECT_TRUE(engine.File(path) == marked) << d.name;
        EXPECT_EQ(Named(path), "Doc-Marker") << d.name;
        EXPECT_EQ(engine.LiveHandles(), 0u) << d.name;
    }
}

// An archive member is cleaned under the name it was extracted to; the document of the
// name it is reported by stays as it was.
TEST_F(OfficeClean, ArchiveMemberIsCleanedUnderItsOwnName) {
    const std::vector<InfectedDocument> docs = SmallInfectedDocuments(OfficeFolder());
    if (docs.empty())
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";
    Install(MarkerSource(true));
    const std::string& infected = Kind(docs, "Excel 97").bytes;
    engine.AddFile("C:\\WDUNZIP.TMP\\X.XLS.wdz", infected);
    engine.AddFile("C:\\WDUNZIP.TMP\\X.XLS", infected);
    EXPECT_EQ(Clean("C:\\WDUNZIP.TMP\\X.XLS.wdz"), status::kClean);
    EXPECT_TRUE(engine.File("C:\\WDUNZIP.TMP\\X.XLS") == infected);
    EXPECT_FALSE(engine.File("C:\\WDUNZIP.TMP\\X.XLS.wdz") == infected);
    EXPECT_TRUE(WalksClean("C:\\WDUNZIP.TMP\\X.XLS.wdz"));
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

// What a cleaning through wdscan of the product folder lacks here; empty when nothing.
std::string WhyNotThroughWdscan(const std::vector<InfectedDocument>& docs) {
    namespace fs = std::filesystem;
    const fs::path stage = wd::test::StageDir();
    if (!fs::exists(stage / "wdscan") || !fs::exists(stage / "TESSARON.DLL"))
        return "wdscan or TESSARON.DLL is not built";
    if (std::string(WD_TABLES_SIGNING_KEY).empty() || !fs::exists(WD_TABLES_SIGNING_KEY))
        return "the build has no private key to sign a table set with";
    if (docs.empty())
        return "the Office fixtures are absent (WD_FIXTURES/office)";
    return {};
}

// wdscan of the product folder cleans real files: the library and the stand-in engine
// there, the marker set with the macro bodies signed with the build's own key. A document
// whose macro virus the scan named is cleaned and walks clean here; one whose named marker
// stays answers 48, is as it was, and is still named; an archive member is cleaned under
// its own name; a document too large to keep a copy of is left as it was, and wdscan says
// why. Function 13 on a document whose macro table cannot be counted reports the virus it
// took out.
TEST_F(OfficeClean, ThroughWdscanInTheProductFolder) {
    namespace fs = std::filesystem;
    const fs::path stage = wd::test::StageDir();
    const std::vector<InfectedDocument> docs = SmallInfectedDocuments(OfficeFolder());
    if (const std::string why = WhyNotThroughWdscan(docs); !why.empty())
        GTEST_SKIP() << why;

    wd::test::TempDir dir;
    tables::BuildOptions signing;
    signing.privateKeyPem = wd::test::ReadFile(WD_TABLES_SIGNING_KEY);
    const tables::TableSetFiles set = BuildSet(MarkerSource(true), signing);
    const fs::path tables = dir / "tables";
    wd::test::WriteFile(tables / "WDDRV1.OXN", set.table1);
    wd::test::WriteFile(tables / "WDDRV2.OXN", set.table2);
    wd::test::WriteFile(tables / "WDDRV3.OXN", set.table3);
    wd::test::WriteFile(tables / tables::kSignatureFileName, *set.signature);
    wd::test::WriteFile(tables / tables::kMacroTableName, *set.macros);

    struct Run {
        int exit = -1;
        std::string line, err; // the line of function 2, 3 or 13
        std::string status() const { return wd::test::FieldOf(line, "status"); }
        std::string name() const { return wd::test::FieldOf(line, "name"); }
    };
    auto wdscan = [&](const char* command, const fs::path& file) {
        wd::test::TempDir out;
        Run r;
        r.exit = wd::test::RunProgram(
            {(stage / "wdscan").string(), "--tables", tables.string(), command, file.string()},
            out / "out", out / "err");
        std::istringstream lines(wd::test::ReadFile(out / "out"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("function=2 ", 0) == 0 || line.rfind("function=3 ", 0) == 0 ||
                line.rfind("function=13 ", 0) == 0)
                r.line = line;
        r.err = wd::test::ReadFile(out / "err");
        return r;
    };
    auto clean = [&](const fs::path& file) { return wdscan("clean", file); };
    // The file as it is now walks clean in this process's library.
    auto walksClean = [&](const fs::path& file) {
        engine.AddFile("C:\\DOCS\\WALKED.DOC", wd::test::ReadFile(file));
        return WalksClean("C:\\DOCS\\WALKED.DOC");
    };

    const fs::path file = dir / "A.DOC";
    for (const InfectedDocument& d : docs) {
        const std::string marked = Marked(d.bytes);
        wd::test::WriteFile(file, marked);
        const Run r = clean(file);
        EXPECT_EQ(r.status(), "0x00000030") << d.name << "\n" << r.err;
        EXPECT_EQ(r.exit, 1) << d.name;
        EXPECT_TRUE(wd::test::ReadFile(file) == marked) << d.name;
        const Run rescan = wdscan("scan", file);
        EXPECT_EQ(rescan.status(), "0x00001000") << d.name;
        EXPECT_EQ(rescan.name(), "Doc-Marker") << d.name;
    }
    for (const auto& c : kMacroInWindow) {
        wd::test::WriteFile(file, Kind(docs, c.kind).bytes);
        ASSERT_EQ(wdscan("scan", file).name(), c.named) << c.kind;
        const Run r = clean(file);
        EXPECT_EQ(r.status(), "0x00000000") << c.kind << "\n" << r.err;
        EXPECT_EQ(r.exit, 0) << c.kind;
        EXPECT_TRUE(walksClean(file)) << c.kind;
        EXPECT_EQ(wdscan("scan", file).status(), "0x00000000") << c.kind;
    }

    const std::string& workbook = Kind(docs, "Excel 97").bytes;
    const fs::path member = dir / "WDUNZIP.TMP" / "X.XLS.wdz";
    const fs::path beside = dir / "WDUNZIP.TMP" / "X.XLS";
    wd::test::WriteFile(member, workbook);
    wd::test::WriteFile(beside, workbook);
    EXPECT_EQ(clean(member).status(), "0x00000000");
    EXPECT_TRUE(walksClean(member));
    EXPECT_TRUE(wd::test::ReadFile(beside) == workbook);

    const std::string infected = Marked(docs.front().bytes);
    const fs::path large = dir / "LARGE.DOC";
    const std::string largeBytes = infected + std::string(kRepairBackupLimit, '\0');
    wd::test::WriteFile(large, largeBytes);
    const Run r = clean(large);
    EXPECT_EQ(r.status(), "0x00000030");
    EXPECT_NE(r.err.find("is larger than 16 MiB: files that large are not cleaned"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(wd::test::ReadFile(large) == largeBytes);

    // The Word 97 document with a macro-table length (FIB 350) that no table stream holds.
    ASSERT_EQ(docs.front().name, "Word 97");
    std::string fib = StreamOf(docs.front().bytes, "WordDocument");
    Set32(fib, 350, 0x10000);
    const fs::path uncounted = dir / "B.DOC";
    const std::string uncountedBytes = ReplaceStream(docs.front().bytes, "WordDocument", fib);
    wd::test::WriteFile(uncounted, uncountedBytes);
    const Run macros = wdscan("macros", uncounted);
    EXPECT_EQ(macros.status(), "0x04000000") << macros.line;
    EXPECT_EQ(wd::test::FieldOf(macros.line, "macro_entries"), "0") << macros.line;
    EXPECT_EQ(macros.exit, 1);
    EXPECT_FALSE(wd::test::ReadFile(uncounted) == uncountedBytes);
}

// Tables commonly give one virus several patterns. A set that wdtables builds names the
// workbook's macro and its cells alike: the macro goes, the cells stay, so the virus it
// named is still there and the cleaning answers 48 with the workbook as it was.
TEST_F(OfficeClean, ARecordOfTheSameNameKeepsTheVirus) {
    namespace fs = std::filesystem;
    const fs::path stage = wd::test::StageDir();
    const std::vector<InfectedDocument> docs = SmallInfectedDocuments(OfficeFolder());
    if (const std::string why = WhyNotThroughWdscan(docs); !why.empty())
        GTEST_SKIP() << why;
    const std::string& workbook = Kind(docs, "Excel 97").bytes;
    // Two of the workbook's cell records, after the macro in the bytes the scan reads.
    auto cell = [](char value) {
        return std::string("\x00\x02\x06\x00", 4) + std::string(6, value);
    };
    const std::string cells = (cell('\x40') + cell('\x41')).substr(0, 24);
    ASSERT_GT(workbook.find(cells), workbook.find(kOfficeScanPattern));
    ASSERT_LT(workbook.find(cells), size_t{6144});

    auto hex = [](const std::string& bytes) {
        std::string out;
        char byte[4];
        for (unsigned char c : bytes) {
            std::snprintf(byte, sizeof byte, "%02X ", c);
            out += byte;
        }
        return out;
    };
    wd::test::TempDir dir;
    wd::test::WriteFile(dir / "set.tbl", "version WD000001\nformat 2\nmarker AE\n"
                                         "scan-module scan_module.bin\n"
                                         "signature Doc-Macro\nflags 0x1\npattern " +
                                             hex(kOfficeScanPattern) +
                                             "\nsignature Doc-Macro\nflags 0x1\npattern " +
                                             hex(cells) + "\nmacro WD-Test-Office\npattern " +
                                             hex(kOfficeScanPattern) + "\n");
    const fs::path tables = dir / "tables";
    ASSERT_EQ(
        wd::test::RunProgram({WD_TABLES_TOOL, "build", (dir / "set.tbl").string(), tables.string(),
                              "--key", WD_TABLES_SIGNING_KEY, "-I", WD_MODULE_BIN_DIR},
                             dir / "wdtables.out"),
        0)
        << wd::test::ReadFile(dir / "wdtables.out");

    auto wdscan = [&](const char* command, const fs::path& file) {
        const fs::path out = dir / "wdscan.out";
        const int exit = wd::test::RunProgram(
            {(stage / "wdscan").string(), "--tables", tables.string(), command, file.string()},
            out);
        std::istringstream lines(wd::test::ReadFile(out));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("function=2 ", 0) == 0 || line.rfind("function=3 ", 0) == 0)
                return std::make_pair(exit, line);
        return std::make_pair(exit, std::string());
    };
    const fs::path file = dir / "BOOK.XLS";
    wd::test::WriteFile(file, workbook);
    ASSERT_EQ(wd::test::FieldOf(wdscan("scan", file).second, "name"), "Doc-Macro");
    const auto [exit, line] = wdscan("clean", file);
    EXPECT_EQ(wd::test::FieldOf(line, "status"), "0x00000030") << line;
    EXPECT_EQ(exit, 1);
    EXPECT_TRUE(wd::test::ReadFile(file) == workbook);
    EXPECT_EQ(wd::test::FieldOf(wdscan("scan", file).second, "name"), "Doc-Macro");
}

} // namespace
} // namespace wd::engine::test
