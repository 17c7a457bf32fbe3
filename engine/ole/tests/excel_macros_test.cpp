// Excel macros: the Book stream's name records and their cleaning, the Excel 5/95 module
// streams (their names, search and blanking), and the Office 97 module erase with the
// Workbook stream's VBA-project record; on hand-made streams and on real workbooks.
#include "compound_file_writer.h"
#include "library_state.h"
#include "office97_builders.h"
#include "office_fixtures.h"
#include "office_samples.h"
#include "ole/compound_file.h"
#include "ole/excel_macros.h"
#include "ole/office_scanners.h"
#include "vba_module_builder.h"
#include "wd/tables/table_format.h"

#include <gtest/gtest.h>

namespace wd::engine::test {
namespace {

using namespace ole;
using tables::Load16;

const std::string kExcelPattern = "WD-EXCEL-TEST-PATTERN-24";
static_assert(sizeof "WD-EXCEL-TEST-PATTERN-24" == 25);

std::string Record(uint16_t type, const std::string& data) {
    std::string r;
    r += static_cast<char>(type);
    r += static_cast<char>(type >> 8);
    r += static_cast<char>(data.size());
    r += static_cast<char>(data.size() >> 8);
    return r + data;
}

// A name record of 50 bytes (or of length) whose data carries the pattern at data offset
// at (bit 0 of its first byte: hidden).
std::string NameWithPattern(size_t at = 10, size_t length = 50) {
    std::string data(length, '\0');
    data[0] = 1;
    data.replace(at, kExcelPattern.size(), kExcelPattern);
    return Record(0x0018, data);
}

// A formula (0x0006) or label (0x0204) record: value at data offset 2, data byte 5.
std::string Cell(uint16_t type, uint16_t at2, uint8_t byte5, size_t length = 12) {
    std::string data(length, '\x07');
    data[2] = static_cast<char>(at2);
    data[3] = static_cast<char>(at2 >> 8);
    data[5] = static_cast<char>(byte5);
    return Record(type, data);
}

const std::string kCodeName = Record(0x00A4, std::string(6, '\0'));
const std::string kBof = Record(0x0809, std::string(8, '\x05'));

// A compound file of a Book stream (and, when given, a Workbook stream).
std::string Workbook95(const std::string& book) {
    OleFile f;
    f.entries.push_back(SampleEntry("Root Entry", kTypeRoot));
    f.entries.push_back(SampleEntry("Book", kTypeStream, book));
    f.entries.push_back(SampleEntry("\x05SummaryInformation", kTypeStream, SampleText(300, 's')));
    return WriteCompoundFile(f).bytes;
}

class ExcelMacros : public OfficeTest {
protected:
    void SetUp() override {
        OfficeTest::SetUp();
        LoadPatterns({MacroPatternSource("WD-Test-Excel", kExcelPattern)});
    }
    int8_t ScanBook(const std::string& book) {
        Open(Workbook95(book));
        Walk();
        LoadTables();
        return ScanBookStream(*ctx, ctx->BookStart, ctx->BookSize);
    }
    // The records of the Book stream after the cleaning, as types.
    std::vector<uint16_t> CleanedTypes(const std::string& book, int& result) {
        Open(Workbook95(book));
        Walk();
        result = CleanBookStream(*ctx);
        const std::string after = StreamOf(File(), "Book");
        std::vector<uint16_t> types;
        for (size_t at = 0; at + 4 <= after.size();) {
            const auto* p = reinterpret_cast<const uint8_t*>(after.data() + at);
            types.push_back(Load16(p));
            at += 4 + Load16(p + 2);
        }
        return types;
    }
};

TEST_F(ExcelMacros, BookStreamSearch) {
    std::string many;
    for (int i = 0; i < 32; ++i)
        many += Record(0x0200, std::string(4, '\0'));
    std::string name52 = NameWithPattern();
    name52[2] = 52;
    name52 += "\0\0";
    const struct {
        const char* what;
        std::string book;
        int8_t result;
    } cases[] = {
        {"a code-name record, then the name", kBof + kCodeName + NameWithPattern(), 2},
        {"a name record of 52 bytes", kBof + kCodeName + name52, 2},
        {"no code-name record", kBof + NameWithPattern(), -3},
        {"the code-name record after 32 records", many + kCodeName + NameWithPattern(), -3},
        {"a code-name record of another length",
         kBof + Record(0x00A4, std::string(8, '\0')) + NameWithPattern(), -3},
        {"the pattern ends at byte 50", kBof + kCodeName + NameWithPattern(22, 52), 2},
        {"the pattern ends past byte 50", kBof + kCodeName + NameWithPattern(23, 52), -3},
        {"a name record of another length",
         kBof + kCodeName + Record(0x0018, std::string(60, '\0') + kExcelPattern), -3},
        {"a record too long ends the walk",
         kBof + kCodeName + Record(0x0100, std::string(8321, '\0')) + NameWithPattern(), -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanBook(c.book), c.result) << c.what;
}

// After the hit: hidden names, and formula and label records of the marked kind, become
// neutral until a 0x0404 record; a hidden name or a label turns it on again.
TEST_F(ExcelMacros, BookStreamCleaning) {
    const std::string book = kBof + kCodeName + NameWithPattern() + Cell(0x0006, 0, 1) +
                             Cell(0x0006, 1, 1) + Cell(0x0006, 0, 0) + Cell(0x0204, 0, 1) +
                             Record(0x0404, "") + Cell(0x0006, 0, 1) + Cell(0x0204, 0, 1) +
                             Cell(0x0006, 0, 1) + Record(0x000A, "");
    int result = 0;
    EXPECT_EQ(CleanedTypes(book, result),
              (std::vector<uint16_t>{0x0809, 0x00A4, 0x003C, 0x0001, 0x0006, 0x0006, 0x0001, 0x0404,
                                     0x0006, 0x0001, 0x0001, 0x000A}));
    EXPECT_EQ(result, 2);
    const std::string after = StreamOf(File(), "Book");
    EXPECT_EQ(after.size(), book.size());
    EXPECT_EQ(after.substr(kBof.size() + kCodeName.size() + 4, 50), std::string(50, '\0'));

    // A record to neutralise that is too long for the buffer ends the cleaning.
    CleanedTypes(kBof + kCodeName + NameWithPattern() + Cell(0x0006, 0, 1, 2200), result);
    EXPECT_EQ(result, -5);
    // No hit, or no Book stream: nothing is written.
    const std::string clean = kBof + kCodeName + Cell(0x0006, 0, 1);
    CleanedTypes(clean, result);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(StreamOf(File(), "Book"), clean);
    Open(ProjectDocument({}));
    const std::string before = File();
    Walk();
    EXPECT_EQ(CleanBookStream(*ctx), 2);
    EXPECT_EQ(File(), before);
}

TEST(ExcelModules, ModuleNames) {
    const struct {
        const char* name;
        bool module;
    } cases[] = {
        {"0a1b2c3d4", true}, {"0a1b2c3d4e", true},   {"abcdef012", true},  {"0A1B2C3D4", false},
        {"0a1b2c3d", false}, {"0a1b2c3d4ef", false}, {"0a1b2c3dg", false}, {"Module1", false},
    };
    for (const auto& c : cases) {
        uint8_t entry[128] = {};
        for (size_t i = 0; c.name[i]; ++i)
            entry[2 * i] = static_cast<uint8_t>(c.name[i]);
        EXPECT_EQ(IsModule95Name(entry), c.module) << c.name;
    }
}

// The built Excel 5/95 workbook: a module's code is searched over its first 2112 bytes,
// padded to 24; the removal blanks the module in place and nothing else.
TEST_F(ExcelMacros, Excel95Modules) {
    OFFICE_FIXTURE_OR_SKIP(base, "excel4_sample_macro_excel5_format.xls");
    const struct {
        const char* what;
        std::vector<std::string> modules;
        int16_t walk;
    } cases[] = {
        {"a pattern in the second module", {"Sub A()\r\n", "x" + kExcelPattern}, 4},
        {"a pattern past 2112 bytes", {std::string(2100, ' ') + kExcelPattern}, 0},
        {"a short module", {"Sub A()"}, 0},
        {"no module", {}, 0},
    };
    for (const auto& c : cases) {
        Open(BuildExcel95(base, {"", c.modules}));
        Walk();
        EXPECT_EQ(ctx->Result == 4 ? 4 : 0, c.walk) << c.what << " " << ctx->Result;
        EXPECT_EQ(Library.Excel97Project, 0) << c.what;
    }

    const std::string doc = BuildExcel95(base, {"", {"Sub A()\r\n", kExcelPattern + "rest"}});
    Open(doc);
    ASSERT_EQ(Walk(), 4);
    EXPECT_EQ(RemoveVbaVirus(*ctx), 0);
    const OleFile before = ReadCompoundFile(doc);
    const OleFile after = ReadCompoundFile(File());
    for (size_t i = 0; i < before.entries.size(); ++i) {
        const std::string name = Latin1(before.entries[i].name);
        if (name != "0a1b2c3d1") {
            EXPECT_EQ(after.entries[i].data, before.entries[i].data) << name;
            continue;
        }
        const std::string& m = after.entries[i].data;
        EXPECT_EQ(m[1], before.entries[i].data[1] + 1) << "the counter";
        const std::string blank("\0\0\0\0\x01\0\0\0\0\0\xFF\xFF", 12);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(m.substr(150 + 12 * r, 12), blank);
        EXPECT_EQ(m.substr(150 + 36 + 8, kExcelPattern.size() + 4), std::string(28, '\0'));
    }
    Open(File());
    EXPECT_NE(Walk(), 4);

    // The whole-document pass blanks every module stream and counts them; summary
    // information and the Book stream stay.
    Open(doc);
    Walk();
    EXPECT_EQ(VbaModulePass(*ctx), 8);
    EXPECT_EQ(ctx->MacroItemCount, 2u);
    EXPECT_EQ(StreamOf(File(), "Book"), StreamOf(doc, "Book"));
    EXPECT_EQ(StreamOf(File(), "\x05SummaryInformation"), StreamOf(doc, "\x05SummaryInformation"));
}

// Office 97: the module is zeroed and the Workbook stream's VBA-project record goes.
TEST_F(ExcelMacros, Excel97Modules) {
    OFFICE_FIXTURE_OR_SKIP(real, "53446.xls");
    const std::string doc = InjectTailPattern(real, "_VBA_PROJECT_CUR/VBA/Sheet612", kExcelPattern);
    Open(doc);
    ASSERT_EQ(Walk(), 4);
    EXPECT_EQ(Library.Excel97Project, 1);
    EXPECT_EQ(RemoveVbaVirus(*ctx), 0);
    const std::string module = StreamOf(File(), "_VBA_PROJECT_CUR/VBA/Sheet612");
    EXPECT_EQ(module, std::string(module.size(), '\0'));
    EXPECT_EQ(StreamOf(File(), "_VBA_PROJECT_CUR/VBA/Sheet62"),
              StreamOf(doc, "_VBA_PROJECT_CUR/VBA/Sheet62"));
    const std::string book = StreamOf(File(), "Workbook");
    EXPECT_EQ(book.substr(182, 4), std::string(4, '\0')) << "the VBA-project record";
    EXPECT_EQ(book.substr(186), StreamOf(doc, "Workbook").substr(186));

    // The module pass: every module with the 0xCAFE mark, none of the other streams.
    Open(doc);
    Walk();
    EXPECT_EQ(VbaModulePass(*ctx), 8);
    EXPECT_EQ(ctx->MacroItemCount, 5u);
    for (const char* name : {"Sheet62", "Sheet62121", "Sheet612", "Sheet251", "Sheet94"}) {
        const std::string m = StreamOf(File(), std::string("_VBA_PROJECT_CUR/VBA/") + name);
        EXPECT_EQ(m, std::string(m.size(), '\0')) << name;
    }
    for (const char* name : {"_VBA_PROJECT_CUR/VBA/dir", "_VBA_PROJECT_CUR/VBA/__SRP_0",
                             "\x05SummaryInformation", "_VBA_PROJECT_CUR/PROJECT"})
        EXPECT_EQ(StreamOf(File(), name), StreamOf(doc, name)) << name;

    // VBA6 modules are of another layout: the pass takes none of them.
    OFFICE_FIXTURE_OR_SKIP(vba6, "SimpleMacro.xls");
    Open(vba6);
    Walk();
    EXPECT_EQ(VbaModulePass(*ctx), 8);
    EXPECT_EQ(ctx->MacroItemCount, 0u);
    EXPECT_EQ(File(), vba6);
}

// The record walk of the erase: a project record after 128 records stays; a document
// without a Workbook stream has its module zeroed and answers -6.
TEST_F(ExcelMacros, EraseLimits) {
    Vba5Module m;
    m.lines = ForgePcode(0x55E14CFE);
    m.source = "Sub A()\r\nEnd Sub\r\n";
    const std::string module = BuildVba5Module(m);
    std::string records;
    for (int i = 0; i < 128; ++i)
        records += Record(0x0200, "ab");
    const std::string late = kBof + records + Record(0x00D3, "") + Record(0x000A, "");
    const std::string early = kBof + Record(0x00D3, "") + records + Record(0x000A, "");
    const struct {
        const char* what;
        std::string workbook; // none when empty
        int result;
        bool projectRecordLeft; // an 0x00D3 record is there afterwards
    } cases[] = {
        {"the record among the first 128", early, 0, false},
        {"the record after 128 records", late, 0, true},
        {"no record before the stream ends", kBof + Record(0x000A, ""), -6, false},
        {"no Workbook stream", "", -6, false},
    };
    for (const auto& c : cases) {
        std::string doc = ProjectDocument({{"Module1", module}}, false);
        if (!c.workbook.empty())
            doc = ReplaceStream(doc, "Workbook", c.workbook);
        Open(doc);
        ASSERT_EQ(Walk(), 4) << c.what;
        EXPECT_EQ(RemoveVbaVirus(*ctx), c.result) << c.what;
        const std::string zeroed = StreamOf(File(), "_VBA_PROJECT_CUR/VBA/Module1");
        EXPECT_EQ(zeroed, std::string(module.size(), '\0')) << c.what;
        if (!c.workbook.empty()) {
            EXPECT_EQ(StreamOf(File(), "Workbook").find(Record(0x00D3, "")) != std::string::npos,
                      c.projectRecordLeft)
                << c.what;
        }
    }
}

} // namespace
} // namespace wd::engine::test
