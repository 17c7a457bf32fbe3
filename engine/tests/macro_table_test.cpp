// The macro pattern table: its loader over files the compiler builds and files put
// together from its pieces, the pattern search in a document's buffer and the search of
// a whole file, with and without defusing what it finds.
#include "fake_engine.h"
#include "library_state.h"
#include "macro_table.h"
#include "name_table_builder.h"
#include "table_fixtures.h"

#include "wd/tables/name_table_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>

namespace wd::engine::test {
namespace {

using tables::MacroSource;

// The document that RawFileScan stores, opens and scans.
constexpr char kDocument[] = "C:\\DOCS\\REPORT.DOC";

using tables::Bytes;

MacroSource Macro(const std::string& name, const std::string& pattern) {
    MacroSource m;
    m.name = name;
    m.pattern.assign(pattern.begin(), pattern.end());
    return m;
}

// Every pattern is exactly 24 bytes, the length both searches compare.
const std::string kOne = "WD-MACRO-PATTERN-ONE-24!";
const std::string kFixed = "WD-MACRO-PATTERN-FIXED!!";
const std::string kCap = "WD-MACRO-PATTERN-CAP-24!";
const std::string kCapB = "WD-MACRO-PATTERN-CAPB24!";
const std::string kWinword = "WD-MACRO-PATTERN-WINWORD";
const std::string kCab = "WD-MACRO-PATTERN-CAB-24!";

// Text that holds none of the patterns.
std::string Filler(size_t size, uint32_t seed = 1) {
    // Only lowercase letters, so none of the uppercase patterns can occur by chance.
    std::string out(size, ' ');
    std::mt19937 random(seed);
    for (auto& c : out)
        c = static_cast<char>('a' + random() % 26);
    return out;
}

// The entries of the table the last successful init loaded into the library.
const MacroPattern* Patterns() {
    return reinterpret_cast<const MacroPattern*>(Library.Tables.MacroTable.data());
}

class MacroTable : public ::testing::Test {
protected:
    void SetUp() override { ResetEngineForTest(); }

    // Starts from a reset engine, builds and installs a signed set from the small source with
    // these macros, then runs init, which must end clean.
    void LoadWith(std::vector<MacroSource> macros) {
        ResetEngineForTest();
        tables::TableSource src = SmallSource();
        src.macros = std::move(macros);
        InstallSet(BuildSet(src));
        ScanCall init(SF_INIT);
        init.Run();
        ASSERT_EQ(init.block.Status, status::kClean);
    }

