// Word 6/95 template macros: the table's edits, the scan of built documents on three real
// bases, the removal cycles as the document scan runs them, the template bit, detaching
// the whole table, and the text soffice reads from the cleaned documents.
#include "compound_file_writer.h"
#include "office_fixtures.h"
#include "office_tools.h"
#include "ole/compound_file.h"
#include "ole/fib_detach.h"
#include "ole/office_scanners.h"
#include "ole/word6_macro_table.h"
#include "ole/word6_macros.h"
#include "test_env.h"
#include "wd/tables/table_format.h"
#include "word6_table_builder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace wd::engine::test {
namespace {

namespace fs = std::filesystem;
using tables::Load16;
using tables::Load32;

const std::string kWord6Pattern = "WD-TEST-WORD6-MACRO-PAT!";

std::string Code(size_t size, bool infected, char seed = 'c') {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + i % 17);
    if (infected)
        s.replace(size / 3, kWord6Pattern.size(), kWord6Pattern);
    return s;
}

Word6Macro Macro(const std::string& name, std::string code, uint8_t key = 0,
                 std::vector<std::string> strings = {}) {
    return {name, std::move(code), key, std::move(strings)};
}

// The infected macro among the CAP pair, two short macros and one to keep.
Word6TablePlan Infected(uint8_t version, bool longStrings = false, uint8_t key = 0x5A) {
    Word6TablePlan plan;
    plan.version = version;
    plan.longStrings = longStrings;
    plan.decoy = version != 1;
    plan.macros = {Macro("Keep", Code(60, false), 0, {"Kept macro"}),
                   Macro("ToolsMacro", Code(40, false, 't'), 0, {"Tools"}),
                   Macro("AutoOpen", Code(300, true), key, {"Opens", "Infected"}),
                   Macro("S1", Code(10, false), 0),
                   Macro("FileTemplates", Code(40, false, 'f'), 0x11),
                   Macro("S2", Code(14, false), 0, {"Short"})};
    return plan;
}

// The macro table of a document as a view over a copy, with its names.
struct TableState {
    std::vector<std::string> names;
    std::vector<std::string> strings; // of every entry, in entry order
    uint32_t length = 0;
    uint8_t fibFlags = 0;
    bool ok = false;
};

TableState ReadTableOf(const std::string& document) {
    TableState out;
    const std::string stream = WordDocumentStream(document);
    const auto* s = reinterpret_cast<const uint8_t*>(stream.data());
    out.fibFlags = s[10];
    const uint32_t at = Load32(s + 280);
    out.length = Load32(s + 284);
    if (at + out.length > stream.size())
        return out;
    std::string copy = stream.substr(at, out.length);
    MacroTableView view;
    view.Base = reinterpret_cast<uint8_t*>(copy.data());
    view.Length = static_cast<int32_t>(copy.size());
    bool missing = false;
    if (!ReadWord6Header(view, missing))
        return out;
    LocateNameTables(view);
    out.ok = true;
    // Names by identifier from the name list.
    for (uint16_t i = 0; i < view.Count; ++i) {
        const uint16_t id = Load16(view.Entry(i) + 2);
        std::string name = "?";
        for (int32_t p = view.NameList + 3; view.NameList >= 0 && p + 3 < view.Length;) {
            const uint8_t n = view.Base[p + 2];
            if (Load16(view.Base + p) == id) {
                name.assign(reinterpret_cast<char*>(view.Base + p + 3), n);
                break;
            }
            p += n + 4;
        }
        out.names.push_back(name);
    }
    return out;
}

