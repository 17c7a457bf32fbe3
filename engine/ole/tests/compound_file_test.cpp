// The compound-file reader: its writer's output in the outside readers, every stream of
// real documents read through the chains as gsf and olefile read it, the open's verdict
// on real documents and on every fault the writer can inject, and hostile files.
#include "compound_file_writer.h"
#include "library_state.h"
#include "office_fixtures.h"
#include "office_tools.h"
#include "ole/compound_file.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace wd::engine::test {
namespace {

namespace fs = std::filesystem;
using namespace ole;

const std::string kRawPattern = "WD-OLE-TEST-RAW-PATTERN!";

std::string Text(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + (i * 7 + i / 13) % 61);
    return s;
}

OleEntry Entry(const std::string& name, uint8_t type, std::string data = {}, int32_t parent = 0) {
    OleEntry e;
    e.name = Utf16(name);
    e.type = type;
    e.data = std::move(data);
    e.parent = parent;
    return e;
}

// A Word 6/95 FIB whose macro table lies at offset 5000 (or 3000 in a stream small enough
// for the mini stream): one clean macro.
std::string Word6Stream(bool small = false) {
    const uint32_t at = small ? 3000 : 5000;
    std::string s = Text(small ? 3500 : 6000, 'A');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (8 * i));
    };
    s[0] = '\xDC';
    s[1] = '\xA5';
    s[10] = 0;
    s[11] = 0;
    // Version 1, one macro of 100 bytes at 4000, a short string table, a name list.
    std::string table = std::string("\xFF\x01\x01\x00", 4);
    std::string entry(24, '\0');
    entry[0] = '\x55';
    entry[4] = entry[5] = entry[6] = entry[7] = '\xFF';
    entry[12] = 100;
    entry[20] = static_cast<char>(2000 & 0xFF);
    entry[21] = static_cast<char>(2000 >> 8);
    table += entry + std::string("\x10\x02\x00\x11\x01\x00\x00\x00\x04MAIN\x00\x40", 16);
    s.replace(at, table.size(), table);
    put32(280, at);
    put32(284, static_cast<uint32_t>(table.size()));
    put32(288, at + static_cast<uint32_t>(table.size()));
    return s;
}

// Root, a Word 6/95 WordDocument in big sectors, a Data stream that carries a macro
// pattern where no scanner looks, a storage with small streams, and enough entries for a
// directory of two sectors.
OleFile BaseDocument(bool smallWordDocument = false) {
    OleFile f;
    f.entries.push_back(Entry("Root Entry", kTypeRoot));
    f.entries.push_back(Entry("WordDocument", kTypeStream, Word6Stream(smallWordDocument)));
    std::string data = Text(700, 'a');
    data.replace(300, kRawPattern.size(), kRawPattern);
    f.entries.push_back(Entry("Data", kTypeStream, data));
    f.entries.push_back(Entry("\x05SummaryInformation", kTypeStream, Text(400, 'S')));
    f.entries.push_back(Entry("ObjectPool", kTypeStorage));
    f.entries.push_back(Entry("_1", kTypeStream, Text(90, 'x'), 4));
    f.entries.push_back(Entry("_2", kTypeStream, Text(5000, 'y'), 4));
    return f;
}

// A file whose FAT needs more than 109 sectors, so that the extra FAT list carries the
// rest; and one whose mini FAT has more than 127 sectors.
OleFile LargeFatFile() {
    OleFile f;
    f.entries.push_back(Entry("Root Entry", kTypeRoot));
    f.entries.push_back(Entry("Big", kTypeStream, Text(7'600'000, 'b')));
    f.entries.push_back(Entry("Small", kTypeStream, Text(3000, 's')));
    return f;
}

