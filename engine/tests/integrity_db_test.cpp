// The integrity database: its file format, the scrambling, loading damaged and hostile
// files, and writing back.
#include "integrity_db.h"
#include "integrity_fixture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace wd::engine::test {
namespace {

namespace result = integrity::result;
namespace kind = integrity::kind;
namespace answer = integrity::answer;

// Each byte is first + 7·i, wrapped to 8 bits, so Bytes(3, 3) gives 3, 10, 17; the bytes differ
// from their neighbours, so a scramble that changed or skipped a byte would show up.
std::string Bytes(size_t n, uint8_t first) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(first + i * 7);
    return s;
}

TEST(DbScramble, GivesTheDataBackAndTouchesOnlyItsOwnBytes) {
    // The lengths include zero, lengths under four, and neighbouring pairs such as 68/69 and
    // 327/328, so lengths on either side of those pairs are all covered.
    for (size_t length : {0u, 1u, 3u, 4u, 54u, 68u, 69u, 327u, 328u}) {
        SCOPED_TRACE(length);
        // The buffer holds four guard bytes on each side of the region; data points just past the
        // leading four, and a write outside the region would change a guard.
        std::string buffer = Bytes(length + 8, 3);
        const std::string original = buffer;
        auto* data = reinterpret_cast<uint8_t*>(buffer.data()) + 4;
        DbScramble(data, length, integrity::kRecordKey, 5, 0xCAFEF00D);
        // The four bytes on either side stay as they were.
        EXPECT_EQ(buffer.substr(0, 4), original.substr(0, 4));
        EXPECT_EQ(buffer.substr(4 + length), original.substr(4 + length));
        // Only regions of four or more bytes must change; for lengths 0 to 3 the check accepts a
        // result equal to the input.
        if (length >= 4) {
            EXPECT_NE(buffer, original);
        }
        // A second call with the same key, record and seed restores every byte, so one function
        // both scrambles and unscrambles.
        DbScramble(data, length, integrity::kRecordKey, 5, 0xCAFEF00D);
        EXPECT_EQ(buffer, original);
    }
}

TEST(DbScramble, StreamDependsOnSeedRecordAndKey) {
    // Scrambling 64 zero bytes returns the raw stream for these parameters, so any two streams can
    // be compared directly.
    auto scrambled = [](uint32_t key, uint32_t record, uint32_t seed) {
        std::string s(64, '\0');
        DbScramble(reinterpret_cast<uint8_t*>(s.data()), s.size(), key, record, seed);
        return s;
    };
    const std::string base = scrambled(integrity::kRecordKey, 1, 100);
    EXPECT_NE(base, scrambled(integrity::kRecordKey, 1, 101));
    EXPECT_NE(base, scrambled(integrity::kRecordKey, 2, 100));
    EXPECT_NE(base, scrambled(integrity::kFileKey, 1, 100));
    // The header's stream starts from its own number, whatever record is current.
    EXPECT_EQ(scrambled(integrity::kHeaderKey, 1, 100), scrambled(integrity::kHeaderKey, 9, 100));
}

TEST(DbChecksum, StartsFromTheSeedsComplement) {
    // With no bytes the result is the complement of the seed: 0x12345678 gives 0xEDCBA987.
    EXPECT_EQ(DbChecksum(nullptr, 0, 0x12345678), ~0x12345678u);
    const uint8_t one[] = {1};
    // Seed 0xFFFFFFFF complements to 0, so one byte of value 1 must come out as 1 shifted left by
    // kChecksumRotate; this pins the rotate amount.
    EXPECT_EQ(DbChecksum(one, 1, 0xFFFFFFFF), 1u << integrity::kChecksumRotate);
    const uint8_t ab[] = {1, 2}, ba[] = {2, 1};
    // The same bytes in the other order must give another sum, so the checksum depends on byte
    // order as well as on the bytes.
    EXPECT_NE(DbChecksum(ab, 2, 0), DbChecksum(ba, 2, 0));
}