TEST(Word6Table, Edits) {
    Word6TablePlan plan = Infected(1);
    for (bool longStrings : {false, true}) {
        plan.longStrings = longStrings;
        std::vector<uint32_t> offsets = {100, 200, 300, 400, 500, 600};
        std::string table = BuildWord6Table(plan, offsets);
        const size_t original = table.size();
        MacroTableView view;
        view.Base = reinterpret_cast<uint8_t*>(table.data());
        view.Length = static_cast<int32_t>(table.size());
        bool missing = false;
        ASSERT_TRUE(ReadWord6Header(view, missing));
        ASSERT_EQ(view.Count, 6);
        LocateNameTables(view);
        ASSERT_GE(view.StringTable, 0);
        ASSERT_GE(view.NameList, 0);
        EXPECT_EQ(view.LongStrings, longStrings ? 1 : 0);
        EXPECT_EQ(FindMacroByName(view, "TOOLSMACRO"), 1) << "letter case aside";
        EXPECT_EQ(FindMacroByName(view, "filetemplates"), 4);
        EXPECT_EQ(FindMacroByName(view, "TOOLSMACR"), -1) << "the whole name";
        // Strings: Keep 0, Tools 1, Opens 2, Infected 3, Short 4.
        EXPECT_EQ(Load16(view.Entry(5) + 4), 4);
        const int32_t removed = RemoveMacroEntry(view, 2); // AutoOpen, two strings
        const int32_t strings = longStrings ? (2 * 5 + 4) + (2 * 8 + 4) : (5 + 3) + (8 + 3);
        EXPECT_EQ(removed, 24 + (8 + 4) + strings);
        EXPECT_EQ(view.Length, static_cast<int32_t>(original) - removed);
        EXPECT_EQ(view.Count, 5);
        EXPECT_EQ(Load16(view.Base + 2), 5) << "the count before the entries";
        EXPECT_TRUE(std::all_of(table.begin() + view.Length, table.end(), [](char c) {
            return c == 0;
        })) << "the freed end is zeros";
        EXPECT_EQ(Load16(view.Entry(4) + 4), 2) << "string 4 is string 2 now";
        EXPECT_EQ(Load16(view.Entry(0) + 4), 0);
        EXPECT_EQ(FindMacroByName(view, "AutoOpen"), -1);
        EXPECT_EQ(FindMacroByName(view, "S2"), 4);
        // The edited table still reads as one.
        MacroTableView again = view;
        LocateNameTables(again);
        EXPECT_EQ(again.StringTable, view.StringTable);
        EXPECT_EQ(again.NameList, view.NameList);
        EXPECT_EQ(RemoveString(view, 0xFFFF), -1);
        EXPECT_EQ(RemoveString(view, 40), 0) << "no such string";
    }
}

TEST(Word6Table, EntryLists) {
    const struct {
        const char* what;
        std::string table;
        bool ok;
        bool missing;
        uint16_t count;
    } cases[] = {
        {"version 2 behind a 0x55 of an implausible count",
         BuildWord6Table(Infected(2), {1, 2, 3, 4, 5, 6}), true, false, 6},
        {"version 3", BuildWord6Table(Infected(3), {1, 2, 3, 4, 5, 6}), true, false, 6},
        {"version 2 without an entry list", std::string("\xFF\x02\x10\x02\x00\x11\x00\x00\x40", 9),
         false, true, 0},
        {"version 4", std::string("\xFF\x04\x01\x00", 4), false, false, 0},
        {"no mark", std::string("\xFE\x01\x01\x00", 4), false, false, 0},
        {"a version 1 count past the table", std::string("\xFF\x01\x09\x00\x55", 5), false, false,
         9},
    };
    for (const auto& c : cases) {
        std::string t = c.table;
        MacroTableView view;
        view.Base = reinterpret_cast<uint8_t*>(t.data());
        view.Length = static_cast<int32_t>(t.size());
        bool missing = false;
        EXPECT_EQ(ReadWord6Header(view, missing), c.ok) << c.what;
        EXPECT_EQ(missing, c.missing) << c.what;
        if (c.ok) {
            EXPECT_EQ(view.Count, c.count) << c.what;
        }
    }
}

class Word6Macros : public OfficeTest {
protected:
    void Load(const std::string& name) { LoadPatterns({MacroPatternSource(name, kWord6Pattern)}); }

    // Walk, removal, walk again, as the document scan's cycles do, until nothing is
    // found; the table after each removal.
    std::vector<TableState> Clean(const std::string& document, uint8_t notTemplate) {
        std::vector<TableState> states;
        Open(document);
        ctx->NotTemplate = notTemplate;
        for (int cycle = 0; cycle < 10 && Walk() == 3; ++cycle) {
            const int r = RemoveWordBasicMacros(*ctx, ctx->FoundMacro);
            EXPECT_TRUE(r == 0 || r == 8) << "cycle " << cycle << ": " << r;
            states.push_back(ReadTableOf(File()));
        }
        return states;
    }
};

