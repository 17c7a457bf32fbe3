/*
 * Builds infected variants of outside fixture documents, one per kind of Office macro the scan
 * removes, together with the count each is expected to report. Fixtures are read whole from a
 * folder, and a missing required fixture yields an empty list rather than an error. Several
 * builders plant a pattern inside otherwise plain content: the tail of a VBA5 module, WordBasic
 * macro code, Excel 5/95 module and name records, and an Excel 97 project beside a minimal
 * workbook. They then splice the result into the base via ReplaceStream or the injection helpers.
 */
#include "office_scan_documents.h"

#include "compound_file_writer.h"
#include "office97_builders.h"
#include "office_samples.h"
#include "vba_module_builder.h"
#include "word6_table_builder.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace wd::engine::test {
namespace {

using namespace ole;

// Returns nullopt when the file cannot be opened; otherwise the whole file as raw bytes.
std::optional<std::string> Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr char kExcel95Base[] = "excel4_sample_macro_excel5_format.xls";
const std::string kNameText = "NAME-WD-OFFICE-SCAN-HIDDEN-RECORD!";

// A VBA5 module of the Office 97 layout whose tail carries the pattern.
std::string TailModule(const std::string& pattern) {
    Vba5Module m;
    m.lines = {PcodeLine{{1, 2, 3}}, PcodeLine{{4, 5}}};
    m.source = "Attribute VB_Name = \"Module1\"\r\nSub AutoOpen()\r\n" + std::string(200, ' ') +
               "End Sub\r\n";
    std::string module = BuildVba5Module(m);
    // Overwrites bytes starting 32 past the module's tail offset, so the module's p-code and
    // source stay as built.
    module.replace(TailOffset(module) + 32, pattern.size(), pattern);
    return module;
}

std::string ForgedModule() {
    Vba5Module m;
    // The p-code comes from ForgePcode with this constant; InfectedDocuments lists the module as a
    // forged checksum.
    m.lines = ForgePcode(0x55E14CFE);
    m.source = "Sub A()\r\nEnd Sub\r\n";
    return BuildVba5Module(m);
}

// Code of size bytes; an infected one carries the pattern a third of the way in.
std::string Code(size_t size, const std::string& pattern, char seed) {
    std::string s(size, '\0');
    // Filler cycles through seed..seed+16. An empty pattern replaces nothing, so the clean macros
    // are pure filler.
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + i % 17);
    // Places the pattern at size / 3. For size 300 it starts at 100; for size 40 it starts at 13
    // and the 24-byte pattern ends at 37, inside the buffer.
    s.replace(size / 3, pattern.size(), pattern);
    return s;
}

std::string Word6Infected(const std::string& base, const std::string& pattern) {
    Word6TablePlan plan;
    plan.version = 2;
    plan.decoy = true;
    // Only AutoOpen holds the pattern and is stored under kWord6InfectedKey; the other two use key
    // 0. These three macros are what InfectedDocuments counts for the Word 6/95 bases.
    plan.macros = {{"Keep", Code(60, "", 'c'), 0, {"Kept"}},
                   {"AutoOpen", Code(300, pattern, 'c'), kWord6InfectedKey, {"Opens"}},
                   {"S1", Code(10, "", 's'), 0, {}}};
    return InjectWord6Macros(base, plan).document;
}

std::string Excel95Infected(const std::string& base, const std::string& pattern) {
    // The pattern is the second module line, after a leading x.
    return BuildExcel95(base, {kNameText, {"Sub A()\r\n", "x" + pattern}});
}

// 60279.doc with module MODA as given and a clean MODB, and a table of three macros, two
// of them MODA's.
std::string Word97Modules(const std::string& base, const std::string& moda, bool templateBit) {
    Vba5Module clean;
    clean.lines = {PcodeLine{{1, 2, 3}}};
    clean.source = "Sub B()\r\nEnd Sub\r\n";
    // The template bit is applied last, after the table is injected, by rewriting the whole
    // compound file with bit 0 of WordDocument byte 10 set.
    std::string doc = ReplaceStream(base, "Macros/VBA/MODA", moda);
    doc = ReplaceStream(doc, "Macros/VBA/MODB", BuildVba5Module(clean));
    doc = InjectWord97Table(
        doc, {1, {"PROJECT.MODA.AUTOOPEN", "PROJECT.MODA.MACRO2", "PROJECT.MODB.MACRO1"}});
    if (templateBit) {
        OleFile f = ReadCompoundFile(doc);
        f.entries[FindEntry(f, "WordDocument")].data[10] |= 1;
        doc = WriteCompoundFile(f).bytes;
    }
    return doc;
}