// A database of three files written with a fixed engine value: the format is fixed for
// good, so the bytes are too.
TEST(IntegrityDatabase, MatchesTheGoldenFileAndLoadsBack) {
    IntegrityFolder folder;
    FakeEngine::Get().SetEngineValue(0x11223344);
    folder.Put("PROG.EXE", ProgramBytes(5000, 1, true));
    folder.Put("README.TXT", ProgramBytes(700, 2));
    folder.Put("A", "tiny");
    EXPECT_EQ(folder.Pass({"PROG.EXE", "README.TXT", "A"}),
              (std::vector<uint32_t>{result::kDone, result::kDone, result::kDone}));
    const std::string written = folder.Db();
    // After the write the database's attribute value is expected to be exactly 2.
    EXPECT_EQ(FakeEngine::Get().Attributes(folder.DbPath()), 2u);

    auto golden = wd::test::SourceDir() / "engine/tests/data/integrity_golden.db";
    std::ifstream in(golden, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    // On a mismatch the written bytes go to the temporary directory, where they can be compared
    // with the golden file. ADD_FAILURE lets the test go on, so the reload checks below still run.
    if (expected.str() != written) {
        auto actual = std::filesystem::temp_directory_path() / "integrity_actual.db";
        std::ofstream(actual, std::ios::binary) << written;
        ADD_FAILURE() << "differs from " << golden << "; written: " << actual;
    }

    // Loaded back, every file is known and unchanged.
    folder.ClearTrace();
    // The second pass loads what the first pass wrote. No HOST_DECISION question may come up, and
    // the database must come back byte for byte equal.
    folder.Pass({"PROG.EXE", "README.TXT", "A"});
    EXPECT_TRUE(folder.Questions().empty());
    EXPECT_EQ(folder.Db(), written);
}

TEST(IntegrityDatabase, EachWriteTakesANewSeed) {
    IntegrityFolder folder;
    folder.Put("X.COM", ProgramBytes(3000, 5));
    folder.Pass({"X.COM"});
    const std::string first = folder.Db();
    // With the first database gone, the next pass stores the record again and writes a fresh file
    // instead of loading the old one.
    FakeEngine::Get().RemoveFile(folder.DbPath());
    folder.Pass({"X.COM"});
    const std::string second = folder.Db();
    // The same record gives the same size. Every byte after the first two must differ, because the
    // new seed changes the scrambled stream. The first two bytes are left out of the comparison.
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(first.substr(2), second.substr(2));
    folder.ClearTrace();
    // The database written with the second seed still loads and knows X.COM.
    folder.Pass({"X.COM"});
    EXPECT_TRUE(folder.Questions().empty());
}

TEST(IntegrityDatabase, NamesDifferingInCaseAreTwoRecords) {
    IntegrityFolder folder;
    folder.Put("a.txt", "first file, long enough to count");
    folder.Put("A.TXT", "second file, long enough to count");
    // Clearing drops the requests the two Put calls logged. Both files are then unknown, and each
    // raises a kNoRecord question.
    folder.ClearTrace();
    folder.Pass({"a.txt", "A.TXT"});
    EXPECT_EQ(folder.Questions(), (std::vector<intptr_t>{kind::kNoRecord, kind::kNoRecord}));
    folder.ClearTrace();
    // No question on the second pass shows that the two names were stored as separate records and
    // neither overwrote the other.
    folder.Pass({"a.txt", "A.TXT"});
    EXPECT_TRUE(folder.Questions().empty());
}

// Damage of every kind is rebuilt silently: the records before it stay, and the file is
// written again at the next write-back even when nothing changed.
TEST(IntegrityDatabase, DamagedFilesKeepTheRecordsBeforeTheDamage) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        // An empty list means no question is expected. Otherwise one kNoRecord entry is expected
        // for each file that lost its record.
        std::vector<intptr_t> questions; // the pass over A, B, C after the damage
    };
    const std::vector<intptr_t> none;
    const std::vector<intptr_t> cNew = {kind::kNoRecord};
    const std::vector<intptr_t> allNew = {kind::kNoRecord, kind::kNoRecord, kind::kNoRecord};
    // The header cases lose all three records. The cases that hurt only the tail lose just C.EXE,
    // the last record written. Bytes appended after intact records lose none.
    const Case cases[] = {
        {"header checksum", [](std::string& db) { db[10] ^= 1; }, allNew},
        {"magic", [](std::string& db) { db[0] = 'X'; }, allNew},
        {"header cut", [](std::string& db) { db.resize(40); }, allNew},
        {"last record cut short", [](std::string& db) { db.resize(db.size() - 3); }, cNew},
        {"last record's checksum", [](std::string& db) { db[db.size() - 2] ^= 0x40; }, cNew},
        {"last record only its head", [](std::string& db) { db.resize(db.size() - (68 + 5) + 30); },
         cNew},
        {"garbage behind the records", [](std::string& db) { db += std::string(5, 'z'); }, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntegrityFolder folder;
        folder.Put("A.EXE", ProgramBytes(4000, 1));
        folder.Put("B.EXE", ProgramBytes(4000, 2));
        folder.Put("C.EXE", ProgramBytes(4000, 3));
        folder.Pass({"A.EXE", "B.EXE", "C.EXE"});
        std::string db = folder.Db();
        c.damage(db);
        FakeEngine::Get().AddFile(folder.DbPath(), db);

        // Damage does not make the load fail. It reports kDone with whatever records came before
        // the damage.
        EXPECT_EQ(folder.Load(), result::kDone);
        EXPECT_EQ(folder.WriteBack(), result::kDone);
        // The damaged case must also be rewritten at write-back, even when its records all
        // survive, as in the appended-bytes case.
        EXPECT_NE(folder.Db(), db) << "the damaged file is written again";
        folder.ClearTrace();
        folder.Pass({"A.EXE", "B.EXE", "C.EXE"});
        // The comparison with none is by value, so it holds for any case whose expected list is
        // empty.
        if (c.questions == none) {
            EXPECT_TRUE(folder.Questions().empty());
        } else {
            EXPECT_EQ(folder.Questions(), c.questions);
        }
    }
}