    FakeEngine& engine = FakeEngine::Get();
};

TEST_F(MacroTable, Loader) {
    const std::vector<MacroSource> three = {Macro("First", kOne), Macro("WD-Test-!Fixed", kFixed),
                                            Macro("Winword.CAP", kCap)};
    const std::string records = tables::MacroRecordsBytes(three);
    const std::string table = tables::MacroTableFile(three);
    const std::string names = tables::NameTableFile({});
    std::string wrongMagic = table;
    wrongMagic[0] = 'X';

    // Signed records the file's own hash in the proof. Unsigned records no hash for the macros
    // role. Other records the hash of the bytes "other", which matches no file here.
    enum class Proof { Signed, Unsigned, Other };
    struct Case {
        const char* what;
        std::optional<std::string> file;
        int result;
        uint32_t status;
        uint16_t count;
        Proof proof = Proof::Signed;
    };
    const Case cases[] = {
        {"three patterns", table, 1, 0, 3},
        {"no patterns", tables::MacroTableFile({}), 1, 0, 0},
        {"a names section, then the patterns", names + table, 1, 0, 3},
        {"a count of which the low 16 bits count",
         tables::SectionHeader(1, 64, 0x10003, 48 + 3 * 64) + records, 1, 0, 3},
        {"no file", {}, 0, 1, 0},
        {"no pattern section before the end", names, 0, 1, 0},
        {"an empty file", "", 0, 1, 0},
        {"a wrong magic", wrongMagic, 0, 37, 0},
        {"a wrong magic in the second header", names + wrongMagic, 0, 37, 0},
        {"a pattern record cut short", table.substr(0, table.size() - 1), 0, 37, 0},
        {"a section smaller than its header", tables::SectionHeader(2, 44, 0, 40) + table, 0, 37,
         0},
        {"records of 60 bytes", tables::SectionHeader(1, 60, 1) + std::string(60, 'r'), 0, 37, 0},
        {"more records than the section holds",
         tables::SectionHeader(1, 64, 3, 48 + 2 * 64) + records, 0, 37, 0},
        {"a section that runs past the end", tables::SectionHeader(2, 44, 0, 0x7FFFFFF0) + table, 0,
         1, 0},
        {"a file that is not signed", table, 0, 16, 0, Proof::Unsigned},
        {"a file other than the one signed", table, 0, 16, 0, Proof::Other},
    };
    for (const auto& c : cases) {
        ResetEngineForTest();
        if (c.file)
            engine.AddFile("C:\\WD\\wddrv1.oxd", *c.file);
        {
            // The set lives inside this scope. Handles are checked inside it, and blocks only
            // after it, once the set has released the table's memory.
            ScanCall call;
            DirectCall in(call);
            TableSet set;
            set.Proven = true;
            if (c.proof != Proof::Unsigned)
                set.Proof.files[static_cast<size_t>(tables::TableRole::Macros)] = tables::Sha256Of(
                    Bytes(c.proof == Proof::Other ? "other" : c.file.value_or("")));
            EXPECT_EQ(LoadMacroTable(&call.block, set), c.result) << c.what;
            EXPECT_EQ(call.block.Status, c.status) << c.what;
            EXPECT_EQ(set.MacroCount, c.count) << c.what;
            EXPECT_EQ(engine.LiveHandles(), 0u) << c.what;
            if (c.result == 1 && c.count == 3) {
                const auto* p = reinterpret_cast<const MacroPattern*>(set.MacroTable.data());
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(p[2].Pattern), 24), kCap)
                    << c.what;
                EXPECT_STREQ(p[1].Name, "WD-Test-!Fixed") << c.what;
                // A name is stored in a fixed field padded with zeros: "Winword.CAP" is 11
                // characters, followed by 10 zero bytes.
                EXPECT_EQ(std::string(p[2].Name, 21),
                          std::string("Winword.CAP\0\0\0\0\0\0\0\0\0\0", 21))
                    << c.what;
            }
        }
        EXPECT_EQ(engine.LiveBlocks(), 0u) << c.what;
    }
}

// A failed load after a good one: status 37 at step 768, and the table in use stays.
TEST_F(MacroTable, FailedReloadKeepsTheTable) {
    LoadWith({Macro("First", kOne), Macro("Second", kFixed)});
    // Blocks held by the good table. A failed reload must not add to this count or take from it.
    size_t blocks = engine.LiveBlocks();
    std::string damaged = engine.File("C:\\WD\\wddrv1.oxd");
    damaged.resize(damaged.size() - 10);
    // The manifest is signed again with the truncated file's hash, so the signature passes and
    // only the table's format is refused.
    tables::TableManifest m =
        *tables::VerifySignatureFile(engine.File("C:\\WD\\WDDRV.SIG"), TestKey().publicKey);
    m.files[static_cast<size_t>(tables::TableRole::Macros)] = tables::Sha256Of(Bytes(damaged));
    engine.AddFile("C:\\WD\\wddrv1.oxd", damaged);
    engine.AddFile("C:\\WD\\WDDRV.SIG", *tables::SignManifest(m, TestKey().privatePem));
    ScanCall again(SF_INIT);
    again.Run();
    EXPECT_EQ(again.block.Status, status::kMacroTableDamaged);
    EXPECT_EQ(again.request.Error, 768);
    EXPECT_EQ(engine.LiveBlocks(), blocks);
    ASSERT_EQ(Library.Tables.MacroCount, 2);
    EXPECT_STREQ(Patterns()[1].Name, "Second");

    // Function 1 frees it; the count stays.
    ScanCall end(SF_TERMINATE);
    end.Run();
    EXPECT_EQ(end.block.Status, status::kClean);
    EXPECT_FALSE(Library.Tables.MacroTable.held());
    EXPECT_EQ(Library.Tables.MacroCount, 2);
}

