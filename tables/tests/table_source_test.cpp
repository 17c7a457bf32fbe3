/*
 * Tests ParseTableSource, which reads the line-based table source text. A loader callback supplies
 * the bytes for every module file name the text mentions. The tests check that every field is
 * read, that each broken line is refused with its line number, that the shipped source parses and
 * holds only test entries, and the sort key used for the virus list.
 */
#include "table_source.h"

#include <gtest/gtest.h>

#include "test_env.h"

namespace wd::tables {
namespace {

// Refuses every module, so any source that names a module must fail to parse.
std::optional<std::vector<uint8_t>> NoModule(const std::string&) {
    return std::nullopt;
}

// Fails only for "missing.bin" and otherwise returns the same six bytes for any name.
std::optional<std::vector<uint8_t>> AnyModule(const std::string& name) {
    if (name == "missing.bin")
        return std::nullopt;
    return std::vector<uint8_t>{0xB8, 0xFF, 0xFF, 0x00, 0x00, 0xC3};
}

TEST(TableSource, ReadsEveryField) {
    auto r = ParseTableSource(R"(# a set
version 19981214
format 2
marker none
info-data 01 02 03
info-record-size 11
scan-module scan.bin
repair-routine Fix fix.bin

signature Test-One   # trailing comment
flags 0x00000105
size 68
exact-com 0x10
exact-exe any
pattern 58 35 ?? 21 50
length 4
repair Fix
repair-data 01 02
)",
                              AnyModule);
    ASSERT_TRUE(r.source) << r.error;
    const TableSource& s = *r.source;
    EXPECT_EQ(s.version, "19981214");
    EXPECT_EQ(s.format, 2);
    EXPECT_FALSE(s.marker);
    EXPECT_EQ(s.infoData, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(s.infoRecordSize, 11u);
    EXPECT_EQ(s.scanModule.code.size(), 6u);
    ASSERT_EQ(s.repairRoutines.size(), 1u);
    ASSERT_EQ(s.signatures.size(), 1u);
    const SignatureSource& g = s.signatures[0];
    EXPECT_EQ(g.name, "Test-One");
    EXPECT_EQ(g.flags, 0x105u);
    EXPECT_EQ(g.virusSize, 68);
    EXPECT_EQ(g.exactCom, 0x10);
    // "any" reads as 0xFFFF, one above the largest number exact-com accepts, which is 65534.
    EXPECT_EQ(g.exactExe, 0xFFFF);
    EXPECT_EQ(g.pattern, (std::vector<uint8_t>{0x58, 0x35, 0x00, 0x21, 0x50}));
    EXPECT_EQ(g.wildcards, 0x2); // byte 2 is bit 1
    EXPECT_EQ(g.length, 4);
    EXPECT_EQ(g.repair, "Fix");
    EXPECT_EQ(g.repairData, (std::vector<uint8_t>{1, 2}));
}

TEST(TableSource, RefusesBrokenLinesWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"flags 1", "line 1: 'flags' before the first signature"},
        {"signature", "line 1: a virus name has 1 to 20 characters"},
        {"signature 123456789012345678901", "a virus name has 1 to 20"},
        {"signature A\npattern 01 02", "line 2: a pattern has 3 to 24 bytes"},
        {"signature A\npattern 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 "
         "17 18 19",
         "3 to 24 bytes"},
        {"signature A\npattern 01 ?? 03", "wildcard may stand only at bytes 2 to 16"},
        {"signature A\npattern 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 ??",
         "wildcard may stand only at bytes 2 to 16"},
        {"signature A\npattern 01 5G 03", "not a hex byte: 5G"},
        {"signature A\nsize 65536", "expected one number up to 65535"},
        {"signature A\nexact-com 0xFFFF", "expected one number up to 65534"},
        {"signature A\nshape round", "line 2: unknown key 'shape'"},
        {"signature A\npattern 01 02 03\nrepair Fix", "line 1: unknown repair routine Fix"},
        {"signature A", "line 1: signature A has no pattern"},
        {"version 1234567", "the version text has 8 characters"},
        {"marker XY", "marker is AE or none"},
        {"info-data 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E", "more than 14 bytes"},
        {"scan-module missing.bin", "cannot read module missing.bin"},
        {"repair-routine A a.bin\nrepair-routine A b.bin", "repair routine named twice: A"},
    };
    // Each case must fail, and its error must contain the expected text.
    for (const auto& c : cases) {
        auto r = ParseTableSource(c.text, AnyModule);
        EXPECT_FALSE(r.source) << c.text;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.text << " gave " << r.error;
    }
}

TEST(TableSource, ShippedSourceParses) {
    auto path = test::SourceDir() / "tables" / "shipped" / "wddrv.tbl";
    auto text = test::ReadFile(path);
    ASSERT_FALSE(text.empty()) << path;
    auto r = ParseTableSource(text, AnyModule);
    ASSERT_TRUE(r.source) << r.error;
    bool eicar = false;
    for (const auto& s : r.source->signatures) {
        // Every entry is a test entry: the standard test file or one of ours.
        bool ours = s.name.find("WD-Test-") != std::string::npos;
        EXPECT_TRUE(ours || s.name == "EICAR-Test-File") << s.name;
        eicar = eicar || s.name == "EICAR-Test-File";
    }
    EXPECT_TRUE(eicar);
    // The shipped source names module files, so a loader that finds none makes it fail.
    EXPECT_FALSE(ParseTableSource(text, NoModule).source);
}

TEST(TableSource, VirusListKey) {
    // Only a to z are upper-cased and bytes above 127 stay as they are. A leading digit gets a "~"
    // prefix, which sorts it after the letters, and an empty name stays empty.
    EXPECT_EQ(VirusListKey("abc-Def"), "ABC-DEF");
    EXPECT_EQ(VirusListKey("1abc"), "~1ABC");
    EXPECT_EQ(VirusListKey("\xe4x"), "\xe4X"); // only a to z change
    EXPECT_EQ(VirusListKey(""), "");
}

} // namespace
} // namespace wd::tables