TEST(IntegrityDatabase, OpenErrors) {
    IntegrityFolder folder;
    // No database yet: an empty image, and nothing is written until a record is stored.
    EXPECT_EQ(folder.Load(), result::kDone);
    EXPECT_EQ(folder.WriteBack(), result::kDone);
    EXPECT_EQ(folder.Db(), "");
    // One that may not be read is a failure.
    FakeEngine::Get().AddFile(folder.DbPath(), "YZ");
    // The first open fails with error value 5, and the load reports kFailed. The same failure with
    // value 32 is treated as kDone.
    FakeEngine::Get().FailNth(REQ_OPEN, 1, 5);
    EXPECT_EQ(folder.Load(), result::kFailed);
    FakeEngine::Get().FailNth(REQ_OPEN, 1, 32);
    EXPECT_EQ(folder.Load(), result::kDone);
    // A failed allocation makes the load fail. The write-back that follows still succeeds, and no
    // block or handle is left open.
    FakeEngine::Get().FailNth(REQ_ALLOC, 1);
    EXPECT_EQ(folder.Load(), result::kFailed);
    EXPECT_EQ(folder.WriteBack(), result::kDone);
    EXPECT_EQ(FakeEngine::Get().LiveBlocks(), 0u);
    EXPECT_EQ(FakeEngine::Get().LiveHandles(), 0u);
}

TEST(IntegrityDatabase, AWriteThatFailsOrComesBackShortIsResultOne) {
    struct Case {
        const char* what;
        int32_t code;
        int k;
    };
    // With two records, the writes come in this order: the header, one write per record, then the
    // cut. Each case makes the k-th request of its code fail.
    for (const Case& c : {Case{"create", REQ_CREATE, 1}, Case{"header", REQ_WRITE, 1},
                          Case{"first record", REQ_WRITE, 2}, Case{"second record", REQ_WRITE, 3},
                          Case{"the cut", REQ_WRITE, 4}, Case{"close", REQ_CLOSE, 1}}) {
        SCOPED_TRACE(c.what);
        IntegrityFolder folder;
        folder.Put("A.EXE", ProgramBytes(4000, 1));
        folder.Put("B.EXE", ProgramBytes(4000, 2));
        // The load result is not checked. The two checks store one record each, so write-back has
        // two records to write.
        folder.Load();
        folder.Check("A.EXE");
        folder.Check("B.EXE");
        FakeEngine::Get().FailNth(c.code, c.k);
        EXPECT_EQ(folder.WriteBack(), result::kFailed);
        // Even a failed write-back must free every block it took.
        EXPECT_EQ(FakeEngine::Get().LiveBlocks(), 0u);
    }
}