TEST_F(MacroTable, PatternSearch) {
    LoadWith({Macro("WD-Test-One", kOne), Macro("WD-Test-!Fixed", kFixed),
              Macro("Winword.CAP", kCap), Macro("Winword.CAP.B", kCapB), Macro("Winword", kWinword),
              Macro("Winword.CAB", kCab)});
    // The table order is One, Fixed, CAP, CAPB, Winword, CAB. Table order decides which pattern is
    // reported when several are present.
    struct Plant {
        size_t at;
        std::string pattern;
    };
    struct Case {
        const char* what;
        std::vector<Plant> plants;
        int16_t len;
        int result;
        // The byte at this position rises by 2, which defuses the match.
        int defused; // position raised by 2, -1 none
        uint8_t cleanState = 255;
        uint8_t capMatch = 0;
    };
    // A buffer length of 34 holds a pattern at 10 (10+24=34) but not at 11. Fixed at 100 loses to
    // One at 500, because One comes first in the table. A length of 3000 is cut to the buffer, so
    // a pattern at 2088 is still found.
    const Case cases[] = {
        {"at the start", {{0, kOne}}, 24, 2, 0},
        {"at the last place", {{10, kOne}}, 34, 2, 10},
        {"one byte past the length", {{11, kOne}}, 34, -3, -1},
        {"a buffer shorter than a pattern", {{0, kOne}}, 23, -3, -1},
        {"the earlier pattern of the table wins", {{100, kFixed}, {500, kOne}}, 2112, 2, 500},
        {"the leftmost place", {{300, kOne}, {50, kOne}}, 2112, 2, 50},
        {"cannot be removed", {{7, kFixed}}, 2112, 2, 7, 250},
        {"Winword.CAP", {{8, kCap}}, 2112, 2, 8, 255, 1},
        {"a name beginning with Winword.CAP", {{8, kCapB}}, 2112, 2, 8, 255, 1},
        {"a name that begins Winword.CAP", {{8, kWinword}}, 2112, 2, 8, 255, 1},
        {"Winword.CAB", {{8, kCab}}, 2112, 2, 8, 255, 0},
        {"nothing", {}, 2112, -3, -1},
        {"a length past the buffer", {{2088, kOne}}, 3000, 2, 2088},
    };
    for (const auto& c : cases) {
        DocumentContext ctx;
        std::string text = Filler(sizeof ctx.Buffer);
        for (const auto& p : c.plants)
            text.replace(p.at, p.pattern.size(), p.pattern);
        std::memcpy(ctx.Buffer, text.data(), sizeof ctx.Buffer);
        // CapMatch starts at 7, so each case shows that the search writes CapMatch itself.
        ctx.CapMatch = 7;
        EXPECT_EQ(MatchMacroSignature(ctx, c.len), c.result) << c.what;
        std::string expected = text;
        if (c.defused >= 0)
            expected[c.defused] = static_cast<char>(expected[c.defused] + 2);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(ctx.Buffer), sizeof ctx.Buffer), expected)
            << c.what;
        EXPECT_EQ(ctx.CleanState, c.cleanState) << c.what;
        EXPECT_EQ(ctx.CapMatch, c.capMatch) << c.what;
    }

    // A second search moves on to the next place, a third finds nothing.
    DocumentContext ctx;
    std::string text = Filler(sizeof ctx.Buffer);
    text.replace(40, 24, kOne);
    text.replace(1000, 24, kOne);
    std::memcpy(ctx.Buffer, text.data(), text.size());
    // The first search defuses the match at 40, whose first byte then no longer matches. The
    // second search finds 1000, and the third finds nothing.
    EXPECT_EQ(MatchMacroSignature(ctx, 2112), 2);
    EXPECT_EQ(MatchMacroSignature(ctx, 2112), 2);
    EXPECT_EQ(ctx.Buffer[1000], static_cast<uint8_t>(kOne[0] + 2));
    EXPECT_EQ(MatchMacroSignature(ctx, 2112), -3);
}

