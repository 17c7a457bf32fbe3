// The name tables and the macro table as the compiler writes them: their source lines,
// their sections and records, the signature file over them, and the vandal samples.
#include "name_table_builder.h"
#include "table_builder.h"
#include "table_reader.h"
#include "table_source.h"
#include "vandal_samples.h"

#include "wd/tables/crc32.h"
#include "wd/tables/name_table_format.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "test_env.h"

namespace wd::tables {
namespace {

// Sample lookup for the parser: two names return fixed bytes, and any other returns nullopt, which
// the parser reports as "cannot read sample".
std::optional<std::vector<uint8_t>> Samples(const std::string& name) {
    if (name == "abc.bin")
        return std::vector<uint8_t>{'a', 'b', 'c'};
    if (name == "long.bin")
        return std::vector<uint8_t>(9000, 0x5A);
    return std::nullopt;
}

// Views a string's bytes for Load32 and Load16.
const uint8_t* U8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(NameTableSource, ReadsVandalsAndMacros) {
    auto r = ParseTableSource(R"(
vandal Java-One
kind 1
flags 0x80000000
sample abc.bin

vandal Control
kind 3
table 2
crc 0x11111111 0x22222222

vandal Long
kind 5
sample long.bin

macro Macro-One
pattern 57 44 54 45 53 54 3A 4D 41 43 52 4F 3A 49 4E 45 52 54 3A 41 55 54 4F 21
)",
                              Samples);
    ASSERT_TRUE(r.source) << r.error;
    const auto& v = r.source->vandals;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].name, "Java-One");
    EXPECT_EQ(v[0].kind, 1);
    EXPECT_EQ(v[0].flags, 0x80000000u);
    // An entry without a table key lands in table 1.
    EXPECT_EQ(v[0].table, 1);
    EXPECT_EQ(v[0].crcWhole, 0x352441C2u); // the standard CRC-32 of "abc"
    // "abc" is shorter than 8192 bytes, so the first-part CRC covers the same bytes as the whole.
    EXPECT_EQ(v[0].crcFirst, 0x352441C2u);
    EXPECT_EQ(v[1].table, 2);
    EXPECT_EQ(v[1].crcWhole, 0x11111111u);
    EXPECT_EQ(v[1].crcFirst, 0x22222222u);
    // long.bin has 9000 bytes; crcFirst covers only the first 8192, so the two CRCs differ.
    std::vector<uint8_t> first(8192, 0x5A);
    EXPECT_EQ(v[2].crcFirst, Crc32(first.data(), first.size()));
    EXPECT_NE(v[2].crcWhole, v[2].crcFirst);
    ASSERT_EQ(r.source->macros.size(), 1u);
    EXPECT_EQ(r.source->macros[0].name, "Macro-One");
    EXPECT_EQ(std::string(r.source->macros[0].pattern.begin(), r.source->macros[0].pattern.end()),
              "WDTEST:MACRO:INERT:AUTO!");
}

TEST(NameTableSource, RefusesBrokenLines) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"vandal A\nkind 70000\nsample abc.bin", "line 2: expected one number up to 65535"},
        {"vandal A\ntable 3\nsample abc.bin", "line 2: table is 1 or 2"},
        {"vandal A\ntable 0\nsample abc.bin", "line 2: table is 1 or 2"},
        {"vandal A\nsample missing.bin", "line 2: cannot read sample missing.bin"},
        {"vandal A\ncrc 1", "line 2: crc <whole> <first 8192 bytes>"},
        {"vandal A\npattern 01 02 03", "line 2: unknown key 'pattern' in a vandal entry"},
        {"vandal A\nkind 1", "line 1: vandal A has neither sample nor crc"},
        {"vandal 123456789012345678901", "a virus name has 1 to 20 characters"},
        {"macro M\npattern 01 02 03", "line 2: a macro pattern has 24 bytes"},
        {"macro M\npattern 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 "
         "18 19",
         "line 2: more than 24 bytes"},
        {"macro M\nflags 1", "line 2: unknown key 'flags' in a macro pattern"},
        {"macro M", "line 1: macro M has no pattern"},
    };
    // Each text must fail with an error containing the expected text; a substring match lets the
    // parser add more around it.
    for (const auto& c : cases) {
        auto r = ParseTableSource(c.text, Samples);
        EXPECT_FALSE(r.source) << c.text;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.text << " gave " << r.error;
    }
}