struct Base {
    const char* file;
    bool inMini;
};
constexpr Base kBases[] = {{"Word6.doc", true}, {"Word95.doc", true}, {"Bug60942.doc", false}};

TEST_F(Word6Macros, ScanFindsTheInfectedMacro) {
    Load("WD-Test-Word6");
    for (const Base& base : kBases) {
        OFFICE_FIXTURE_OR_SKIP(bytes, base.file);
        const struct {
            const char* what;
            Word6TablePlan plan;
        } cases[] = {{"version 1", Infected(1)},
                     {"version 2, long strings", Infected(2, true)},
                     {"version 3, plain code", Infected(3, false, 0)}};
        for (const auto& c : cases) {
            Open(InjectWord6Macros(bytes, c.plan).document);
            EXPECT_EQ(Walk(), 3) << base.file << " " << c.what;
            EXPECT_EQ(ctx->FoundMacro, 2) << base.file << " " << c.what;
            EXPECT_EQ(ctx->MacroItemCount, 6u) << base.file << " " << c.what;
            EXPECT_EQ(ctx->WordDocInMini, base.inMini ? 1 : 0) << base.file;
            EXPECT_EQ(ctx->IsWord97, 0);
        }
        // Without the infected macro the scan finds nothing.
        Word6TablePlan clean = Infected(1);
        clean.macros.erase(clean.macros.begin() + 2);
        Open(InjectWord6Macros(bytes, clean).document);
        EXPECT_EQ(Walk(), -3) << base.file;
        EXPECT_EQ(ctx->MacroItemCount, 5u);
    }
}

// A macro's code read from the stream: only its first 2112 bytes, a short one padded, and
// a range outside the stream is not the stream's.
TEST_F(Word6Macros, CodeRanges) {
    Load("WD-Test-Word6");
    OFFICE_FIXTURE_OR_SKIP(bytes, "Bug60942.doc");
    auto walk = [&](Word6Macro m, bool patchOffset = false) {
        Word6TablePlan plan;
        plan.macros = {m};
        Word6Injected built = InjectWord6Macros(bytes, plan);
        std::string doc = built.document;
        if (patchOffset) {
            // The entry's code offset far past the stream's end.
            ole::OleFile f = ole::ReadCompoundFile(doc);
            std::string& s = f.entries[ole::FindEntry(f, "WordDocument")].data;
            s[built.tableOffset + 4 + 20 + 3] = '\x7F';
            doc = ole::WriteCompoundFile(f).bytes;
        }
        Open(doc);
        return Walk();
    };
    std::string late = Code(3000, false);
    late.replace(2100, kWord6Pattern.size(), kWord6Pattern);
    std::string edge = Code(3000, false);
    edge.replace(2112 - 24, kWord6Pattern.size(), kWord6Pattern);
    EXPECT_EQ(walk(Macro("Late", late)), -3) << "past the first 2112 bytes";
    EXPECT_EQ(walk(Macro("Edge", edge)), 3) << "ends at byte 2112";
    EXPECT_EQ(walk(Macro("Tiny", kWord6Pattern.substr(0, 20))), -3) << "shorter than a pattern";
    EXPECT_EQ(walk(Macro("Far", Code(100, true)), true), 2)
        << "a range outside the stream sends the walk to the whole-file search";
}