OleFile LargeMiniFatFile() {
    OleFile f;
    f.entries.push_back(Entry("Root Entry", kTypeRoot));
    for (int i = 0; i < 450; ++i)
        f.entries.push_back(Entry("S" + std::to_string(i), kTypeStream,
                                  Text(3900 + i % 100, static_cast<char>('A' + i % 20))));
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
    OleFile shuffled = BaseDocument();
    // The directory array in another order, the tree still valid.
    std::swap(shuffled.entries[1], shuffled.entries[6]);
    shuffled.entries[1].parent = 4;
    shuffled.entries[6].parent = 0;
    const std::pair<const char*, OleFile> files[] = {{"base.doc", BaseDocument()},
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
    EXPECT_EQ(GsfCat(dir / "base.doc", "ObjectPool/_1"), BaseDocument().entries[5].data);
    EXPECT_EQ(GsfCat(dir / "shuffled.doc", "ObjectPool/_2"), BaseDocument().entries[6].data);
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

    const OleImage base = WriteCompoundFile(BaseDocument());
    auto faulty = [&](const std::string& what, int16_t result, auto damage) {
        OleImage image = base;
        damage(image);
        cases.push_back({what, image.bytes, result});
    };
    // The clean document: its one macro holds no pattern.
    faulty("the writer's document", -3, [](OleImage&) {});
    // A structure that is not one falls back to the whole-file search, which finds the
    // pattern in the Data stream.
    faulty("a directory sector that points to itself", 2,
           [](OleImage& i) { SetFatEntry(i, i.directorySectors[0], i.directorySectors[0]); });
    faulty("a directory of two sectors in a cycle", 2,
           [](OleImage& i) { SetFatEntry(i, i.directorySectors[1], i.directorySectors[0]); });
    faulty("a macro table behind a sector that points to itself", 2,
           [](OleImage& i) { SetFatEntry(i, i.chains[1][0], i.chains[1][0]); });
    faulty("a macro table behind a cycle", 2,
           [](OleImage& i) { SetFatEntry(i, i.chains[1][1], i.chains[1][0]); });
    faulty("a chain that leaves the file", 2,
           [](OleImage& i) { SetFatEntry(i, i.chains[1][0], 0x00100000); });
    faulty("a chain that ends in a free sector", 2,
           [](OleImage& i) { SetFatEntry(i, i.chains[1][0], 0xFFFFFFFF); });
    faulty("a file cut after its directory", 2,
           [](OleImage& i) { i.bytes.resize((i.directorySectors.back() + 2) * 512 - 100); });
    faulty("a FAT count of 0", 2,
           [](OleImage& i) { SetHeaderField(i.bytes, ole_header::kFatCount, 0); });
    faulty("a negative directory start", 2,
           [](OleImage& i) { SetHeaderField(i.bytes, ole_header::kDirStart, 0xFFFFFFFE); });
    faulty("a directory start past the end", 2,
           [](OleImage& i) { SetHeaderField(i.bytes, ole_header::kDirStart, 0x7FFFFF); });
    // The same with the WordDocument stream in the mini stream.
    const OleImage small = WriteCompoundFile(BaseDocument(true));
    cases.push_back({"the writer's document, mini stream", small.bytes, -3});
    auto faultySmall = [&](const std::string& what, auto damage) {
        OleImage image = small;
        damage(image);
        cases.push_back({what, image.bytes, 2});
    };
    faultySmall("no mini FAT while small streams exist", [](OleImage& i) {
        SetHeaderField(i.bytes, ole_header::kMiniFatStart, 0xFFFFFFFE);
    });
    faultySmall("a mini FAT sector that points to itself",
                [](OleImage& i) { SetFatEntry(i, i.miniFatSectors[0], i.miniFatSectors[0]); });
    faultySmall("a mini-stream sector that points to itself", [](OleImage& i) {
        SetFatEntry(i, i.miniStreamSectors[0], i.miniStreamSectors[0]);
    });
    faultySmall("a mini sector that points to itself", [](OleImage& i) {
        // The WordDocument stream's first mini sector, in the mini FAT.
        const uint32_t m = i.chains[1][0];
        const size_t at = (i.miniFatSectors[0] + 1) * 512 + m * 4;
        for (int k = 0; k < 4; ++k)
            i.bytes[at + k] = static_cast<char>(m >> (8 * k));
    });
    faulty("a FAT sector past the end", 2,
           [](OleImage& i) { SetHeaderField(i.bytes, 0x4C, 0x00200000); });
    faulty("a wrong signature", -4, [](OleImage& i) { i.bytes[7] = 'X'; });
    faulty("a FAT count above the file size", -4,
           [](OleImage& i) { SetHeaderField(i.bytes, ole_header::kFatCount, 0x7FFFFFFF); });
    faulty("a file shorter than the header", -4, [](OleImage& i) { i.bytes.resize(60); });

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
    const std::string bytes = WriteCompoundFile(BaseDocument()).bytes;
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
        f.entries.push_back(Entry("Root Entry", kTypeRoot));
        for (auto& e : extra)
            f.entries.push_back(std::move(e));
        return WriteCompoundFile(f).bytes;
    };
    std::string badFib = Word6Stream();
    badFib[0] = '\x12';
    std::string shortTable = Word6Stream();
    shortTable[284] = 26;
    shortTable[285] = 0;
    std::string word97 = Word6Stream();
    word97[0] = '\xEC';
    const struct {
        const char* what;
        std::string bytes;
        int16_t result;
        uint8_t hasVba;
    } cases[] = {
        {"a Book stream counts as VBA; nothing handles it",
         document({Entry("Book", kTypeStream, Text(600, 'k'))}), -2, 1},
        {"an unknown FIB identifier", document({Entry("WordDocument", kTypeStream, badFib)}), 2, 0},
        {"a table of 26 bytes has no macros",
         document({Entry("WordDocument", kTypeStream, shortTable)}), -2, 0},
        {"names are compared exactly",
         document({Entry("Worddocument", kTypeStream, badFib),
                   Entry("WordDocument2", kTypeStream, badFib)}),
         -2, 0},
        {"a short table, then a later entry still looked at",
         document({Entry("WordDocument", kTypeStream, shortTable),
                   Entry("Book", kTypeStream, Text(600, 'k'))}),
         -3, 1},
        {"Word 97 without a table stream: the project scan finds no module",
         document({Entry("WordDocument", kTypeStream, word97)}), -2, 0},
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