TEST_F(MacroTable, NoPatternsFindNothing) {
    LoadWith({});
    DocumentContext ctx;
    EXPECT_EQ(MatchMacroSignature(ctx, 2112), -3);
}

// The skip search against a plain search, over buffers of few letters, where a skip
// that is too long would pass a match by.
TEST_F(MacroTable, PatternSearchAgreesWithAPlainSearch) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::vector<MacroSource> macros;
        // Runs of one letter make most comparisons fail late, after a partial match.
        for (int k = 0; k < 3; ++k) {
            // Each pattern is a run of 'a' with one to three 'b's; two may land on the same place.
            std::string p(24, 'a');
            for (int b = 0; b < 1 + k; ++b)
                p[random() % 24] = 'b';
            macros.push_back(Macro("P" + std::to_string(k), p));
        }
        LoadWith(macros);
        for (int trial = 0; trial < 10; ++trial) {
            DocumentContext ctx;
            for (auto& b : ctx.Buffer)
                b = static_cast<uint8_t>("ab"[random() % 16 == 0 ? 1 : 0]);
            if (random() % 2) {
                const auto& m = macros[random() % 3].pattern;
                std::memcpy(ctx.Buffer + random() % (sizeof ctx.Buffer - 23), m.data(), 24);
            }
            // Lengths from 24 to 2112: from one full pattern up to the whole buffer.
            auto len = static_cast<int16_t>(24 + random() % 2089);
            // The first pattern of the table found anywhere, at its leftmost place.
            int expected = -1;
            for (const auto& m : macros) {
                for (int p = 0; p + 24 <= len && expected < 0; ++p)
                    if (std::memcmp(ctx.Buffer + p, m.pattern.data(), 24) == 0)
                        expected = p;
                if (expected >= 0)
                    break;
            }
            uint8_t before[sizeof ctx.Buffer];
            std::memcpy(before, ctx.Buffer, sizeof before);
            int result = MatchMacroSignature(ctx, len);
            ASSERT_EQ(result, expected >= 0 ? 2 : -3) << "round " << round;
            if (expected >= 0) {
                ASSERT_EQ(ctx.Buffer[expected], static_cast<uint8_t>(before[expected] + 2))
                    << "round " << round;
            }
        }
    }
}

// Random tables of patterns that overlap one another, repeat, turn into one another when
// defused, or are runs of one byte; names that mark removal and the Winword.CAP family.
std::vector<MacroSource> RandomMacros(std::mt19937& random, const std::string& alphabet) {
    static const char* const kNames[] = {"Plain",      "Winword.CAP",    "Winword.CAP.B",
                                         "Winword",    "WD-Test-!NoFix", "Winword.!AP",
                                         "Winword.CAB"};
    // Letters come from the given alphabet, so a small alphabet makes the patterns collide often.
    auto letter = [&] { return alphabet[random() % alphabet.size()]; };
    std::vector<MacroSource> macros;
    // One to 24 patterns. Each later pattern is either fresh or made from a random earlier one.
    const size_t count = 1 + random() % 24;
    while (macros.size() < count) {
        std::string p;
        std::string earlier;
        if (!macros.empty()) {
            const auto& e = macros[random() % macros.size()].pattern;
            earlier.assign(e.begin(), e.end());
        }
        switch (earlier.empty() ? 0 : random() % 6) {
        case 0: // fresh
            for (int k = 0; k < 24; ++k)
                p += letter();
            break;
        case 1: // the same bytes again
            p = earlier;
            break;
        case 2: // defusing one gives the other
            p = earlier;
            // Adding or subtracting 2 on the first byte makes one pattern the defused form of the
            // other.
            p[0] = static_cast<char>(p[0] + (random() % 2 ? 2 : -2));
            break;
        case 3: { // overlaps: the other's end is its start
            size_t k = 1 + random() % 23;
            p = earlier.substr(k);
            while (p.size() < 24)
                p += letter();
            break;
        }
        case 4: { // one byte changed anywhere
            p = earlier;
            p[random() % 24] = letter();
            break;
        }
        default:
            p.assign(24, letter());
        }
        macros.push_back(Macro(
            std::string(kNames[random() % std::size(kNames)]) + std::to_string(macros.size()), p));
    }
    return macros;
}