// Holds the scan module and signature fixed, so that only the vandals and macros differ between
// tests.
TableSource SetWith(std::vector<VandalSource> vandals, std::vector<MacroSource> macros) {
    TableSource src;
    src.scanModule.code = {0xC3};
    SignatureSource s;
    s.name = "Sig";
    s.pattern = {1, 2, 3};
    src.signatures.push_back(s);
    src.vandals = std::move(vandals);
    src.macros = std::move(macros);
    return src;
}

// Fixed kind and CRCs so records can be checked field by field; hasCrc means no sample file is
// read.
VandalSource Vandal(const std::string& name, int table, uint32_t flags = 0) {
    VandalSource v;
    v.name = name;
    v.kind = 3;
    v.table = table;
    v.flags = flags;
    v.crcWhole = 0xAABBCCDD;
    v.crcFirst = 0x11223344;
    v.hasCrc = true;
    return v;
}

TEST(NameTableBuilder, FileLayout) {
    MacroSource m{"Mac", std::vector<uint8_t>(24, 'M'), 0};
    auto built = BuildTableSet(SetWith({Vandal("A", 1, 0x80000001), Vandal("B", 1)}, {m, m}), {});
    ASSERT_TRUE(built.files) << built.error;
    const TableSetFiles& f = *built.files;
    EXPECT_FALSE(f.names2); // no entry goes there
    ASSERT_TRUE(f.names1 && f.macros);

    const std::string& names = *f.names1;
    // A 48-byte header plus one 44-byte record per vandal.
    ASSERT_EQ(names.size(), 48u + 2 * 44);
    EXPECT_EQ(names.substr(0, 4), "WDDB");
    EXPECT_EQ(Load32(U8(names) + 4), 48u + 2 * 44);
    EXPECT_EQ(Load32(U8(names) + 16), 2u);
    EXPECT_EQ(Load32(U8(names) + 20), 44u);
    EXPECT_EQ(Load32(U8(names) + 24), 2u);
    uint8_t r[44];
    std::memcpy(r, names.data() + 48 + 44, 44);
    // Records are stored scrambled by index; the second record is read by applying
    // ScrambleNameRecord with index 1.
    ScrambleNameRecord(r, 1);
    // The name sits at offset 24 as 20 space-padded bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 24), 20), "B                   ");
    EXPECT_EQ(Load32(r + 4), 0xAABBCCDDu);
    EXPECT_EQ(Load32(r + 8), 0x11223344u);
    EXPECT_EQ(Load16(r + 12), 3);
    // The check word at offset 14 must match the one computed from the record.
    EXPECT_EQ(NameCheckWord(r), Load16(r + 14));
    std::memcpy(r, names.data() + 48, 44);
    ScrambleNameRecord(r, 0);
    EXPECT_EQ(Load32(r), 0x80000001u); // as written; the library sets bit 0 itself

    const std::string& macros = *f.macros;
    ASSERT_EQ(macros.size(), 48u + 2 * 64);
    EXPECT_EQ(Load32(U8(macros) + 16), 1u);
    EXPECT_EQ(Load32(U8(macros) + 20), 64u);
    // The keys run on: the same record stored twice differs.
    EXPECT_NE(macros.substr(48, 64), macros.substr(112, 64));

    // A table-2 vandal makes names2 exist, holding one record.
    auto both = BuildTableSet(SetWith({Vandal("A", 1), Vandal("C", 2)}, {}), {});
    ASSERT_TRUE(both.files && both.files->names2);
    EXPECT_EQ(Load32(U8(*both.files->names2) + 24), 1u);
    EXPECT_EQ(both.files->macros->size(), 48u); // an empty pattern section
}

