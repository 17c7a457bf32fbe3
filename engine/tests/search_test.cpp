// The signature search over sets the loader accepted: edge cases of the window, the
// pattern and the type mask, each run with the tree walk and with the faster index; and a
// randomized comparison of the two on odd trees.
#include "fake_engine.h"
#include "library_state.h"
#include "search.h"
#include "table_fixtures.h"

#include "wd/tables/table_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace wd::engine::test {
namespace {

tables::SignatureSource Sig(std::vector<uint8_t> pattern, uint32_t flags = 1,
                            uint16_t wildcards = 0, std::optional<uint8_t> length = {}) {
    static int n = 0;
    tables::SignatureSource s;
    s.name = "S" + std::to_string(n++);
    s.pattern = std::move(pattern);
    s.flags = flags;
    s.wildcards = wildcards;
    s.length = length;
    return s;
}

std::vector<uint8_t> Bytes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// Loads the signatures in the given order (node order follows it for equal keys).
void Load(std::vector<tables::SignatureSource> sigs) {
    ResetEngineForTest();
    tables::TableSource src = SmallSource(0);
    src.signatures = std::move(sigs);
    tables::BuildOptions options;
    options.keepSourceOrder = true;
    ASSERT_EQ(LoadForSearch(BuildSet(src, options)), status::kClean);
}

uint8_t* Work() {
    return Library.Tables.WorkBuffer.data();
}
uint8_t* Data() {
    return Work() + kWorkHeadSize;
}
uint16_t Start() {
    return tables::Load16(Work());
}
uint16_t Length() {
    return tables::Load16(Work() + 2);
}
void SetWindow(uint16_t start, uint16_t length) {
    tables::Store16(Work(), start);
    tables::Store16(Work() + 2, length);
}
void Put(size_t at, const std::vector<uint8_t>& bytes) {
    std::memcpy(Data() + at, bytes.data(), bytes.size());
}

struct Method {
    const char* name;
    bool treeWalk;
};
const Method kMethods[] = {{"tree walk", true}, {"index", false}};

class Search : public ::testing::TestWithParam<Method> {
protected:
    uint16_t Find(uint32_t mask = 0) {
        return FindSignatureIn(Library.Tables, mask, GetParam().treeWalk);
    }
};

TEST_P(Search, EmptyWindowIsLeftAlone) {
    Load({Sig(Bytes("ABCDE"))});
    Put(10, Bytes("ABCDE"));
    SetWindow(1234, 0);
    EXPECT_EQ(Find(), 0);
    EXPECT_EQ(Start(), 1234);
    EXPECT_EQ(Length(), 0);
}

TEST_P(Search, HitsComeInOrderOfPosition) {
    Load({Sig(Bytes("ABCDE")), Sig(Bytes("VWXYZ"))});
    Put(2100, Bytes("ABCDE"));
    Put(2050, Bytes("VWXYZ"));
    SetWindow(2000, 200);
    EXPECT_EQ(Find(), 2);
    EXPECT_EQ(Start(), 2051);
    EXPECT_EQ(Length(), 200 - 50 - 1);
    EXPECT_EQ(Library.MatchOffset, 2);
    EXPECT_EQ(Library.MatchRecord, 2);
    EXPECT_EQ(Find(), 1);
    EXPECT_EQ(Start(), 2101);
    EXPECT_EQ(Library.MatchOffset, 52);
    EXPECT_EQ(Find(), 0);
    EXPECT_EQ(Start(), 2200 + 1); // past the window's end
    EXPECT_EQ(Length(), 0);
}

// A signature whose first fixed bytes after its key lie far in still wins over one that
// begins later inside its wildcards.
TEST_P(Search, LowestPositionWinsWhereverTheFixedBytesLie) {
    std::vector<uint8_t> far = Bytes("XY...............qrstuvw"); // bytes 2-16 wildcards
    Load({Sig(Bytes("ABCDEFGHIJKL")), Sig(far, 1, 0xFFFE)});
    std::memset(Data(), 0, kWorkDataSize);
    Put(100, far);
    Put(103, Bytes("ABCDEFGHIJKL"));
    SetWindow(0, 1000);
    EXPECT_EQ(Find(), 2);
    EXPECT_EQ(Library.MatchOffset, 100 - 2048);
    EXPECT_EQ(Find(), 1);
    EXPECT_EQ(Library.MatchOffset, 103 - 2048);
    // A window that begins inside the far one finds only the other.
    SetWindow(101, 1000);
    EXPECT_EQ(Find(), 1);
}

TEST_P(Search, HitBeforeTheEntryHasANegativeOffset) {
    Load({Sig(Bytes("ABCDE"))});
    Put(0, Bytes("ABCDE"));
    SetWindow(0, 100);
    EXPECT_EQ(Find(), 1);
    EXPECT_EQ(Library.MatchOffset, -2048);
}

TEST_P(Search, EqualKeysInNodeOrder) {
    // Both match at the same place: the earlier node wins.
    Load({Sig(Bytes("ABXYZ")), Sig(Bytes("ABX"))});
    Put(100, Bytes("ABXYZ"));
    SetWindow(0, 200);
    EXPECT_EQ(Find(), 1);

    // The earlier one fails the compare: the later one is tried.
    Load({Sig(Bytes("ABQQQ")), Sig(Bytes("ABX"))});
    Put(100, Bytes("ABXYZ"));
    SetWindow(0, 200);
    EXPECT_EQ(Find(), 2);

    // The earlier one fails the mask: passed over for the next of the run.
    Load({Sig(Bytes("ABXYZ"), 0x4001), Sig(Bytes("ABX"))});
    Put(100, Bytes("ABXYZ"));
    SetWindow(0, 200);
    EXPECT_EQ(Find(0x4000), 2);
    SetWindow(0, 200);
    EXPECT_EQ(Find(0), 1);
}

TEST_P(Search, TypeMask) {
    Load({Sig(Bytes("ABCDE"), 0x4000)});
    Put(10, Bytes("ABCDE"));
    SetWindow(0, 100);
    EXPECT_EQ(Find(0x4000), 0);
    SetWindow(0, 100);
    EXPECT_EQ(Find(0), 1);
}

TEST_P(Search, PatternRules) {
    struct Case {
        const char* what;
        tables::SignatureSource sig;
        std::vector<uint8_t> data;
        bool hit;
    };
    std::vector<uint8_t> long24 = Bytes("ABCDEFGHIJKLMNOPQRSTUVWX");
    auto changed = [&](size_t at) {
        auto d = long24;
        d[at] = '*';
        return d;
    };
    const Case cases[] = {
        {"wildcard bit 1 lets byte 2 be anything", Sig(Bytes("ABCDE"), 1, 0x2), Bytes("AB*DE"),
         true},
        {"without it byte 2 counts", Sig(Bytes("ABCDE")), Bytes("AB*DE"), false},
        {"wildcard bit 0 has no effect", Sig(Bytes("ABCDE"), 1, 0x1), Bytes("AB*DE"), false},
        {"wildcard bit 15 frees byte 16", Sig(long24, 1, 0x8000), changed(16), true},
        {"byte 17 is always compared", Sig(long24, 1, 0xFFFF), changed(17), false},
        {"byte 23 is always compared", Sig(long24, 1, 0xFFFF), changed(23), false},
        {"all wildcards, the rest equal", Sig(long24, 1, 0xFFFF), changed(9), true},
        {"a length of 2 never matches", Sig(Bytes("ABC"), 1, 0, 2), Bytes("ABC"), false},
        {"a length of 3 uses three bytes", Sig(Bytes("ABCD"), 1, 0, 3), Bytes("ABC*"), true},
        {"a length above 24 never matches", Sig(long24, 1, 0, 25), long24, false},
        {"a length of 0 never matches", Sig(Bytes("ABC"), 1, 0, 0), Bytes("ABC"), false},
    };
    for (const auto& c : cases) {
        Load({c.sig});
        std::memset(Data(), 0, kWorkDataSize);
        Put(300, c.data);
        SetWindow(0, 1000);
        EXPECT_EQ(Find() != 0, c.hit) << c.what;
    }
}

TEST_P(Search, NothingBeyondTheWindowOrTheDataArea) {
    Load({Sig(Bytes("ABCDE"))});
    Put(100, Bytes("ABCDE"));
    SetWindow(0, 104); // one byte of the signature lies past the window
    EXPECT_EQ(Find(), 0);
    SetWindow(0, 105);
    EXPECT_EQ(Find(), 1);

    // A window that runs past the data area is cut at its end.
    Put(kWorkDataSize - 4, Bytes("ABCD"));
    SetWindow(kWorkDataSize - 10, 100);
    EXPECT_EQ(Find(), 0);
    EXPECT_EQ(Start(), static_cast<uint16_t>(kWorkDataSize - 10 + 100 + 1));
    SetWindow(0xFFFF, 0xFFFF);
    EXPECT_EQ(Find(), 0);
    EXPECT_EQ(Start(), 0xFFFF);
    EXPECT_EQ(Length(), 0);
}

// Many signatures that share their first eight bytes, one of them in the last bytes of
// the data area, where a 24-byte compare would not fit.
TEST_P(Search, CrowdedPrefixAtTheEndOfTheData) {
    std::vector<tables::SignatureSource> sigs;
    for (char c = 'a'; c < 'h'; ++c)
        sigs.push_back(Sig(Bytes((std::string("ABCDEFGH") + c + "ijklmnop").c_str())));
    Load(sigs);
    std::memset(Data(), 0, kWorkDataSize);
    Put(kWorkDataSize - 16, Bytes("ABCDEFGHdijklmno")); // its last byte falls off
    SetWindow(kWorkDataSize - 100, 100);
    EXPECT_EQ(Find(), 0);
    Put(kWorkDataSize - 17, Bytes("ABCDEFGHdijklmnop"));
    SetWindow(kWorkDataSize - 100, 100);
    EXPECT_EQ(Find(), 4);
    EXPECT_EQ(Library.MatchOffset, static_cast<int16_t>(kWorkDataSize - 17 - 2048));
}

// Patterns without four compared bytes in a row, found by a pair of bytes that may lie
// anywhere in them: their last two bytes ending exactly at the end of the window.
TEST_P(Search, ShortPatternsAtTheEndOfTheWindow) {
    const std::vector<uint8_t> zeros7A = {0x00, 0x00, 0x7A};
    const std::vector<uint8_t> gapped = {0x00, 0x00, 0x00, 0x51, 0x00, 0x52, 0x53};
    const std::vector<uint8_t> open23 = {0x61, 0x62, 0x00, 0x00, 0x63};
    // Bytes 2 and 4 of the second are wild, bytes 2 and 3 of the third.
    Load({Sig(zeros7A), Sig(gapped, 1, 0x0A), Sig(open23, 1, 0x06)});
    for (const auto& p : {zeros7A, gapped, open23}) {
        std::memset(Data(), 0, kWorkDataSize);
        Put(500 - p.size(), p);
        SetWindow(400, 99);
        EXPECT_EQ(Find(), 0);
        SetWindow(400, 100);
        EXPECT_NE(Find(), 0);
        EXPECT_EQ(Library.MatchOffset, static_cast<int16_t>(500 - p.size() - 2048));
    }
}

// Long runs of one value (the padding of a program) against patterns of zeros and of
// zeros and one other byte, each filed by a different kind of anchor.
TEST_P(Search, RunsOfOneValue) {
    struct Case {
        std::vector<uint8_t> pattern;
        uint16_t wildcards;
        size_t other; // where a byte other than zero is put, or 0
        size_t hit;   // where the pattern is found, or 0 for nowhere
    };
    const std::vector<uint8_t> zeros12(12, 0x00);
    const Case cases[] = {
        {zeros12, 0, 0, 1000},
        {{0x00, 0x00, 0x00, 0x00, 0x41}, 0, 3000, 2996},
        {{0x00, 0x00, 0x00, 0x00, 0x41}, 0, 0, 0},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x42}, 0x02, 3000, 2995},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x42}, 0x02, 0, 0},
    };
    for (const Case& c : cases) {
        Load({Sig(c.pattern, 1, c.wildcards)});
        std::memset(Data(), 0, kWorkDataSize);
        if (c.other)
            Data()[c.other] = c.pattern.back();
        SetWindow(1000, 4000);
        EXPECT_EQ(Find(), c.hit ? 1 : 0) << c.pattern.size() << " " << c.other;
        if (c.hit) {
            EXPECT_EQ(Library.MatchOffset, static_cast<int16_t>(c.hit - 2048));
        }
    }
}