// The index against the search pattern by pattern, over buffers where the table's
// patterns stand at random places, at the edges, beside and over one another: every
// search of a buffer until nothing is left, with the same answers, buffer and marks.
TEST_F(MacroTable, IndexAgreesWithTheLiteralSearch) {
    std::mt19937 random(17);
    const std::string alphabets[] = {"ab", "abc", "\x01\x03\x05", std::string(1, '\0') + "x"};
    for (int round = 0; round < 60; ++round) {
        std::string alphabet = alphabets[round % std::size(alphabets)];
        // Every fifth round uses all 256 byte values.
        if (round % 5 == 4) {
            alphabet.clear();
            for (int c = 0; c < 256; ++c)
                alphabet += static_cast<char>(c);
        }
        std::vector<MacroSource> macros = RandomMacros(random, alphabet);
        LoadWith(macros);
        ASSERT_TRUE(Library.Tables.MacroIndex.ready());
        for (int trial = 0; trial < 30; ++trial) {
            SCOPED_TRACE(testing::Message() << "round " << round << " trial " << trial);
            DocumentContext indexed;
            // The buffer is mostly the alphabet's first letter, so runs of one byte are common.
            for (auto& b : indexed.Buffer)
                b = static_cast<uint8_t>(
                    alphabet[random() % 4 == 0 ? random() % alphabet.size() : 0]);
            // Lengths include 23, 0 and -7, below one pattern, and 2113 and 3000, past the buffer.
            const int lengths[] = {24, 25, 47, 2112, 2113, 3000, 23, 0, -7};
            int16_t len = static_cast<int16_t>(
                random() % 2 ? 24 + random() % 2089 : lengths[random() % std::size(lengths)]);
            // The place where the reachable bytes end: 24 ≤ limit ≤ 2112.
            const size_t limit = std::clamp<int>(len, 24, 2112);
            for (int plants = random() % 6; plants > 0; --plants) {
                const auto& m = macros[random() % macros.size()].pattern;
                // The edges: first place, last place, and one byte past it.
                const size_t places[] = {0, limit - 24, std::min<size_t>(limit - 23, 2112 - 24),
                                         random() % (2112 - 23)};
                size_t at = places[random() % std::size(places)];
                std::memcpy(indexed.Buffer + at, m.data(), 24);
            }
            // CleanState starts at 255 or at 5, so both searches are compared from two starting
            // values.
            indexed.CleanState = static_cast<uint8_t>(random() % 2 ? 255 : 5);
            DocumentContext literal = indexed;
            // Each search that finds a match defuses it. The loop repeats until a search finds
            // nothing, up to 40 times, and compares both contexts after every step.
            for (int search = 0; search < 40; ++search) {
                int a = MatchMacroSignature(indexed, len);
                int b = MatchMacroSignature(literal, len, MacroSearch::Literal);
                ASSERT_EQ(a, b) << "search " << search;
                ASSERT_EQ(0, std::memcmp(indexed.Buffer, literal.Buffer, sizeof indexed.Buffer))
                    << "search " << search;
                ASSERT_EQ(indexed.CleanState, literal.CleanState) << "search " << search;
                ASSERT_EQ(indexed.CapMatch, literal.CapMatch) << "search " << search;
                if (a != 2)
                    break;
            }
        }
    }
}

struct RawOutcome {
    int result;
    std::string file;
    int16_t ctxResult;
};