TEST_F(Word6Macros, RemovalCycles) {
    for (const char* family : {"Winword.CAP", "WD-Test-Word6"}) {
        Load(family);
        const bool cap = std::string(family) == "Winword.CAP";
        for (const Base& base : kBases) {
            OFFICE_FIXTURE_OR_SKIP(bytes, base.file);
            const Word6Injected built = InjectWord6Macros(bytes, Infected(1), true);
            std::vector<TableState> states = Clean(built.document, 1);
            const std::string what = std::string(family) + " " + base.file;
            using Names = std::vector<std::string>;
            const std::vector<Names> expected =
                cap ? std::vector<Names>{{"Keep", "AutoOpen", "S1", "S2"},
                                         {"Keep", "AutoOpen"},
                                         {"Keep"}}
                    : std::vector<Names>{{"Keep", "ToolsMacro", "AutoOpen", "FileTemplates"},
                                         {"Keep", "ToolsMacro", "FileTemplates"}};
            ASSERT_EQ(states.size(), expected.size()) << what;
            for (size_t k = 0; k < states.size(); ++k) {
                EXPECT_TRUE(states[k].ok) << what << " cycle " << k;
                EXPECT_EQ(states[k].names, expected[k]) << what << " cycle " << k;
                // The template bit goes only with the infected macro.
                EXPECT_EQ(states[k].fibFlags & 1, k + 1 < states.size() ? 1 : 0)
                    << what << " cycle " << k;
            }
            EXPECT_EQ(ctx->Result, -3) << what;
            // The infected macro's code became an empty macro under its own key.
            std::string code = WordDocumentStream(File()).substr(built.codeOffsets[2], 300);
            for (char& c : code)
                c = static_cast<char>(c ^ 0x5A);
            EXPECT_EQ(code.substr(0, 13), std::string("\x01\x00\x64\x1B\x69\x04MAINd\x1A\x1B", 13))
                << what;
            EXPECT_EQ(code.substr(13), std::string(287, 'd')) << what;
        }
    }
}

// A template keeps its template bit; the only macro of a version 1 table takes the whole
// table with it.
TEST_F(Word6Macros, TemplatesAndTheLastMacro) {
    Load("WD-Test-Word6");
    OFFICE_FIXTURE_OR_SKIP(bytes, "Word6.doc");
    std::vector<TableState> states = Clean(InjectWord6Macros(bytes, Infected(1), true).document, 0);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().fibFlags & 1, 1) << "a template stays one";

    Word6TablePlan one;
    one.macros = {Macro("AutoOpen", Code(300, true), 0x21)};
    const Word6Injected built = InjectWord6Macros(bytes, one, true);
    states = Clean(built.document, 1);
    ASSERT_EQ(states.size(), 1u);
    const std::string stream = WordDocumentStream(File());
    const auto* s = reinterpret_cast<const uint8_t*>(stream.data());
    EXPECT_EQ(Load32(s + 280), built.tableOffset + built.tableLength - 2);
    EXPECT_EQ(Load32(s + 284), 2u);
    EXPECT_EQ(s[10] & 1, 0);
    EXPECT_EQ(Walk(), -2) << "no macros left";
}

// The whole-document pass detaches the table; a table that is not one, or one too long to
// read, is detached by the removal and not read by the scan.
TEST_F(Word6Macros, DetachingTheTable) {
    Load("WD-Test-Word6");
    OFFICE_FIXTURE_OR_SKIP(bytes, "Word95.doc");
    const Word6Injected built = InjectWord6Macros(bytes, Infected(2), false);
    Open(built.document);
    ASSERT_EQ(Walk(), 3);
    ctx->FoundMacro = -2;
    EXPECT_EQ(RemoveWordBasicMacros(*ctx, -2), 8);
    TableState after = ReadTableOf(File());
    EXPECT_EQ(after.length, 2u);
    EXPECT_EQ(Walk(), -2);

    // A table longer than 65,535 bytes.
    ole::OleFile f = ole::ReadCompoundFile(built.document);
    std::string& s = f.entries[ole::FindEntry(f, "WordDocument")].data;
    s.resize(s.size() + 70000, ' ');
    s[284] = 0x70;
    s[285] = 0x11;
    s[286] = 0x01;
    const std::string longTable = ole::WriteCompoundFile(f).bytes;
    Open(longTable);
    EXPECT_EQ(Walk(), -3) << "not a table: the whole-file search finds nothing";
    Open(longTable);
    ctx->Result = 0;
    OpenCompoundFile(*ctx);
    ctx->FoundMacro = 0;
    EXPECT_EQ(RemoveWordBasicMacros(*ctx, 0), 8);
    EXPECT_EQ(ReadTableOf(File()).length, 2u);
}

// An encrypted document's table is not read, and its FIB is never written.
TEST_F(Word6Macros, EncryptedDocument) {
    Load("WD-Test-Word6");
    OFFICE_FIXTURE_OR_SKIP(bytes, "Bug60942.doc");
    ole::OleFile f =
        ole::ReadCompoundFile(InjectWord6Macros(bytes, Infected(1, false, 0)).document);
    f.entries[ole::FindEntry(f, "WordDocument")].data[11] |= 0x01;
    const std::string encrypted = ole::WriteCompoundFile(f).bytes;
    Open(encrypted);
    EXPECT_EQ(Walk(), 2) << "the whole-file search finds the plain pattern";
    EXPECT_EQ(ClearDocumentMacros(*ctx, false), -6);
    EXPECT_EQ(File(), encrypted);
}

