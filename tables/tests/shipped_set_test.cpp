// The shipped tables in the product folder, through wdscan and the real engine shell
// with the stand-in engine: the whole initialisation, the virus list, the vandal samples
// the name tables list, and a memory scan.
#include "table_source.h"
#include "vandal_samples.h"

#include "wd/tables/name_table_format.h"
#include "wd/tools/dos_memory_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "test_env.h"

namespace wd::tables {
namespace {

namespace fs = std::filesystem;

struct Output {
    int exit = -1;
    std::vector<std::string> lines;
};

class ShippedSet : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"wdscan", "TESSARON.DLL", "QRMNT.DLL", "wddrv1.oxd"})
            if (!fs::exists(test::StageDir() / file))
                GTEST_SKIP() << file << " is not in " << test::StageDir();
        auto text = test::ReadFile(test::SourceDir() / "tables" / "shipped" / "wddrv.tbl");
        auto parsed = ParseTableSource(text, [](const std::string& name) {
            for (const auto& s : kShippedSamples)
                if (name == s.fileName)
                    return std::optional<std::vector<uint8_t>>(ShippedSample(s));
            return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{0xC3});
        });
        ASSERT_TRUE(parsed.source) << parsed.error;
        source = *parsed.source;
    }

    Output Wdscan(std::vector<std::string> args) {
        args.insert(args.begin(), (test::StageDir() / "wdscan").string());
        Output r;
        r.exit = test::RunProgram(args, dir / "out.txt");
        r.lines = test::ReadLines(dir / "out.txt");
        return r;
    }

    static std::string Hex(uint32_t v) {
        char text[11];
        std::snprintf(text, sizeof text, "0x%08X", v);
        return text;
    }

    test::TempDir dir;
    TableSource source;
};

TEST_F(ShippedSet, InitialisesToTheEnd) {
    Output r = Wdscan({"init"});
    EXPECT_EQ(r.exit, 0);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(test::FieldOf(r.lines[0], "status"), "0x00000000") << r.lines[0];
    EXPECT_EQ(test::FieldOf(r.lines[0], "error"), "1024") << r.lines[0];
}

TEST_F(ShippedSet, ListsEveryName) {
    Output r = Wdscan({"list"});
    EXPECT_EQ(r.exit, 0);
    // init, one line per record, the end, and function 1.
    ASSERT_EQ(r.lines.size(), source.signatures.size() + 3);
    std::map<std::string, std::string> listed;
    for (size_t i = 1; i <= source.signatures.size(); ++i) {
        EXPECT_EQ(test::FieldOf(r.lines[i], "status"), "0x00000000") << r.lines[i];
        listed[test::FieldOf(r.lines[i], "name")] = test::FieldOf(r.lines[i], "flags");
    }
    for (const auto& s : source.signatures)
        EXPECT_EQ(listed[s.name], Hex(s.flags)) << s.name;
    const std::string& end = r.lines[source.signatures.size() + 1];
    EXPECT_EQ(test::FieldOf(end, "status"), "0x00000040") << end;
}

// Every vandal of the shipped name tables, checked from its sample file.
TEST_F(ShippedSet, ChecksTheVandalSamples) {
    std::map<std::string, const VandalSource*> bySample;
    for (const auto& v : source.vandals)
        bySample[v.sample] = &v;
    for (const auto& sample : kShippedSamples) {
        ASSERT_TRUE(bySample.count(sample.fileName)) << sample.fileName;
        const VandalSource& v = *bySample[sample.fileName];
        std::vector<uint8_t> bytes = ShippedSample(sample);
        test::WriteFile(dir / sample.fileName, std::string(bytes.begin(), bytes.end()));
        Output r = Wdscan({"check-file", (dir / sample.fileName).string()});
        ASSERT_EQ(r.lines.size(), 3u) << sample.fileName;
        const std::string& line = r.lines[1];
        uint32_t status = v.kind == kKindJava                                 ? 0x01000000
                          : v.kind == kKindActiveX || v.kind == kKindActiveX2 ? 0x02000000
                                                                              : 0x80000000;
        std::string name = v.name;
        if (v.flags & kGenericName)
            name = status == 0x01000000   ? "Java Applet Vandal"
                   : status == 0x02000000 ? "ActiveX Vandal"
                                          : "Unknown Vandal";
        EXPECT_EQ(test::FieldOf(line, "status"), Hex(status)) << line;
        EXPECT_EQ(test::FieldOf(line, "name"), name) << line;
        EXPECT_EQ(test::FieldOf(line, "flags"), Hex(v.flags | (v.table == 2 ? 1 : 0))) << line;
        EXPECT_EQ(r.exit, 1) << line;
    }
}

TEST_F(ShippedSet, ScansMemory) {
    Output none = Wdscan({"scan-memory"});
    ASSERT_EQ(none.lines.size(), 3u);
    EXPECT_EQ(test::FieldOf(none.lines[1], "status"), "0x00000001") << none.lines[1];
    EXPECT_EQ(none.exit, 2);

    tools::DosMemoryImage memory;
    memory.SetConventionalKb(639);
    tools::LayChain(memory, 0x0100, {{8, 0x40}, {0, 0x100, true}});
    memory.SetListOfLists(0x0070, 0x0026, 0x0100);
    const std::string exe = "wdtest:exe:inert:pattern";
    memory.Poke(639 * 64, 100, {exe.begin(), exe.end()});
    memory.Write(dir / "memory.img");
    Output found = Wdscan({"--memory-image", (dir / "memory.img").string(), "scan-memory"});
    ASSERT_EQ(found.lines.size(), 3u);
    EXPECT_EQ(test::FieldOf(found.lines[1], "status"), "0x00010000") << found.lines[1];
    EXPECT_EQ(test::FieldOf(found.lines[1], "name"), "WD-Test-Exe") << found.lines[1];
    EXPECT_EQ(test::FieldOf(found.lines[1], "handle"), std::to_string(639 * 64)) << found.lines[1];
    EXPECT_EQ(found.exit, 1);
}

} // namespace
} // namespace wd::tables