class RawFileScan : public MacroTable {
protected:
    // FoundMacro, WordDocStart and WordDocInMini start at values other than the ones expected
    // afterwards, so the checks show that the scan resets them. The handle is closed before the
    // file is read back.
    RawOutcome Scan(const std::string& file, bool clean, MacroSearch how = MacroSearch::Indexed) {
        engine.AddFile(kDocument, file);
        ScanCall call(SF_SCAN_FILE);
        DirectCall in(call);
        DocumentContext ctx;
        ctx.FoundMacro = 5;
        ctx.WordDocStart = 9;
        ctx.WordDocInMini = 1;
        ctx.Handle = EngineOpen(kDocument, REQ_OPEN_RW);
        int result = ScanRawFile(ctx, clean, how);
        EngineClose(ctx.Handle);
        EXPECT_EQ(ctx.FoundMacro, -1);
        EXPECT_EQ(ctx.WordDocStart, -1);
        EXPECT_EQ(ctx.WordDocInMini, 0);
        return {result, engine.File(kDocument), ctx.Result};
    }
};

TEST_F(RawFileScan, FindsAndDefuses) {
    LoadWith({Macro("WD-Test-One", kOne), Macro("WD-Test-Two", kFixed)});
    struct Case {
        const char* what;
        size_t size;
        std::vector<std::pair<size_t, std::string>> plants;
        int found; // 2 or -3
    };
    // The file is read in pieces of 2088 bytes. The cases put patterns across the boundaries at
    // 2088 and 4176, in the overlap, at the very end, and in a file of exactly one piece.
    const Case cases[] = {
        {"nothing", 10000, {}, -3},
        {"an empty file", 0, {}, -3},
        {"shorter than a pattern", 20, {}, -3},
        {"one pattern", 5000, {{700, kOne}}, 2},
        {"several in one chunk", 3000, {{100, kOne}, {500, kFixed}, {900, kOne}}, 2},
        {"across the first boundary", 5000, {{2080, kOne}}, 2},
        {"its first byte in the overlap", 5000, {{2086, kFixed}}, 2},
        {"across the second boundary", 7000, {{4170, kOne}}, 2},
        {"at the very end", 4200, {{4176, kOne}}, 2},
        {"exactly one chunk", 2088, {{2064, kOne}}, 2},
        {"everywhere", 9000, {{0, kOne}, {2060, kOne}, {2088, kFixed}, {6000, kOne}}, 2},
    };
    for (const auto& c : cases) {
        std::string file = Filler(c.size);
        for (const auto& [at, pattern] : c.plants)
            file.replace(at, pattern.size(), pattern);
        // A scan that does not clean must leave the file unchanged.
        RawOutcome look = Scan(file, false);
        EXPECT_EQ(look.result, c.found) << c.what;
        EXPECT_EQ(look.file, file) << c.what;

        std::string defused = file;
        // When cleaning, every planted match is defused, not only the first, by adding 2 to its
        // first byte.
        for (const auto& plant : c.plants)
            defused[plant.first] = static_cast<char>(defused[plant.first] + 2);
        RawOutcome clean = Scan(file, true);
        EXPECT_EQ(clean.result, c.found) << c.what;
        EXPECT_EQ(clean.file, defused) << c.what;
        EXPECT_EQ(clean.ctxResult, 0) << c.what;
        EXPECT_EQ(engine.LiveHandles(), 0u) << c.what;
    }
}

