// The compound-file reader: its writer's output in the outside readers, every stream of
// real documents read through the chains as gsf and olefile read it, the open's verdict
// on real documents and on every fault the writer can inject, and hostile files.
#include "compound_file_writer.h"
#include "library_state.h"
#include "office_fixtures.h"
#include "office_samples.h"
#include "office_tools.h"
#include "ole/compound_file.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace wd::engine::test {
namespace {

namespace fs = std::filesystem;
using namespace ole;

// A file whose FAT needs more than 109 sectors, so that the extra FAT list carries the
// rest; and one whose mini FAT has more than 127 sectors.
OleFile LargeFatFile() {
    OleFile f;
    f.entries.push_back(SampleEntry("Root Entry", kTypeRoot));
    f.entries.push_back(SampleEntry("Big", kTypeStream, SampleText(7'600'000, 'b')));
    f.entries.push_back(SampleEntry("Small", kTypeStream, SampleText(3000, 's')));
    return f;
}

OleFile LargeMiniFatFile() {
    OleFile f;
    f.entries.push_back(SampleEntry("Root Entry", kTypeRoot));
    for (int i = 0; i < 450; ++i)
        f.entries.push_back(
            SampleEntry("S" + std::to_string(i), kTypeStream,
                        SampleText(3900 + i % 100, static_cast<char>('A' + i % 20))));
    return f;
}

class CompoundFile : public OfficeTest {
protected:
    void SetUp() override {
        OfficeTest::SetUp();
        LoadPatterns({MacroPatternSource("WD-Test-Raw", kRawPattern)});
    }

    // Every stream of a document through the library's chains, by entry number.
    std::map<uint32_t, std::string> Streams(const std::string& bytes) {
        Open(bytes);
        Walk();
        LoadTables();
        std::map<uint32_t, std::string> out;
        DirectoryWalk walk(*ctx);
        while (const uint8_t* entry = walk.Next()) {
            if (EntryType(entry) != kTypeStream)
                continue;
            const uint32_t index = walk.Index();
            const uint32_t size = EntrySize(entry);
            std::string data(size, '\0');
            AddressStream(*ctx, EntryStart(entry), size);
            EXPECT_TRUE(ReadStream(*ctx, 0, data.data(), size)) << "entry " << index;
            // The same bytes again in 16-bit transfers of odd sizes.
            std::string pieces(size, '\0');
            for (uint32_t at = 0; at < size;) {
                const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(size - at, 4093));
                EXPECT_EQ(StreamIo(*ctx, at, pieces.data() + at, count, 0), count);
                at += count;
            }
            EXPECT_EQ(pieces, data) << "entry " << index;
            out[index] = data;
        }
        EXPECT_TRUE(walk.Ended());
        return out;
    }
};

TEST_F(CompoundFile, WriterOutputReadsInOlefileAndGsf) {
    for (const char* tool : {"olefile", "gsf"})
        if (std::string why = MissingOfficeTool(tool); !why.empty())
            GTEST_SKIP() << why;
    wd::test::TempDir dir;
    OleFile shuffled = SampleWord6Document();
    // The directory array in another order, the tree still valid.
    std::swap(shuffled.entries[1], shuffled.entries[6]);
    shuffled.entries[1].parent = 4;
    shuffled.entries[6].parent = 0;
    const std::pair<const char*, OleFile> files[] = {{"base.doc", SampleWord6Document()},
                                                     {"shuffled.doc", shuffled},
                                                     {"largefat.doc", LargeFatFile()},
                                                     {"largeminifat.doc", LargeMiniFatFile()}};
    std::vector<fs::path> paths;
    for (const auto& [name, file] : files) {
        OleImage image = WriteCompoundFile(file);
        if (std::string(name) == "largefat.doc") {
            EXPECT_GT(image.fatSectors.size(), 109u);
            EXPECT_FALSE(image.difatSectors.empty());
        }
        if (std::string(name) == "largeminifat.doc") {
            EXPECT_GT(image.miniFatSectors.size(), 127u);
        }
        wd::test::WriteFile(dir / name, image.bytes);
        paths.push_back(dir / name);
    }
    auto olefile = OlefileStreams(paths);
    for (size_t k = 0; k < paths.size(); ++k) {
        const OleFile& file = files[k].second;
        OleFile back = ReadCompoundFile(wd::test::ReadFile(paths[k]));
        const auto& seen = olefile[paths[k].string()];
        size_t streams = 0;
        for (const OleEntry& e : back.entries) {
            if (e.type != kTypeStream)
                continue;
            ++streams;
            EXPECT_EQ(seen.count(e.path), 1u) << files[k].first << " " << e.path;
            if (seen.count(e.path)) {
                EXPECT_EQ(seen.at(e.path), Sha256Hex(e.data)) << files[k].first << " " << e.path;
            }
        }
        size_t written = 0;
        for (const OleEntry& e : file.entries)
            written += e.type == kTypeStream;
        EXPECT_EQ(streams, written) << files[k].first;
        EXPECT_EQ(seen.size(), written) << files[k].first;
        std::string complaint;
        EXPECT_TRUE(GsfListsCleanly(paths[k], &complaint)) << files[k].first << ": " << complaint;
    }
    // gsf reads the streams the tree leads to, in the mini stream and in big sectors.
    EXPECT_EQ(GsfCat(dir / "base.doc", "ObjectPool/_1"), SampleWord6Document().entries[5].data);
    EXPECT_EQ(GsfCat(dir / "shuffled.doc", "ObjectPool/_2"), SampleWord6Document().entries[6].data);
    EXPECT_EQ(GsfCat(dir / "largeminifat.doc", "S299"), LargeMiniFatFile().entries[300].data);
}