TEST_P(Search, NoTree) {
    Load({});
    Put(0, Bytes("ABCDE"));
    SetWindow(0, 100);
    EXPECT_EQ(Find(), 0);
    EXPECT_EQ(Start(), 101);
}

INSTANTIATE_TEST_SUITE_P(BothWays, Search, ::testing::ValuesIn(kMethods), [](const auto& info) {
    return std::string(info.param.treeWalk ? "Walk" : "Index");
});

// Random sets with trees of any shape the loader accepts (keys out of order, equal keys
// apart, nodes sharing children): the index must find what the walk finds, call by call.
// Small alphabets make many near misses and runs of one byte; wide ones make the index
// file patterns by bytes far from their start; windows begin and end inside planted
// patterns.
TEST(SearchIndex, SameHitsAsTheTreeWalk) {
    std::mt19937 rng(20240601);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const uint8_t alphabet[] = {'a', 'b', 'c', 0x00, 0xFF};
    int letters = 5;
    auto letter = [&] {
        return letters <= 5 ? alphabet[pick(letters)] : static_cast<uint8_t>(pick(letters));
    };
    int loaded = 0;
    for (int round = 0; round < 120; ++round) {
        letters = round % 3 == 0 ? 2 + pick(4) : round % 3 == 1 ? 5 : 16 + pick(240);
        size_t n = 1 + static_cast<size_t>(pick(round < 30 ? 12 : 120));
        std::vector<tables::SignatureSource> sigs;
        // Some patterns grow from a few shared stems, so that many nodes share their first
        // eight bytes and the index files them by sixteen.
        std::vector<uint8_t> stems[3];
        for (auto& stem : stems) {
            stem.resize(10);
            for (auto& b : stem)
                b = letter();
        }
        for (size_t i = 0; i < n; ++i) {
            std::vector<uint8_t> p(1 + static_cast<size_t>(pick(24)));
            for (auto& b : p)
                b = letter();
            if (pick(2) == 0) {
                const auto& stem = stems[pick(3)];
                p.resize(std::max<size_t>(p.size(), 17));
                std::copy(stem.begin(), stem.end(), p.begin());
            }
            if (p.size() < 3)
                p.resize(3, 'a');
            // No wildcards, a few, or many, so that runs of compared bytes of every length
            // come up.
            uint16_t wild = 0;
            int kind = pick(4);
            if (kind == 1)
                wild = static_cast<uint16_t>(1u << pick(16));
            else if (kind == 2)
                wild = static_cast<uint16_t>(rng() & rng());
            else if (kind == 3)
                wild = static_cast<uint16_t>(rng());
            std::optional<uint8_t> length;
            if (pick(6) == 0)
                length = static_cast<uint8_t>(pick(30));
            sigs.push_back(Sig(p, pick(4) == 0 ? 0x4001 : 1, wild, length));
        }
        // Any permutation of nodes; links only forward in a random order, so no cycles.
        tables::IndexLayout layout;
        layout.nodeOfRecord.resize(n);
        std::vector<uint16_t> perm(n);
        for (size_t i = 0; i < n; ++i)
            perm[i] = static_cast<uint16_t>(i + 1);
        std::shuffle(perm.begin(), perm.end(), rng);
        layout.nodeOfRecord.assign(perm.begin(), perm.end());
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<size_t> rank(n);
        for (size_t i = 0; i < n; ++i)
            rank[order[i]] = i;
        auto link = [&](size_t from) -> int32_t {
            if (rank[from] + 1 >= n || pick(4) == 0)
                return 0;
            size_t to = order[rank[from] + 1 +
                              static_cast<size_t>(pick(static_cast<int>(n - rank[from] - 1)))];
            return to == 0 ? -1 : static_cast<int32_t>(to * tables::kNodeSize);
        };
        layout.left.resize(n);
        layout.right.resize(n);
        for (size_t i = 0; i < n; ++i) {
            layout.left[i] = link(i);
            layout.right[i] = link(i);
        }
        layout.root = static_cast<uint16_t>(order[0] + 1);

        ResetEngineForTest();
        tables::TableSource src = SmallSource(0);
        src.signatures = sigs;
        tables::BuildOptions options;
        options.keepSourceOrder = true;
        options.layout = layout;
        ASSERT_EQ(LoadForSearch(BuildSet(src, options)), status::kClean) << "round " << round;
        ASSERT_TRUE(Library.Tables.Index.ready());
        ++loaded;

        for (size_t i = 0; i < kWorkDataSize; ++i)
            Data()[i] = letter();
        std::vector<size_t> planted;
        for (int k = 0; k < 60; ++k) {
            const auto& p = sigs[static_cast<size_t>(pick(static_cast<int>(n)))].pattern;
            // A third of them near the end of the data area, some at its start.
            size_t at = static_cast<size_t>(
                k % 3 == 0   ? kWorkDataSize - 40 + static_cast<size_t>(pick(40))
                : k % 7 == 0 ? static_cast<size_t>(pick(4))
                             : static_cast<size_t>(pick(static_cast<int>(kWorkDataSize))));
            std::memcpy(Data() + at, p.data(), std::min(p.size(), kWorkDataSize - at));
            planted.push_back(at);
        }
        for (int w = 0; w < 30; ++w) {
            uint16_t start =
                static_cast<uint16_t>(w < 3 ? 8192 - 30 + pick(30) : pick(kWorkDataSize));
            uint16_t length = static_cast<uint16_t>(w == 1 ? 0xFFFF : pick(600));
            if (w >= 20) {
                // Beginning just behind a planted pattern's first bytes, or ending inside
                // one.
                size_t at = planted[static_cast<size_t>(pick(static_cast<int>(planted.size())))];
                if (w % 2 == 0) {
                    start = static_cast<uint16_t>(at + static_cast<size_t>(pick(20)));
                } else {
                    length = static_cast<uint16_t>(1 + pick(24));
                    start = static_cast<uint16_t>(
                        at >= length ? at + static_cast<size_t>(pick(24)) - length : at);
                }
            }
            uint32_t mask = pick(2) ? 0x4000 : 0;
            uint16_t walkStart = start, walkLength = length;
            uint16_t indexStart = start, indexLength = length;
            for (int call = 0; call < 30; ++call) {
                SetWindow(walkStart, walkLength);
                uint16_t a = FindSignatureIn(Library.Tables, mask, true);
                auto aOffset = Library.MatchOffset;
                auto aNode = Library.FoundNode;
                walkStart = Start();
                walkLength = Length();
                SetWindow(indexStart, indexLength);
                uint16_t b = FindSignatureIn(Library.Tables, mask, false);
                indexStart = Start();
                indexLength = Length();
                ASSERT_EQ(a, b) << "round " << round << " window " << w << " call " << call;
                ASSERT_EQ(walkStart, indexStart);
                ASSERT_EQ(walkLength, indexLength);
                if (a) {
                    ASSERT_EQ(aOffset, Library.MatchOffset);
                    ASSERT_EQ(aNode, Library.FoundNode);
                } else {
                    break;
                }
            }
        }
    }
    EXPECT_EQ(loaded, 120);
}

} // namespace
} // namespace wd::engine::test