// The whole-file search through the index and pattern by pattern, with and without
// defusing, over files whose patterns lie across the pieces the search reads.
TEST_F(RawFileScan, IndexAgreesWithTheLiteralSearch) {
    std::mt19937 random(23);
    for (int round = 0; round < 24; ++round) {
        const std::string alphabet = round % 3 == 0 ? std::string(1, '\0') + "z" : "xyz";
        std::vector<MacroSource> macros = RandomMacros(random, alphabet);
        LoadWith(macros);
        for (int trial = 0; trial < 4; ++trial) {
            SCOPED_TRACE(testing::Message() << "round " << round << " trial " << trial);
            std::string file(random() % 9000, ' ');
            for (auto& c : file)
                c = alphabet[random() % alphabet.size()];
            // A run of one byte, which patterns of that byte match all along.
            if (trial == 0 && file.size() > 400)
                file.replace(random() % (file.size() - 300), 300, 300, alphabet[0]);
            for (int plants = random() % 8; plants > 0 && file.size() >= 24; --plants) {
                const auto& m = macros[random() % macros.size()].pattern;
                // Near a boundary between pieces, or anywhere.
                size_t boundary = 2088 * (1 + random() % 4) - random() % 30;
                size_t at = random() % 2 ? boundary : random() % file.size();
                // The planted pattern is kept inside the file.
                at = std::min(at, file.size() - 24);
                file.replace(at, 24, std::string(m.begin(), m.end()));
            }
            for (bool clean : {false, true}) {
                // Scan writes the original bytes back first, so the indexed and literal scans
                // start from the same file.
                RawOutcome a = Scan(file, clean);
                RawOutcome b = Scan(file, clean, MacroSearch::Literal);
                EXPECT_EQ(a.result, b.result) << "clean " << clean;
                EXPECT_EQ(a.file, b.file) << "clean " << clean;
                EXPECT_EQ(a.ctxResult, b.ctxResult) << "clean " << clean;
            }
        }
    }
}

// The first chunk's 24 leading zeros are searched with it but never written: a match
// that begins in them changes nothing in the file.
TEST_F(RawFileScan, LeadingZerosAreNotTheFile) {
    std::string zeros(20, '\0');
    // The pattern is 20 zero bytes followed by "WXYZ". It matches the zeros before the file
    // together with the file's first four bytes. The byte to defuse lies in the zeros, so the file
    // stays unchanged.
    LoadWith({Macro("Zeros", zeros + "WXYZ")});
    std::string file = "WXYZ" + Filler(3000);
    RawOutcome clean = Scan(file, true);
    EXPECT_EQ(clean.result, 2);
    EXPECT_EQ(clean.file, file);
}

TEST_F(RawFileScan, Failures) {
    LoadWith({Macro("WD-Test-One", kOne)});
    std::string file = Filler(5000);
    file.replace(3000, 24, kOne);
    struct Case {
        const char* what;
        int32_t code;
        int nth;
        bool clean;
        int16_t ctxResult;
    };
    // Each failure makes the scan return -1. ctxResult is -1 only when a write fails during
    // cleaning.
    const Case cases[] = {
        {"size", REQ_SEEK_END, 1, false, 0},
        {"seek to the start", REQ_SEEK_SET, 1, false, 0},
        {"read", REQ_READ, 2, false, 0},
        {"write", REQ_WRITE, 1, true, -1},
        {"write of the overlap", REQ_WRITE, 2, true, -1},
    };
    for (const auto& c : cases) {
        engine.FailNth(c.code, c.nth);
        RawOutcome got = Scan(file, c.clean);
        EXPECT_EQ(got.result, -1) << c.what;
        EXPECT_EQ(got.ctxResult, c.ctxResult) << c.what;
    }
}

// Patterns that turn into one another when defused would defuse one byte for ever; the
// search gives up on that chunk instead.
TEST_F(RawFileScan, DefusingEndsWhenPatternsFormACycle) {
    std::vector<MacroSource> cycle;
    // First bytes 0, 2, …, 254 with the rest of kOne. Adding 2 to 254 wraps to 0, so defusing any
    // of them yields another one, without end.
    for (int k = 0; k < 128; ++k) {
        std::string p = "#" + kOne.substr(1);
        p[0] = static_cast<char>(2 * k);
        cycle.push_back(Macro("Cycle-" + std::to_string(k), p));
    }
    LoadWith(cycle);
    std::string file = Filler(1000);
    file.replace(200, 24, std::string(cycle[5].pattern.begin(), cycle[5].pattern.end()));
    EXPECT_EQ(Scan(file, true).result, -1);
}

} // namespace
} // namespace wd::engine::test