// Every stream that gsf and olefile read from a real document, and from the writer's
// large files, the library reads the same.
TEST_F(CompoundFile, StreamsReadAsGsfAndOlefileReadThem) {
    for (const char* tool : {"olefile", "gsf"})
        if (std::string why = MissingOfficeTool(tool); !why.empty())
            GTEST_SKIP() << why;
    std::vector<std::string> names = OfficeFixtureNames();
    if (names.empty())
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office)";
    wd::test::TempDir dir;
    std::vector<fs::path> paths;
    for (const std::string& name : names)
        paths.push_back(wd::test::FixturesDir() / "office" / name);
    wd::test::WriteFile(dir / "largefat.doc", WriteCompoundFile(LargeFatFile()).bytes);
    wd::test::WriteFile(dir / "largeminifat.doc", WriteCompoundFile(LargeMiniFatFile()).bytes);
    paths.push_back(dir / "largefat.doc");
    paths.push_back(dir / "largeminifat.doc");
    auto olefile = OlefileStreams(paths);
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.filename().string());
        const std::string bytes = wd::test::ReadFile(path);
        OleFile file = ReadCompoundFile(bytes);
        std::map<uint32_t, std::string> ours = Streams(bytes);
        const bool every = path.filename() != "largeminifat.doc";
        size_t checked = 0;
        for (const auto& [index, data] : ours) {
            const OleEntry& e = file.entries.at(index);
            if (e.path.empty())
                continue; // not in the tree: no outside reader sees it
            EXPECT_EQ(olefile[path.string()][e.path], Sha256Hex(data)) << e.path;
            // gsf once per stream of the real documents; a few of the 300 small ones.
            if (every || index % 97 == 1) {
                std::optional<std::string> gsf = GsfCat(path, e.path);
                ASSERT_TRUE(gsf.has_value()) << e.path;
                EXPECT_EQ(*gsf, data) << e.path;
            }
            ++checked;
        }
        EXPECT_EQ(checked, olefile[path.string()].size());
    }
}

TEST_F(CompoundFile, OpenVerdicts) {
    struct Case {
        std::string what;
        std::string bytes;
        int16_t result;
    };
    std::vector<Case> cases;
    for (const std::string& name : OfficeFixtureNames())
        cases.push_back({name, *OfficeFixture(name), -2});

    for (const SampleFault& f : WriterFaults()) {
        OleImage image = WriteCompoundFile(SampleWord6Document(f.smallWordDocument));
        f.damage(image);
        cases.push_back({f.what, image.bytes, f.result});
    }

    const size_t blocks = engine.LiveBlocks();
    for (const Case& c : cases) {
        Open(c.bytes);
        EXPECT_EQ(Walk(), c.result) << c.what;
        EXPECT_EQ(ctx->FatSectorList, nullptr) << c.what;
        EXPECT_EQ(ctx->MiniFat, nullptr) << c.what;
        EXPECT_EQ(engine.LiveBlocks(), blocks) << c.what;
        EXPECT_EQ(File(), c.bytes) << c.what;
    }
}