// Without the stream's place, the FIB is found by its signature: only one on a 64-byte
// boundary whose table lies inside the file is written.
TEST_F(Word6Macros, FibFoundBySignature) {
    Load("WD-Test-Word6");
    OFFICE_FIXTURE_OR_SKIP(bytes, "Bug60942.doc");
    ole::OleFile f = ole::ReadCompoundFile(InjectWord6Macros(bytes, Infected(1)).document);
    // Decoys in another stream: a signature off the boundary, and one whose table would
    // lie past the end of the file.
    std::string decoys(2048, 'z');
    decoys.replace(16, 2, "\xDC\xA5");
    decoys.replace(1024, 2, "\xDC\xA5");
    decoys.replace(1024 + 280, 8, std::string("\x00\x00\x00\x70\x10\x00\x00\x00", 8));
    ole::OleEntry d;
    d.name = ole::Utf16("Data");
    d.data = decoys;
    f.entries.push_back(d);
    f.keepLinks = false;
    for (auto& e : f.entries)
        if (e.parent < 0)
            e.parent = 0;
    const std::string document = ole::WriteCompoundFile(f).bytes;
    Open(document);
    ASSERT_EQ(Walk(), 3);
    ctx->WordDocStart = -1;
    ctx->HasVba = 1; // keeps the walk's start from coming back
    EXPECT_EQ(ClearDocumentMacros(*ctx, false), 8);
    // Only the real FIB's two fields changed.
    ole::OleFile expected = f;
    std::string& fib = expected.entries[ole::FindEntry(f, "WordDocument")].data;
    const uint32_t following = Load32(reinterpret_cast<const uint8_t*>(fib.data()) + 288);
    for (int k = 0; k < 4; ++k) {
        fib[280 + k] = static_cast<char>((following - 2) >> (8 * k));
        fib[284 + k] = static_cast<char>(2 >> (8 * k));
    }
    EXPECT_EQ(File(), ole::WriteCompoundFile(expected).bytes);

    // None at all.
    ole::OleFile none = f;
    none.entries[ole::FindEntry(f, "WordDocument")].data[0] = 0;
    const std::string without = ole::WriteCompoundFile(none).bytes;
    Open(without);
    ctx->Result = 0;
    OpenCompoundFile(*ctx);
    ctx->WordDocStart = -1;
    ctx->HasVba = 1;
    EXPECT_EQ(ClearDocumentMacros(*ctx, false), -6);
    EXPECT_EQ(File(), without);
}

// A write that fails or comes back short ends the removal with -1 at once.
TEST_F(Word6Macros, FailedWrites) {
    Load("WD-Test-Word6");
    OFFICE_FIXTURE_OR_SKIP(bytes, "Word6.doc");
    const std::string document = InjectWord6Macros(bytes, Infected(1), true).document;
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (int k = 1;; ++k) {
            Open(document);
            for (int c = 0; c < cycle; ++c) {
                ASSERT_EQ(Walk(), 3);
                ASSERT_EQ(RemoveWordBasicMacros(*ctx, ctx->FoundMacro), 0);
            }
            ASSERT_EQ(Walk(), 3);
            engine.ClearLog();
            engine.FailNth(REQ_WRITE, k);
            const int r = RemoveWordBasicMacros(*ctx, ctx->FoundMacro);
            size_t writes = 0;
            for (const LoggedRequest& l : engine.Log())
                writes += l.code == REQ_WRITE;
            if (writes < static_cast<size_t>(k)) {
                EXPECT_EQ(r, 0) << "cycle " << cycle << ": no write left to fail";
                engine.ClearFaults();
                break;
            }
            EXPECT_EQ(r, -1) << "cycle " << cycle << " write " << k;
        }
    }
}