std::string Excel97Small(const std::string& pattern) {
    std::string workbook;
    // Each record is a little-endian 16-bit type, a 16-bit length and the data. The 16-bit length
    // suffices here because no record exceeds 16 bytes.
    auto record = [&workbook](uint16_t type, const std::string& data) {
        workbook += static_cast<char>(type);
        workbook += static_cast<char>(type >> 8);
        workbook += static_cast<char>(data.size());
        workbook += static_cast<char>(data.size() >> 8);
        workbook += data;
    };
    // BOF first and EOF (0x000A) last; the 140 six-byte records in between bring the workbook to
    // 20 + 4 + 1400 + 4 = 1428 bytes.
    record(0x0809, std::string(16, '\x06'));
    record(0x00D3, "");
    for (int i = 0; i < 140; ++i)
        record(0x0200, std::string(6, static_cast<char>(i)));
    record(0x000A, "");
    std::string doc =
        ProjectDocument({{"Module1", TailModule(pattern)}, {"Module2", ForgedModule()}}, false);
    return ReplaceStream(doc, "Workbook", workbook);
}

} // namespace

const std::string kOfficeScanPattern = "WD-OFFICE-SCAN-PATTERN!!";

std::string OfficeNamePattern() {
    // The 24 bytes from offset 18 of the built name record.
    return Excel95NameRecord(kNameText).substr(18, 24);
}

std::string Word97TwoModules(const std::string& base, bool infected, bool templateBit) {
    Vba5Module clean;
    clean.lines = {PcodeLine{{1, 2, 3}}};
    clean.source = "Sub B()\r\nEnd Sub\r\n";
    // MODA gets either the tail-pattern module or a clean one; MODB is always clean.
    return Word97Modules(base, infected ? TailModule(kOfficeScanPattern) : BuildVba5Module(clean),
                         templateBit);
}

std::string Word6ManyInfected(const std::string& base, int count) {
    Word6TablePlan plan;
    plan.version = 1;
    for (int i = 0; i < count; ++i)
        plan.macros.push_back({"M" + std::to_string(i), Code(40, kOfficeScanPattern, 'a'), 0, {}});
    return InjectWord6Macros(base, plan).document;
}

std::vector<InfectedDocument> InfectedDocuments(const std::filesystem::path& folder) {
    std::vector<InfectedDocument> out;
    auto simple = Read(folder / "SimpleMacro.doc");
    auto w97 = Read(folder / "60279.doc");
    auto x97 = Read(folder / "53446.xls");
    auto x95 = Read(folder / kExcel95Base);
    // All four bases are required; the three Word 6/95 bases below are each optional.
    if (!simple || !w97 || !x97 || !x95)
        return out;
    const std::string sheet = "_VBA_PROJECT_CUR/VBA/Sheet612";
    out.push_back({"SimpleMacro.doc, an infected Module1", "SimpleMacro.doc",
                   ReplaceStream(*simple, "Macros/VBA/Module1", TailModule(kOfficeScanPattern)),
                   1});
    out.push_back({"60279.doc, two modules", "60279.doc", Word97TwoModules(*w97, true), 3});
    out.push_back({"53446.xls, a tail pattern", "53446.xls",
                   InjectTailPattern(*x97, sheet, kOfficeScanPattern), 5});
    out.push_back({"53446.xls, a forged checksum", "53446.xls",
                   ReplaceStream(*x97, sheet, ForgedModule()), 5});
    // The two Excel 5/95 entries set wholeCleans to false, and the name-record-only one expects 0
    // macros.
    out.push_back({"Excel 5/95, a module and a name record", kExcel95Base,
                   Excel95Infected(*x95, kOfficeScanPattern), 2, false});
    out.push_back({"Excel 5/95, a name record", kExcel95Base,
                   BuildExcel95(*x95, {kNameText, {"Sub A()\r\n"}}), 0, false});
    for (const char* base : {"Word6.doc", "Word95.doc", "Bug60942.doc"})
        if (auto bytes = Read(folder / base))
            out.push_back({std::string(base) + ", WordBasic macros", base,
                           Word6Infected(*bytes, kOfficeScanPattern), 3});
    return out;
}

std::vector<InfectedDocument> SmallInfectedDocuments(const std::filesystem::path& folder,
                                                     const std::string& pattern) {
    std::vector<InfectedDocument> out;
    auto w97 = Read(folder / "60279.doc");
    auto w6 = Read(folder / "Word6.doc");
    auto x95 = Read(folder / kExcel95Base);
    if (!w97 || !w6 || !x95)
        return out;
    out.push_back({"Word 97", "60279.doc", Word97Modules(*w97, TailModule(pattern), false), 3});
    out.push_back({"Word 6", "Word6.doc", Word6Infected(*w6, pattern), 3});
    out.push_back({"Excel 5/95", kExcel95Base, Excel95Infected(*x95, pattern), 2, false});
    // Built from scratch rather than on a fixture, so its base is empty.
    out.push_back({"Excel 97", "", Excel97Small(pattern), 2});
    return out;
}

} // namespace wd::engine::test