// A read or seek that the engine refuses, wherever it falls in the walk, is an input or
// output failure: never the end of a chain, never "nothing found".
TEST_F(CompoundFile, EngineFailuresAreFailures) {
    const std::string bytes = WriteCompoundFile(SampleWord6Document()).bytes;
    for (int32_t code : {REQ_READ, REQ_SEEK_SET}) {
        Open(bytes);
        engine.ClearLog();
        ASSERT_EQ(Walk(), -3);
        size_t requests = 0;
        for (const LoggedRequest& r : engine.Log())
            requests += r.code == code;
        ASSERT_GT(requests, 5u);
        for (size_t k = 1; k <= requests; ++k) {
            Open(bytes);
            engine.FailNth(code, static_cast<int>(k));
            EXPECT_EQ(Walk(), -1) << "request " << code << " number " << k;
        }
    }
}

// The Part's rules over the entries, on documents of the writer's.
TEST_F(CompoundFile, EntryRules) {
    auto document = [](std::vector<OleEntry> extra) {
        OleFile f;
        f.entries.push_back(SampleEntry("Root Entry", kTypeRoot));
        for (auto& e : extra)
            f.entries.push_back(std::move(e));
        return WriteCompoundFile(f).bytes;
    };
    std::string badFib = Word6FibStream();
    badFib[0] = '\x12';
    std::string shortTable = Word6FibStream();
    shortTable[284] = 26;
    shortTable[285] = 0;
    std::string word97 = Word6FibStream();
    word97[0] = '\xEC';
    const struct {
        const char* what;
        std::string bytes;
        int16_t result;
        uint8_t hasVba;
    } cases[] = {
        {"a Book stream counts as VBA; nothing handles it",
         document({SampleEntry("Book", kTypeStream, SampleText(600, 'k'))}), -2, 1},
        {"an unknown FIB identifier", document({SampleEntry("WordDocument", kTypeStream, badFib)}),
         2, 0},
        {"a table of 26 bytes has no macros",
         document({SampleEntry("WordDocument", kTypeStream, shortTable)}), -2, 0},
        {"names are compared exactly",
         document({SampleEntry("Worddocument", kTypeStream, badFib),
                   SampleEntry("WordDocument2", kTypeStream, badFib)}),
         -2, 0},
        {"a short table, then a later entry still looked at",
         document({SampleEntry("WordDocument", kTypeStream, shortTable),
                   SampleEntry("Book", kTypeStream, SampleText(600, 'k'))}),
         -3, 1},
        {"Word 97 without a table stream: the project scan finds no module",
         document({SampleEntry("WordDocument", kTypeStream, word97)}), -2, 0},
    };
    for (const auto& c : cases) {
        Open(c.bytes);
        // The unknown FIB sends the walk to the whole-file search: plant the pattern.
        if (std::string(c.what) == "an unknown FIB identifier") {
            std::string planted = c.bytes;
            planted.replace(planted.size() - 100, kRawPattern.size(), kRawPattern);
            Open(planted);
        }
        EXPECT_EQ(Walk(), c.result) << c.what;
        EXPECT_EQ(ctx->HasVba, c.hasVba) << c.what;
    }
}

// Damaged documents found by fuzzing other readers, and every fault, end without a
// sanitizer report, a leak or a hang.
TEST_F(CompoundFile, HostileFilesEndCleanly) {
    fs::path folder = wd::test::FixturesDir() / "office" / "fuzz";
    if (wd::test::FixturesDir().empty() || !fs::is_directory(folder))
        GTEST_SKIP() << "the Office fixtures are absent (WD_FIXTURES/office/fuzz)";
    const size_t blocks = engine.LiveBlocks();
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string bytes = wd::test::ReadFile(e.path());
        Open(bytes);
        const int16_t result = Walk();
        EXPECT_TRUE(result == -1 || result == -2 || result == -3 || result == -4 || result == 2)
            << e.path().filename() << ": " << result;
        EXPECT_EQ(engine.LiveBlocks(), blocks) << e.path().filename();
        EXPECT_EQ(File(), bytes) << e.path().filename();
    }
}

} // namespace
} // namespace wd::engine::test
