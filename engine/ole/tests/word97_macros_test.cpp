// Word 97 macros: the name list lookup, the table scan from each macro to its module,
// and the removal that wipes the module and takes its macros out of the table; on tables
// built into a real document.
#include "compound_file_writer.h"
#include "office97_builders.h"
#include "office_fixtures.h"
#include "ole/compound_file.h"
#include "ole/office_scanners.h"
#include "ole/word97_macros.h"
#include "vba_module_builder.h"
#include "wd/tables/table_format.h"

#include <gtest/gtest.h>

namespace wd::engine::test {
namespace {

using namespace ole;
using tables::Load16;
using tables::Load32;

// Lays out a Word 97 name list: a record count, then per record its id, its character count, each
// byte zero-extended to a 16-bit unit, and a 0 word; a record of n characters takes 6 + 2n bytes.
std::string NameList(const std::vector<std::pair<uint16_t, std::string>>& records) {
    std::string l;
    auto put16 = [&l](uint16_t v) {
        l += static_cast<char>(v);
        l += static_cast<char>(v >> 8);
    };
    put16(static_cast<uint16_t>(records.size()));
    for (const auto& [id, text] : records) {
        put16(id);
        put16(static_cast<uint16_t>(text.size()));
        for (char c : text)
            put16(static_cast<uint8_t>(c));
        put16(0);
    }
    return l;
}

TEST(Word97Names, FindMacroName) {
    const std::string list = NameList({{4, "PROJECT.MODA.AUTOOPEN"},
                                       {7, "P.B"},
                                       {9, std::string(41, 'X') + ".Y"},
                                       {11, "NODOT"}});
    const auto* b = reinterpret_cast<const uint8_t*>(list.data());
    const auto all = static_cast<int16_t>(list.size());
    // Start of the second record: the count word, then the first record's 6 fixed bytes and its 21
    // two-byte characters.
    const int32_t second = 2 + 6 + 2 * 21;
    // Expected offsets point at the character after the first '.': the first text starts at 2 + 4
    // and "PROJECT." is 8 characters, giving 22; 0 means no match, which covers a dot past the
    // 40th character, a record crossing the limit (second + 6 cuts "P.B" short) and a negative
    // limit.
    const struct {
        const char* what;
        uint16_t id;
        int16_t limit;
        int32_t offset;
    } cases[] = {
        {"the first record", 4, all, 2 + 4 + 2 * 8},
        {"a later record", 7, all, second + 4 + 2 * 2},
        {"no such record", 5, all, 0},
        {"no '.' in the first 40 characters", 9, all, 0},
        {"no '.' at all", 11, all, 0},
        {"the record reaches past the limit", 7, static_cast<int16_t>(second + 6), 0},
        {"a negative limit", 4, -4, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindMacroName(b, c.limit, c.id), c.offset) << c.what;
}

// A module with one p-code line and a short source, which the cases below expect the scan to
// report as clean.
Vba5Module CleanModule() {
    Vba5Module m;
    m.lines = {PcodeLine{{1, 2, 3}}};
    m.source = "Attribute VB_Name = \"Mod\"\r\nSub Macro()\r\nEnd Sub\r\n";
    return m;
}

std::string InfectedModule() {
    Vba5Module m = CleanModule();
    // Same source with the p-code replaced by ForgePcode's lines; the cases below expect modules
    // built this way to be reported as infected.
    m.lines = ForgePcode(0x55E14CFE);
    return BuildVba5Module(m);
}

class Word97Macros : public OfficeTest {
protected:
    // 60279.doc with module streams added to its project and a table of these macros.
    std::string Build(const std::string& base, const std::vector<std::string>& names,
                      const std::vector<std::pair<std::string, std::string>>& modules,
                      uint8_t version = 1, bool inMini = false) {
        // The module streams go in before the table, so the table is added to a document that
        // already holds them.
        std::string doc = base;
        for (const auto& [name, bytes] : modules)
            doc = ReplaceStream(doc, "Macros/VBA/" + name, bytes);
        return InjectWord97Table(doc, {version, names}, inMini);
    }
    int8_t Scan(const std::string& doc) {
        Open(doc);
        Walk();
        LoadTables();
        // Reset after the walk so the check sees only what ScanWord97Macros itself stores.
        ctx->FoundMacro = -1;
        return ScanWord97Macros(*ctx);
    }
    static uint32_t Fib(const std::string& doc, size_t at) {
        const std::string w = StreamOf(doc, "WordDocument");
        return Load32(reinterpret_cast<const uint8_t*>(w.data()) + at);
    }
    static std::string Table(const std::string& doc) {
        const std::string t = StreamOf(doc, "1Table");
        // FIB words 346 and 350 give the table's offset and length in the 1Table stream.
        return t.substr(Fib(doc, 346), Fib(doc, 350));
    }
};

TEST_F(Word97Macros, ScanVerdicts) {
    OFFICE_FIXTURE_OR_SKIP(base, "60279.doc");
    LoadPatterns({});
    const std::string bad = InfectedModule();
    const std::string good = BuildVba5Module(CleanModule());
    const std::vector<std::pair<std::string, std::string>> modules = {{"MODA", good},
                                                                      {"ModB", bad}};
    // Injects the given bytes as the whole table, with only ModB replaced, to reach tables the
    // builder cannot produce.
    auto raw = [&](const std::string& table) {
        std::string doc = ReplaceStream(base, "Macros/VBA/ModB", bad);
        return InjectWord97TableBytes(doc, table);
    };
    std::string encrypted = Build(base, {"PROJECT.MODB.AUTOOPEN"}, modules);
    {
        OleFile f = ReadCompoundFile(encrypted);
        // Setting bit 0 of byte 11 of the WordDocument stream is all the encrypted case rests on;
        // the scan then gives -5 with no macro found.
        f.entries[FindEntry(f, "WordDocument")].data[11] |= 0x01;
        encrypted = WriteCompoundFile(f).bytes;
    }
    // A zeroed 24-byte entry whose first byte is 0x56, placed after the header of the count-0
    // case.
    std::string entry(24, '\0');
    entry[0] = 0x56;
    const struct {
        const char* what;
        std::string doc;
        int8_t result;
        int16_t found;
    } cases[] = {
        {"version 1, the second macro infected",
         Build(base, {"PROJECT.MODA.X", "PROJECT.MODB.AUTOOPEN"}, modules), 2, 1},
        {"version 2", Build(base, {"PROJECT.MODB.AUTOOPEN"}, modules, 2), 2, 0},
        {"version 3, table in the mini stream", Build(base, {"PROJECT.MODB.A"}, modules, 3, true),
         2, 0},
        {"clean modules", Build(base, {"PROJECT.MODA.X"}, modules), -3, -1},
        {"a module that is not there", Build(base, {"PROJECT.NONE.X", "PROJECT.MODA.Y"}, modules),
         -5, -1},
        {"a lower-case module name matches nothing", Build(base, {"Project.ModB.X"}, modules), -5,
         -1},
        {"a name without a module", Build(base, {"AUTOOPEN"}, modules), -5, -1},
        {"module MACROS: the stream after the storage of that name",
         Build(base, {"PROJECT.MODA.X", "PROJECT.MACROS.AUTOOPEN"},
               {{"MODA", good}, {"Macros", bad}}),
         2, 1},
        {"module MACROS without a stream of that name",
         Build(base, {"PROJECT.MACROS.AUTOOPEN"}, modules), -5, -1},
        {"an encrypted document", encrypted, -5, -1},
        {"version 4", raw("\xFF\x04" + std::string(40, '\0')), -5, -1},
        {"version 2 without an entry list", raw("\xFF\x02" + std::string(40, '\x01')), -2, -1},
        {"an entry mark with a count of 0", raw(std::string("\xFF\x02\0\0\0\0", 6) + entry), -5,
         -1},
        {"a table longer than a transfer", raw("\xFF\x01" + std::string(70000, '\0')), -5, -1},
    };
    // found is the table index of the macro the scan flagged, or -1; result 2 marks a hit, -3 a
    // table whose modules are clean, and -5 or -2 a table or document the scan does not use.
    for (const auto& c : cases) {
        EXPECT_EQ(Scan(c.doc), c.result) << c.what;
        EXPECT_EQ(ctx->FoundMacro, c.found) << c.what;
    }
    // The walk turns a hit into 3, and a table it cannot use into the project scan.
    Open(cases[0].doc);
    EXPECT_EQ(Walk(), 3);
    // One item per table entry: both names of the first case.
    EXPECT_EQ(ctx->MacroItemCount, 2u);
    Open(cases[4].doc);
    EXPECT_EQ(Walk(), 3) << "the project scan finds the module that the table does not name";
}

// "MACROS" names the second entry of that name (the storage comes first); other names
// match streams only, their letters compared upper-cased.
TEST_F(Word97Macros, ModuleLookup) {
    OFFICE_FIXTURE_OR_SKIP(base, "60279.doc");
    LoadPatterns({});
    const std::string bad = InfectedModule();
    // Adds a stream Macros/VBA/Macros beside the storage named Macros, so the name appears twice.
    const std::string withMacros = ReplaceStream(base, "Macros/VBA/Macros", bad);
    Open(withMacros);
    Walk();
    LoadTables();
    EXPECT_EQ(HandleModuleStream(*ctx, "MACROS", 0), 2);
    EXPECT_EQ(HandleModuleStream(*ctx, "THISDOCUMENT", 0), -3);
    // Only the upper-cased name matches.
    EXPECT_EQ(HandleModuleStream(*ctx, "ThisDocument", 0), -5);
    EXPECT_EQ(HandleModuleStream(*ctx, "VBA", 0), -5) << "a storage is no module";
    Open(base);
    Walk();
    LoadTables();
    // base has the Macros storage but no stream of that name.
    EXPECT_EQ(HandleModuleStream(*ctx, "MACROS", 0), -5) << "only the storage";
}

TEST_F(Word97Macros, Removal) {
    OFFICE_FIXTURE_OR_SKIP(base, "60279.doc");
    LoadPatterns({});
    const std::string bad = InfectedModule();
    const std::string good = BuildVba5Module(CleanModule());
    const std::vector<std::pair<std::string, std::string>> modules = {{"MODA", bad},
                                                                      {"MODB", good}};
    // left counts the entries that remain and firstLeftId is the id of the first of them; result 8
    // goes with an emptied table and 0 with entries left.
    const struct {
        const char* what;
        std::vector<std::string> names;
        bool inMini;
        int result;
        uint16_t left; // entries
        uint16_t firstLeftId;
    } cases[] = {
        {"the infected macro and the next of its module",
         {"PROJECT.MODA.AUTOOPEN", "PROJECT.MODA.MACRO2", "PROJECT.MODB.MACRO1"},
         false,
         0,
         1,
         2},
        {"a macro of another module stops the deletion",
         {"PROJECT.MODB.MACRO1", "PROJECT.MODA.AUTOOPEN", "PROJECT.MODA.MACRO2"},
         true,
         0,
         2,
         0},
        {"every macro of the module", {"PROJECT.MODA.A", "PROJECT.MODA.B"}, false, 8, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string doc = Build(base, c.names, modules, 1, c.inMini);
        const uint32_t length = Fib(doc, 350);
        Open(doc);
        ASSERT_EQ(Walk(), 3) << c.what;
        EXPECT_EQ(RemoveWord97Macro(*ctx, ctx->FoundMacro), c.result) << c.what;
        const std::string after = File();
        // Each removed entry takes 24 bytes off the length, so two of three entries give 48; with
        // no entry left the length is expected to be 0.
        const uint32_t removed = static_cast<uint32_t>(c.names.size() - c.left) * 24;
        EXPECT_EQ(Fib(after, 350), c.left ? length - removed : 0u) << c.what;
        // Read at the original document's offset and length, so the count word at 2 and the first
        // entry's id at 8 come from where the table was.
        const std::string table = StreamOf(after, "1Table").substr(Fib(doc, 346), length);
        const auto* t = reinterpret_cast<const uint8_t*>(table.data());
        EXPECT_EQ(Load16(t + 2), c.left) << c.what;
        if (c.left) {
            EXPECT_EQ(Load16(t + 8), c.firstLeftId) << c.what;
        }
        // The module's entry is unlinked; the other module is as it was.
        OleFile f = ReadCompoundFile(after);
        // The infected module's entry stays in the directory with no data.
        const OleEntry& moda = f.entries[FindEntry(f, "Macros/VBA/MODA")];
        EXPECT_TRUE(moda.data.empty()) << c.what;
        EXPECT_EQ(StreamOf(after, "Macros/VBA/MODB"), good) << c.what;
        Open(after);
        // Walking the cleaned document gives -3 while entries remain and -2 once the table is
        // empty.
        EXPECT_EQ(Walk(), c.left ? -3 : -2) << c.what;
    }

    // One macro: the whole table goes; the whole-document pass detaches it as well.
    for (int16_t index : {int16_t{0}, int16_t{-2}}) {
        const std::string doc = Build(base, {"PROJECT.MODA.AUTOOPEN"}, modules);
        Open(doc);
        ASSERT_EQ(Walk(), 3);
        ctx->FoundMacro = index;
        EXPECT_EQ(RemoveWord97Macro(*ctx, index), 8) << index;
        // The table's length drops to 2.
        EXPECT_EQ(Fib(File(), 350), 2u) << index;
        // The directory entry that held the Macros storage, found by its index in the original
        // file, now has a name starting with '@'.
        EXPECT_EQ(
            ReadCompoundFile(File()).entries[FindEntry(ReadCompoundFile(doc), "Macros")].name[0],
            u'@')
            << index;
    }
}

} // namespace
} // namespace wd::engine::test
