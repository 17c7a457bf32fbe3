// VBA module streams: the p-code instruction lengths and checksum, modules forged to
// each known checksum, real modules of both layouts, the tail's pattern search, and the
// project scan over a document's entries.
#include "compound_file_writer.h"
#include "crc32.h"
#include "office_fixtures.h"
#include "office_samples.h"
#include "ole/compound_file.h"
#include "ole/office_scanners.h"
#include "ole/vba_module.h"
#include "ole/vba_pcode.h"
#include "vba_module_builder.h"

#include <gtest/gtest.h>

namespace wd::engine::test {
namespace {

using namespace ole;

std::string Words(std::initializer_list<uint16_t> words) {
    std::string s;
    for (uint16_t w : words) {
        s += static_cast<char>(w);
        s += static_cast<char>(w >> 8);
    }
    return s;
}

const uint8_t* U8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(Pcode, InstructionLengths) {
    const struct {
        const char* what;
        std::string bytes;
        uint16_t length;
    } cases[] = {
        {"opcode 0", Words({0x0000}), 2},
        {"flag bits above the opcode do not count", Words({0xFC00 | 30}), 2},
        {"opcode 31", Words({31}), 4},
        {"opcode 36", Words({36}), 6},
        {"opcode 230", Words({230}), 8},
        {"opcode 161", Words({161}), 10},
        {"opcode 234", Words({234}), 4},
        {"opcode 234 with bit 14", Words({0x4000 | 234}), 6},
        {"opcode 158 with an even word", Words({158, 6}), 10},
        {"opcode 158 with an odd word, raised", Words({158, 7}), 12},
        {"opcode 216 with an odd third word", Words({216, 0, 3}), 10},
        {"opcode 251", Words({251}), 2},
        {"opcode 252 is invalid", Words({252}), kPcodeInvalid},
        {"opcode 1023 is invalid", Words({1023}), kPcodeInvalid},
        {"a length word past the bytes", Words({158}), kPcodeInvalid},
        {"a third word past the bytes", Words({216, 0}), kPcodeInvalid},
        {"no opcode word", std::string(1, '\0'), kPcodeInvalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PcodeLength(U8(c.bytes), c.bytes.size()), c.length) << c.what;
}

// Lines and the checksum: which lines and instructions count, and where it fails.
TEST(Pcode, Checksum) {
    auto crc = [](const std::vector<PcodeLine>& lines, uint32_t& out) {
        Vba5Module m;
        m.lines = lines;
        return ModuleChecksum(m, out);
    };
    auto line = [](std::initializer_list<uint16_t> words) {
        PcodeLine l;
        l.words = words;
        return l;
    };
    uint32_t plain = 0;
    ASSERT_TRUE(crc({line({1, 2, 3})}, plain));
    uint32_t expected = 0;
    for (uint16_t w : {1, 2, 3}) {
        uint8_t b[2] = {static_cast<uint8_t>(w), 0};
        expected = Crc32Update(b, 0, 2, expected);
    }
    EXPECT_EQ(plain, expected);

    PcodeLine emptyShort;
    emptyShort.empty = true;
    PcodeLine emptyLong = emptyShort;
    emptyLong.emptyMark = 0xFFFFFFFF;
    const struct {
        const char* what;
        std::vector<PcodeLine> lines;
        bool ok;
        bool samePlain;
    } cases[] = {
        {"empty lines of either mark", {emptyShort, line({1, 2, 3}), emptyLong}, true, true},
        {"a line opening with opcode 216 is left out",
         {line({1, 2, 3}), line({216, 0, 0, 5})},
         true,
         true},
        {"a line whose first word is 220 is left out",
         {line({1, 2, 3}), line({220, 0, 5})},
         true,
         true},
        {"operand bytes do not count", {line({1, 2, 3, 31, 0x7777})}, true, false},
        {"an invalid opcode fails", {line({1, 252})}, false, false},
        {"an instruction whose length word is missing fails", {line({1, 158})}, false, false},
    };
    for (const auto& c : cases) {
        uint32_t got = 0;
        EXPECT_EQ(crc(c.lines, got), c.ok) << c.what;
        if (c.samePlain) {
            EXPECT_EQ(got, plain) << c.what;
        }
    }
    // Operands never enter the sum: two lines that differ only in them agree.
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(crc({line({31, 0x1111, 158, 2, 0xAAAA})}, a));
    ASSERT_TRUE(crc({line({31, 0x2222, 158, 2, 0xBBBB})}, b));
    EXPECT_EQ(a, b);
    // 0x40DC is opcode 220 with a flag: the line counts, its first instruction does not.
    uint32_t flagged = 0, rest = 0;
    ASSERT_TRUE(crc({line({0x40DC, 2, 1, 2, 3})}, flagged)); // 220 is 4 + its second word long
    ASSERT_TRUE(crc({line({2, 3})}, rest));
    EXPECT_EQ(flagged, rest);

    // A line record that reaches past the p-code area.
    const std::string code = Words({1, 2});
    std::string record(12, '\0');
    record[4] = 6; // six bytes of a four-byte area
    uint32_t out = 0;
    EXPECT_FALSE(PcodeCrc(U8(code), code.size(), U8(record), 1, out));
    record[4] = 4;
    record[8] = 2; // starts inside, ends past
    EXPECT_FALSE(PcodeCrc(U8(code), code.size(), U8(record), 1, out));
}

class VbaProject : public OfficeTest {
protected:
    // The first sector and size of the named stream, by a walk of the library's own.
    std::pair<int32_t, uint32_t> StreamOf(const std::string& name) {
        Walk();
        LoadTables();
        DirectoryWalk walk(*ctx);
        while (const uint8_t* entry = walk.Next())
            if (SameEntryName(entry, name.c_str()) == 0 && EntryType(entry) == kTypeStream)
                return {EntryStart(entry), EntrySize(entry)};
        ADD_FAILURE() << "no stream " << name;
        return {0, 0};
    }
    int8_t Check(const std::string& document, const std::string& name) {
        Open(document);
        auto [start, size] = StreamOf(name);
        return CheckVbaModule(*ctx, start, size);
    }
};

const std::string kSource = "Attribute VB_Name = \"Module1\"\r\nSub AutoOpen()\r\n"
                            "    MsgBox \"A test module of the suite\"\r\nEnd Sub\r\n";

TEST_F(VbaProject, ForgedChecksums) {
    LoadPatterns({});
    for (uint32_t target : {0x4499D255u, 0xF761CDEBu, 0x55E14CFEu, 0xE4F3949Fu, 0xC75367C4u}) {
        Vba5Module m;
        m.lines = ForgePcode(target);
        m.source = kSource;
        uint32_t crc = 0;
        ASSERT_TRUE(ModuleChecksum(m, crc));
        ASSERT_EQ(crc, target);
        const int8_t expected = target == kVbaServiceOnlyChecksum ? -3 : 2;
        for (size_t size : {1000u, 5000u}) { // in the mini stream and in big sectors
            Vba5Module big = m;
            big.source = kSource + std::string(size, ' ');
            EXPECT_EQ(Check(ProjectDocument({{"Module1", BuildVba5Module(big)}}), "Module1"),
                      expected)
                << std::hex << target << " " << size;
        }
    }
}

// The tail: a pattern cut from the compressed source is found; the same source without
// it is not; a tail shorter than a pattern never matches.
TEST_F(VbaProject, TailPatterns) {
    Vba5Module m;
    m.lines = {PcodeLine{{1, 2, 3}}};
    m.source = kSource;
    const std::string module = BuildVba5Module(m);
    const std::string pattern = module.substr(TailOffset(module) + 20, 24);
    LoadPatterns({MacroPatternSource("WD-Test-Tail", pattern)});
    EXPECT_EQ(Check(ProjectDocument({{"Module1", module}}), "Module1"), 2);
    EXPECT_EQ(ctx->Buffer[20], static_cast<uint8_t>(pattern[0] + 2)) << "defused in the buffer";

    Vba5Module other = m;
    other.source = "Sub Other()\r\nEnd Sub\r\n" + std::string(100, 'x');
    EXPECT_EQ(Check(ProjectDocument({{"Module1", BuildVba5Module(other)}}), "Module1"), -3);

    // A tail of 23 bytes: the pattern's first 23 bytes are there, and nothing matches.
    std::string cut = module.substr(0, TailOffset(module)) + pattern.substr(0, 23);
    EXPECT_EQ(Check(ProjectDocument({{"Module1", cut}}), "Module1"), -3);
}

TEST_F(VbaProject, DamagedModules) {
    LoadPatterns({});
    Vba5Module m;
    m.lines = {PcodeLine{{1, 2, 3}}};
    m.source = kSource;
    const std::string good = BuildVba5Module(m);
    auto patched = [&](size_t at, uint32_t value, size_t width) {
        std::string s = good;
        for (size_t k = 0; k < width; ++k)
            s[at + k] = static_cast<char>(value >> (8 * k));
        return s;
    };
    const size_t d = 216;
    const struct {
        const char* what;
        std::string module;
        int8_t result;
    } cases[] = {
        {"the module as built", good, -3},
        {"no 0xCAFE", patched(d + 60, 0xCBFE, 2), -5},
        {"a layout version other than 1", patched(d + 62, 2, 2), -5},
        {"a first offset past the stream", patched(11, 0xFFFFFFF0, 4), -5},
        {"a p-code offset past the stream", patched(212, 0x10000, 4), -5},
        {"a line count past the stream", patched(d + 64, 0xFFFF, 2), -5},
        {"a p-code area longer than a transfer", patched(d + 66 + 12 + 6, 0x10000, 4), -5},
        {"a stream cut inside the p-code", good.substr(0, d + 66 + 12 + 12), -5},
        {"an invalid opcode", patched(d + 66 + 12 + 10, 300, 2), -5},
        {"a line outside the p-code", patched(d + 66 + 8, 0x10, 4), -5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Check(ProjectDocument({{"Module1", c.module}}), "Module1"), c.result) << c.what;
}

// Real modules: the VBA5 ones pass the layout walk and give checksums without an invalid
// opcode; the VBA6 ones are of another layout.
TEST_F(VbaProject, RealModules) {
    LoadPatterns({});
    const struct {
        const char* file;
        std::vector<const char*> modules;
        int8_t result;
    } cases[] = {
        {"60279.doc", {"ThisDocument"}, -3},
        {"53446.xls", {"Sheet62", "Sheet62121", "Sheet612", "Sheet251", "Sheet94"}, -3},
        {"SimpleMacro.doc", {"Module1", "ThisDocument"}, -5},
        {"SimpleMacro.xls", {"Module1", "ThisWorkbook", "Sheet1"}, -5},
        {"27272_1.xls", {"Sheet20"}, -5},
    };
    for (const auto& c : cases) {
        OFFICE_FIXTURE_OR_SKIP(bytes, c.file);
        for (const char* module : c.modules)
            EXPECT_EQ(Check(bytes, module), c.result) << c.file << " " << module;
    }
}

// The project scan takes only streams outside the system names; a hit names its stream.
TEST_F(VbaProject, ProjectScan) {
    Vba5Module clean;
    clean.lines = {PcodeLine{{1, 2, 3}}};
    clean.source = kSource;
    Vba5Module infected;
    infected.lines = ForgePcode(0x55E14CFE);
    infected.source = kSource;
    const std::string good = BuildVba5Module(clean);
    const std::string bad = BuildVba5Module(infected);
    LoadPatterns({});
    auto scan = [&](const std::string& document) {
        Open(document);
        Walk();
        LoadTables();
        return ScanVbaProject(*ctx);
    };
    EXPECT_EQ(scan(ProjectDocument({})), -2) << "no module";
    EXPECT_EQ(scan(ProjectDocument({{"Module1", good}})), -3);
    EXPECT_EQ(scan(ProjectDocument({{"Module1", good}, {"Module2", bad}, {"Module3", good}})), 2);
    EXPECT_EQ(static_cast<uint32_t>(ctx->HitExtra), bad.size()) << "the infected stream";
    // A module under a system name, or a name beginning with '_', is never examined.
    EXPECT_EQ(scan(ProjectDocument({{"PROJECT", bad}, {"_Hidden", bad}, {"dir2", good}})), -3);
    // "Macros" with data is a module.
    EXPECT_EQ(scan(ProjectDocument({{"Macros", bad}}, false)), 2);
}

} // namespace
} // namespace wd::engine::test