// The Word 97 form of detaching: FIB 346 and 350 through the WordDocument stream, also
// when it lies in the mini stream, and the first "Macros" entry renamed. Everything else
// stays as it was.
class Word97Detach : public Word6Macros {
protected:
    // Detaches the table and checks the document against the expected change.
    std::string Detach(const std::string& document, bool hasMacros) {
        Open(document);
        Walk();
        EXPECT_EQ(ctx->IsWord97, 1);
        EXPECT_EQ(ClearDocumentMacros(*ctx, false), 8);
        ole::OleFile before = ole::ReadCompoundFile(document);
        ole::OleFile after = ole::ReadCompoundFile(File());
        std::string& fib = before.entries[ole::FindEntry(before, "WordDocument")].data;
        const uint32_t following = Load32(reinterpret_cast<const uint8_t*>(fib.data()) + 354);
        for (int k = 0; k < 4; ++k) {
            fib[346 + k] = static_cast<char>((following - 2) >> (8 * k));
            fib[350 + k] = static_cast<char>(2 >> (8 * k));
        }
        fib[10] = static_cast<char>(fib[10] & ~1);
        EXPECT_EQ(after.entries.size(), before.entries.size());
        bool renamed = false;
        for (size_t i = 0; i < before.entries.size() && i < after.entries.size(); ++i) {
            ole::OleEntry& b = before.entries[i];
            if (!renamed && ole::Latin1(b.name) == "Macros") {
                b.name[0] = u'@';
                renamed = true;
            }
            EXPECT_EQ(ole::Latin1(after.entries[i].name), ole::Latin1(b.name)) << i;
            EXPECT_EQ(after.entries[i].data, b.data) << ole::Latin1(b.name);
        }
        EXPECT_EQ(renamed, hasMacros);
        return File();
    }
};

TEST_F(Word97Detach, FibAndMacrosEntry) {
    Load("WD-Test-Word6");
    {
        OFFICE_FIXTURE_OR_SKIP(bytes, "SimpleMacro.doc");
        Detach(bytes, true);
        // Rebuilt with the WordDocument stream in the mini stream, as some writers do.
        ole::OleFile f = ole::ReadCompoundFile(bytes);
        f.cutoff = 8192;
        Detach(ole::WriteCompoundFile(f).bytes, true);
        EXPECT_EQ(ctx->WordDocInMini, 1);
    }
    OFFICE_FIXTURE_OR_SKIP(clean, "harmless-clean.doc");
    Detach(clean, false);
}

// soffice reads the same text from each cleaned document as from its base.
TEST_F(Word6Macros, CleanedDocumentsReadTheSame) {
    if (std::string why = MissingOfficeTool("soffice"); !why.empty())
        GTEST_SKIP() << why;
    Load("Winword.CAP");
    wd::test::TempDir dir;
    std::vector<fs::path> files;
    for (const Base& base : kBases) {
        OFFICE_FIXTURE_OR_SKIP(bytes, base.file);
        Clean(InjectWord6Macros(bytes, Infected(1), true).document, 1);
        const std::string stem = fs::path(base.file).stem().string();
        wd::test::WriteFile(dir / ("base-" + stem + ".doc"), bytes);
        wd::test::WriteFile(dir / ("clean-" + stem + ".doc"), File());
        files.push_back(dir / ("base-" + stem + ".doc"));
        files.push_back(dir / ("clean-" + stem + ".doc"));
    }
    // The Word 97 form: the table detached from a document with a VBA project.
    OFFICE_FIXTURE_OR_SKIP(word97, "SimpleMacro.doc");
    Open(word97);
    Walk();
    ASSERT_EQ(ClearDocumentMacros(*ctx, true), 8);
    wd::test::WriteFile(dir / "base-SimpleMacro.doc", word97);
    wd::test::WriteFile(dir / "clean-SimpleMacro.doc", File());
    files.push_back(dir / "base-SimpleMacro.doc");
    files.push_back(dir / "clean-SimpleMacro.doc");
    auto text = SofficeConvert(files, "txt:Text");
    for (size_t k = 0; k < files.size(); k += 2) {
        ASSERT_TRUE(text.count(files[k])) << files[k];
        ASSERT_TRUE(text.count(files[k + 1])) << files[k + 1];
        EXPECT_FALSE(text[files[k]].empty()) << files[k];
        EXPECT_EQ(text[files[k + 1]], text[files[k]]) << files[k + 1];
    }
}

} // namespace
} // namespace wd::engine::test