TEST(IntegrityDatabase, OnlyPlainNamesInAFolderThatHasRoomForThem) {
    struct Case {
        std::string path;
        std::string dbName;
        uint32_t result;
        std::string dbPath; // where the database is looked for
    };
    // 247 characters: room for a 12-character name and the NUL in 260 bytes.
    const std::string longFolder = "C:\\" + std::string(243, 'F') + "\\";
    // The database name goes in the folder of the given path. Names holding a separator, a drive
    // or "..", empty names and 13-character names are refused. A folder with one more character
    // leaves no room for the NUL.
    const Case cases[] = {
        {"C:\\DATA\\X.EXE", "WDPIC.DB", result::kDone, "C:\\DATA\\WDPIC.DB"},
        {"C:/DATA/X.EXE", "WDPIC.DB", result::kDone, "C:/DATA/WDPIC.DB"},
        {"C:\\DATA/SUB\\X.EXE", "ABCDEFGH.IJK", result::kDone, "C:\\DATA/SUB\\ABCDEFGH.IJK"},
        {"X.EXE", "WDPIC.DB", result::kDone, "WDPIC.DB"},
        {"C:X.EXE", "WDPIC.DB", result::kDone, "C:WDPIC.DB"},
        // A host path parts at "/" alone: "\" and ":" are characters of its names.
        {"/data/a\\b", "WDPIC.DB", result::kDone, "/data/WDPIC.DB"},
        {"/data/x:y", "WDPIC.DB", result::kDone, "/data/WDPIC.DB"},
        {"/data/a\\b", "A\\WDPIC.DB", result::kFailed, ""},
        {"C:\\DATA\\X.EXE", "ABCDEFGHI.JKL", result::kFailed, ""},
        {"C:\\DATA\\X.EXE", "", result::kFailed, ""},
        {"C:\\DATA\\X.EXE", "..\\WDPIC.DB", result::kFailed, ""},
        {"C:\\DATA\\X.EXE", "SUB/WDPIC.DB", result::kFailed, ""},
        {"C:\\DATA\\X.EXE", "D:WDPIC.DB", result::kFailed, ""},
        {longFolder + "X", "ABCDEFGH.IJK", result::kDone, longFolder + "ABCDEFGH.IJK"},
        {longFolder + "X", "ABCDEFGH.IJKL", result::kFailed, ""},
        {"F" + longFolder + "X", "ABCDEFGH.IJK", result::kFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " + " + c.dbName);
        IntegrityFolder folder;
        folder.ClearTrace();
        EXPECT_EQ(folder.LoadFrom(c.path, c.dbName), c.result);
        auto log = FakeEngine::Get().Log();
        // A refused path or name makes no request at all. The check comes before the allocation
        // and the open.
        if (c.result == result::kFailed) {
            EXPECT_TRUE(log.empty()) << "nothing is allocated or opened";
        } else {
            // The allocation comes first and the open second (see AnyOtherModeLoads), so log[1]
            // holds the path actually opened.
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[1].code, REQ_OPEN);
            EXPECT_EQ(log[1].path, c.dbPath);
        }
        folder.WriteBack();
    }
}

TEST(IntegrityDatabase, NamePartLongerThanARecordHoldsIsRefused) {
    IntegrityFolder folder;
    // A name of exactly kMaxNameLength characters still fits a record. Both files exist, so only
    // the length can make the second one fail.
    const std::string fits(integrity::kMaxNameLength, 'n');
    const std::string tooLong(integrity::kMaxNameLength + 1, 'n');
    folder.Put(fits, ProgramBytes(100, 1));
    folder.Put(tooLong, ProgramBytes(100, 1));
    EXPECT_EQ(folder.Load(), result::kDone);
    EXPECT_EQ(folder.Check(fits), result::kDone);
    EXPECT_EQ(folder.Check(tooLong), result::kFailed);
    EXPECT_EQ(folder.WriteBack(), result::kDone);
}

// A database whose records fill the image loads whole and says it is full; a new file
// then has no room, a known one is still checked.
TEST(IntegrityDatabase, FullDatabaseKeepsEveryRecord) {
    IntegrityFolder folder;
    std::vector<std::string> names;
    // Each name is four digits, 1000 to 1304, padded with 'x' to kMaxNameLength, so every record
    // has the largest size. 304 of them fill the image, and the 305th finds no room.
    for (int i = 0; i < 305; ++i) {
        std::string name =
            std::to_string(1000 + i) + std::string(integrity::kMaxNameLength - 4, 'x');
        folder.Put(name, "a file of " + std::to_string(i) + " that is long enough");
        names.push_back(name);
    }
    std::vector<uint32_t> results = folder.Pass(names);
    EXPECT_EQ(results.back(), result::kFull);
    results.pop_back();
    EXPECT_EQ(results, std::vector<uint32_t>(304, result::kDone));

    // Reloading the full database keeps all 304 records, and the load itself reports kFull.
    EXPECT_EQ(folder.Load(), result::kFull);
    folder.ClearTrace();
    // A known file is still checked without a question, while a new one is refused with kFull.
    EXPECT_EQ(folder.Check(names[303]), result::kDone);
    EXPECT_TRUE(folder.Questions().empty());
    EXPECT_EQ(folder.Check(names[304]), result::kFull);
    EXPECT_EQ(folder.WriteBack(), result::kDone);
}

TEST(IntegrityDatabase, AnyOtherModeLoads) {
    IntegrityFolder folder;
    folder.ClearTrace();
    // Mode 7 is none of the modes called above, and the call acts as a load: one allocation, then
    // one open.
    EXPECT_EQ(folder.Call(7, IntegrityFolder::PathOf("X"), IntegrityFolder::kDbName),
              result::kDone);
    EXPECT_EQ(folder.Trace(), (std::vector<int32_t>{REQ_ALLOC, REQ_OPEN}));
    folder.WriteBack();
}

} // namespace
} // namespace wd::engine::test