// Building with a private key adds a signature file. The untouched set must read back with no
// problems, and each case below damages one copy and must produce its own problem.
TEST(NameTableBuilder, SignedAndReadBack) {
    auto key = GenerateKeyPair();
    ASSERT_TRUE(key);
    BuildOptions options;
    options.privateKeyPem = key->privatePem;
    MacroSource m{"Mac", std::vector<uint8_t>(24, 'M'), 0};
    auto built = BuildTableSet(SetWith({Vandal("A", 1), Vandal("C", 2)}, {m}), options);
    ASSERT_TRUE(built.files);
    ReadReport report = ReadTableSet(*built.files, &key->publicKey);
    EXPECT_TRUE(report.problems.empty()) << report.dump;
    EXPECT_NE(report.dump.find("wddrv2.oxv entry 0 name \"C                   \" kind 3 flags "
                               "0x00000000 crc 0xaabbccdd 0x11223344 ok"),
              std::string::npos)
        << report.dump;
    EXPECT_NE(report.dump.find("wddrv1.oxd pattern 0 name \"Mac\" bytes 4d"), std::string::npos);

    struct Case {
        const char* what;
        std::function<void(TableSetFiles&)> change;
        const char* problem;
    };
    const Case cases[] = {
        {"names changed", [](TableSetFiles& f) { *f.names1 += "x"; },
         "names1 is not the file signed"},
        {"macros changed", [](TableSetFiles& f) { (*f.macros)[60] ^= 1; },
         "macros is not the file signed"},
        {"a check word", [](TableSetFiles& f) { (*f.names2)[48 + 30] ^= 1; },
         "wddrv2.oxv: entry 0 fails its check word"},
        {"no macro table", [](TableSetFiles& f) { f.macros.reset(); }, "no wddrv1.oxd"},
        {"a section cut short", [](TableSetFiles& f) { f.names1->resize(70); },
         "wddrv1.oxv: 1 records do not fit their section"},
    };
    for (const auto& c : cases) {
        // A fresh copy keeps one case's damage out of the next.
        TableSetFiles files = *built.files;
        c.change(files);
        ReadReport r = ReadTableSet(files, &key->publicKey);
        bool seen = false;
        for (const auto& p : r.problems)
            seen = seen || p.find(c.problem) != std::string::npos;
        EXPECT_TRUE(seen) << c.what << "\n" << r.dump;
    }
}

// Walks a class file as a class loader would: every constant, field, method and
// attribute in turn, which must end exactly at the end of the file.
bool WalkClassFile(const std::vector<uint8_t>& b, std::string& why) {
    size_t at = 0;
    // u2 and u4 read without bounds checks, so each read is preceded by a need check.
    auto need = [&](size_t n) { return at + n <= b.size(); };
    auto u2 = [&] {
        uint16_t v = static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
        at += 2;
        return v;
    };
    auto u4 = [&] {
        uint32_t v =
            static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
        at += 4;
        return v;
    };
    // Reads a count, then for each attribute a 2-byte name and a 4-byte length, and skips the body
    // by that length.
    auto attributes = [&] {
        if (!need(2))
            return false;
        for (uint16_t n = u2(); n > 0; --n) {
            if (!need(6))
                return false;
            u2();
            uint32_t length = u4();
            if (!need(length))
                return false;
            at += length;
        }
        return true;
    };
    // Magic, minor, major and constant count take 10 bytes.
    if (!need(10) || u4() != 0xCAFEBABE) {
        why = "magic";
        return false;
    }
    u2();
    u2();
    uint16_t constants = u2();
    for (uint16_t i = 1; i < constants; ++i) {
        if (!need(1))
            return false;
        uint8_t tag = b[at++];
        // Utf8 (1) reads its own 2-byte length next; tags 7, 8 and 16 take 2 bytes, 15 takes 3,
        // and the rest take 4. Tags 5 and 6 take 8 bytes and two pool slots, hence ++i.
        size_t size = tag == 1 ? 0 : tag == 7 || tag == 8 || tag == 16 ? 2 : tag == 15 ? 3 : 4;
        if (tag == 5 || tag == 6) {
            size = 8;
            ++i;
        }
        if (tag == 1) {
            if (!need(2))
                return false;
            size = u2();
        }
        if (!need(size)) {
            why = "constant " + std::to_string(i);
            return false;
        }
        at += size;
    }
    // Access flags, this class, super class and interface count; each interface is one 2-byte
    // index.
    if (!need(8))
        return false;
    u2();
    u2();
    u2();
    at += 2u * u2();
    for (int part = 0; part < 2; ++part) { // fields, then methods
        if (!need(2))
            return false;
        for (uint16_t n = u2(); n > 0; --n) {
            if (!need(6))
                return false;
            // Access flags, name index and descriptor index of a field or method, then its
            // attributes.
            at += 6;
            if (!attributes())
                return false;
        }
    }
    if (!attributes()) {
        why = "class attributes";
        return false;
    }
    // The padding length must end the file exactly; any trailing byte fails the walk.
    if (at != b.size()) {
        why = "ends at " + std::to_string(at) + " of " + std::to_string(b.size());
        return false;
    }
    return true;
}

// Runs cabextract's test mode quietly when it is installed. ran reports whether it ran; without
// the tool this returns true, so the caller decides whether to skip.
bool CabinetTests(const std::filesystem::path& file, bool& ran) {
    const char* tool = "/usr/bin/cabextract";
    ran = access(tool, X_OK) == 0;
    if (!ran)
        return true;
    return test::RunProgram({tool, "-q", "-t", file.string()}, {.outFile = {}, .errFile = {}}) == 0;
}

TEST(VandalSamples, RealFilesOfExactSizes) {
    test::TempDir dir;
    bool cabinetsTested = false;
    for (const auto& sample : kShippedSamples) {
        std::vector<uint8_t> bytes = ShippedSample(sample);
        EXPECT_EQ(bytes.size(), sample.size) << sample.fileName;
        // A second build must give identical bytes.
        EXPECT_EQ(bytes, ShippedSample(sample)) << sample.fileName; // the same every time
        std::string name = sample.fileName;
        if (name.ends_with(".class")) {
            std::string why;
            EXPECT_TRUE(WalkClassFile(bytes, why)) << name << ": " << why;
        } else {
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MSCF");
            test::WriteFile(dir / name, std::string(bytes.begin(), bytes.end()));
            bool ran = false;
            EXPECT_TRUE(CabinetTests(dir / name, ran)) << name;
            cabinetsTested = cabinetsTested || ran;
        }
    }
    // Sizes at the edges of the blocks: one block just full, one byte more, and more.
    for (size_t size :
         {size_t{96 + 8 + 32768}, size_t{96 + 8 + 32769}, size_t{40000}, size_t{70000}}) {
        std::vector<uint8_t> cab = CabinetSample("edge.inf", size);
        EXPECT_EQ(cab.size(), size);
        test::WriteFile(dir / "edge.cab", std::string(cab.begin(), cab.end()));
        bool ran = false;
        EXPECT_TRUE(CabinetTests(dir / "edge.cab", ran)) << size;
    }
    // "Tiny" needs 139 bytes, and a cabinet named "tiny.inf" needs more than 96 + 8, so both fail
    // at 100.
    EXPECT_THROW(JavaClassSample("Tiny", 100), std::invalid_argument);
    EXPECT_THROW(CabinetSample("tiny.inf", 100), std::invalid_argument);
    // Skipped only when no cabinet was checked with cabextract.
    if (!cabinetsTested)
        WD_SKIP_FOR_MISSING_TOOL()
            << "cabextract is not installed: the cabinets were not tested with it";
}

} // namespace
} // namespace wd::tables
