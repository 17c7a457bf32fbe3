/*
 * Tests for the table builder. Each test builds a small source with BuildTableSet and reads the
 * result back. Records are copied out of table1 and unscrambled by their index, then checked for
 * virus-list order and for their field layout. Table2 is checked for the scan module, its check
 * word and the repair routine that follows it. BalancedIndex is checked on random keys. Damage
 * injected through BuildOptions must be named by ReadTableSet, and the dump of a signed set must
 * not change between reads.
 */
#include "table_builder.h"
#include "table_reader.h"

#include "wd/tables/table_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace wd::tables {
namespace {

// Every signature built this way has flags 1 unless a caller passes others.
SignatureSource Sig(const std::string& name, std::vector<uint8_t> pattern, uint32_t flags = 1) {
    SignatureSource s;
    s.name = name;
    s.pattern = std::move(pattern);
    s.flags = flags;
    return s;
}

// The six names are given out of order, in mixed case, with a leading digit and a leading
// underscore, so the builder's sort has real work to do. Only "alp" names the repair routine
// "Fix", so the other records show the no-repair value.
TableSource SmallSource() {
    TableSource src;
    src.version = "19981214";
    src.format = 2;
    src.scanModule.code = {0xB8, 0xFF, 0xFF, 0x00, 0x00, 0xC3};
    src.repairRoutines.push_back({"Fix", {0xFC, 0xB0, 0x01, 0xC3}});
    src.signatures.push_back(Sig("beta", {0x10, 0x20, 0x30, 0x40}));
    src.signatures.push_back(Sig("Alpha", {0x10, 0x20, 0x31, 0x41}));
    src.signatures.push_back(Sig("9lives", {0x05, 0x06, 0x07}));
    src.signatures.push_back(Sig("_under", {0xF0, 0xF1, 0xF2, 0xF3}));
    src.signatures.push_back(Sig("ALPHA2", {0x80, 0x81, 0x82}));
    src.signatures.push_back(Sig("alp", {0x10, 0x20, 0x32}));
    src.signatures.back().repair = "Fix";
    return src;
}

// Holds one record after unscrambling. Name reads at most kNameSize bytes and stops at the first
// NUL, so a name that fills the whole field needs no terminator.
struct Record {
    uint8_t bytes[kRecordSize];
    std::string Name() const {
        return std::string(
            reinterpret_cast<const char*>(bytes + rec::kName),
            strnlen(reinterpret_cast<const char*>(bytes + rec::kName), rec::kNameSize));
    }
};

// Calling ScrambleRecord with the record's own index turns the stored bytes back into plain ones.
// Every field check below depends on passing the right index.
Record RecordAt(const TableSetFiles& f, size_t i) {
    Record r;
    std::copy_n(reinterpret_cast<const uint8_t*>(f.table1.data()) + i * kRecordSize, kRecordSize,
                r.bytes);
    ScrambleRecord(r.bytes, static_cast<uint32_t>(i));
    return r;
}

TEST(TableBuilder, RecordsFollowTheVirusListOrder) {
    auto built = BuildTableSet(SmallSource(), {});
    ASSERT_TRUE(built.files) << built.error;
    std::vector<std::string> names;
    // SmallSource has six signatures, so table1 holds records 0 to 5.
    for (size_t i = 0; i < 6; ++i)
        names.push_back(RecordAt(*built.files, i).Name());
    // Upper-cased; "_" sorts after the letters and a leading digit after everything ("~").
    EXPECT_EQ(names,
              (std::vector<std::string>{"alp", "Alpha", "ALPHA2", "beta", "_under", "9lives"}));
    EXPECT_TRUE(VirusListLess("alp", "Alpha")); // a prefix comes first
    EXPECT_FALSE(VirusListLess("ALPHA", "alpha"));
    EXPECT_TRUE(VirusListLess("Zeta", "\xe4rger")); // compared as unsigned codes
}

TEST(TableBuilder, FileLayout) {
    TableSource src = SmallSource();
    auto built = BuildTableSet(src, {});
    ASSERT_TRUE(built.files);
    const TableSetFiles& f = *built.files;
    // Six records plus a 90-byte information record. 90 is the size used when infoRecordSize is
    // not set; compare the test below, which sets it to 11.
    EXPECT_EQ(f.table1.size(), 6 * kRecordSize + 90);
    // Table3 holds one index record per signature plus a fixed tail.
    EXPECT_EQ(f.table3.size(), 6 * kIndexRecordSize + kIndexTailSize);
    EXPECT_FALSE(f.signature); // no key given

    // The scan module at 0, then the repair routine, which "alp" (record 1) names.
    const auto* t2 = reinterpret_cast<const uint8_t*>(f.table2.data());
    // Table2 starts with a 16-bit length (6, the size of the scan module) and the check word at
    // offset 2. The module code follows at offset 4, so the code occupies bytes 4 to 9.
    ASSERT_EQ(Load16(t2), 6);
    std::vector<uint8_t> code(t2 + 4, t2 + 10);
    // Module code is stored scrambled. Scrambling it again gives back the plain bytes, and the
    // check word is computed over those plain bytes.
    ScrambleModule(code.data(), code.size());
    EXPECT_EQ(code, src.scanModule.code);
    EXPECT_EQ(Load16(t2 + 2), CheckWord(code.data(), code.size()));
    Record alp = RecordAt(f, 0);
    // The repair offset is 24 bits: 16 low bits plus one high byte. For "alp" it is 10, which is 4
    // header bytes plus 6 module bytes, so the repair routine directly follows the scan module in
    // table2.
    EXPECT_EQ(Load16(alp.bytes + rec::kRepairOffsetLow), 10);
    EXPECT_EQ(alp.bytes[rec::kRepairOffsetHigh], 0);
    Record alpha = RecordAt(f, 1);
    // A record without a repair routine has all 24 offset bits set.
    EXPECT_EQ(Load16(alpha.bytes + rec::kRepairOffsetLow), 0xFFFF);
    EXPECT_EQ(alpha.bytes[rec::kRepairOffsetHigh], 0xFF);
    // Alpha's pattern is 10 20 31 41: the length is 4, pattern byte 2 is 0x31, and the flags are
    // the default of 1.
    EXPECT_EQ(alpha.bytes[rec::kLength], 4);
    EXPECT_EQ(alpha.bytes[rec::kPattern + 2], 0x31);
    EXPECT_EQ(Load32(alpha.bytes + rec::kFlags), 1u);
    EXPECT_EQ(alpha.bytes[rec::kRepairData], 0xFF); // repair data not given: all "not used"

    // Information record: version at 3, the block with format and marker at the end.
    const auto* info = reinterpret_cast<const uint8_t*>(f.table1.data()) + 6 * kRecordSize;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info) + 3, 8), "19981214");
    // Format and marker are the last two 16-bit words of the 90-byte information record, at
    // offsets 86 and 88.
    EXPECT_EQ(Load16(info + 90 - 4), 2);
    EXPECT_EQ(Load16(info + 90 - 2), kInfoMarker);
}

TEST(TableBuilder, ShortInformationRecordKeepsItsVersion) {
    TableSource src = SmallSource();
    // With 11 bytes, the record ends exactly after the 3 leading bytes and the 8 version
    // characters, so the version survives whole.
    src.infoRecordSize = 11;
    auto built = BuildTableSet(src, {});
    ASSERT_TRUE(built.files);
    EXPECT_EQ(built.files->table1.size(), 6 * kRecordSize + 11);
    EXPECT_EQ(built.files->table1.substr(6 * kRecordSize + 3), "19981214");
}

TEST(TableBuilder, CheckWord) {
    const uint8_t bytes[] = {1, 2, 3}; // sums 1, 3, 6; their XOR is 4
    EXPECT_EQ(CheckWord(bytes, 3), 10);
    // No bytes give a check word of 0.
    EXPECT_EQ(CheckWord(bytes, 0), 0);
}

// The tree the compiler builds: a permutation of node numbers, equal keys next to each
// other in key order, the search-tree order on distinct keys, and a balanced depth.
TEST(TableBuilder, BalancedIndexOverRandomKeys) {
    // The fixed seed makes every run use the same keys. n can be 0, which covers the empty tree.
    // Odd rounds draw keys below 20 to force many duplicates; even rounds use the whole 16-bit
    // range.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        size_t n = rng() % 300;
        std::vector<uint16_t> keys(n);
        for (auto& k : keys)
            k = static_cast<uint16_t>(rng() % (round % 2 ? 20 : 65536));
        // nodeOfRecord gives each record a 1-based node number. left and right hold links per
        // node, and root is 1-based, with 0 meaning no tree.
        IndexLayout layout = BalancedIndex(keys);
        std::vector<uint16_t> keyOfNode(n);
        std::set<uint16_t> numbers;
        // Node numbers must lie in 1..n and be distinct, which makes them a permutation. Keys
        // placed by node number must then come out sorted.
        for (size_t i = 0; i < n; ++i) {
            ASSERT_GE(layout.nodeOfRecord[i], 1);
            ASSERT_LE(layout.nodeOfRecord[i], n);
            numbers.insert(layout.nodeOfRecord[i]);
            keyOfNode[layout.nodeOfRecord[i] - 1] = keys[i];
        }
        ASSERT_EQ(numbers.size(), n);
        ASSERT_TRUE(std::is_sorted(keyOfNode.begin(), keyOfNode.end()));
        if (n == 0) {
            EXPECT_EQ(layout.root, 0);
            continue;
        }
        // Turns a link into a 0-based node index. kLinkNone gives -1, kLinkFirstNode gives node 0,
        // and any other link is a byte offset divided by kNodeSize; for example, 3 * kNodeSize
        // gives node 3.
        auto child = [&](int32_t link) -> int {
            if (link == kLinkNone)
                return -1;
            return link == kLinkFirstNode ? 0 : link / static_cast<int32_t>(kNodeSize);
        };
        std::set<uint16_t> distinct(keys.begin(), keys.end());
        size_t maxDepth = 0;
        for (uint16_t key : distinct) {
            // The walk arrives at a node of the key, within the balanced depth.
            int node = layout.root - 1;
            size_t depth = 0;
            // The walk goes left while the node's key is larger than the wanted key and stops at
            // the first equal key. depth counts the edges taken.
            while (node >= 0 && keyOfNode[node] != key) {
                node = child(keyOfNode[node] > key ? layout.left[node] : layout.right[node]);
                ++depth;
            }
            ASSERT_GE(node, 0) << "key " << key << " not reachable";
            maxDepth = std::max(maxDepth, depth);
        }
        // bound is the smallest b with 2^b >= distinct + 1. For example, 20 distinct keys give
        // bound 5 (32 >= 21), so no key may lie more than 4 edges below the root.
        size_t bound = 0;
        while ((size_t{1} << bound) < distinct.size() + 1)
            ++bound;
        EXPECT_LE(maxDepth + 1, bound);
    }
}

// Each damage still builds, but reading the set back must report a problem containing the given
// phrase. Node 7 is one past the six records.
TEST(TableBuilder, DamagedIndexIsReported) {
    struct Case {
        IndexDamage damage;
        const char* problem;
    };
    const Case cases[] = {
        {IndexDamage::DuplicateNode, "is named twice"},
        {IndexDamage::NodeZero, "names node 0"},
        {IndexDamage::NodeTooHigh, "names node 7"},
        {IndexDamage::LinkNotMultiple, "link outside the node array"},
        {IndexDamage::LinkTooHigh, "link outside the node array"},
        {IndexDamage::NegativeLink, "link outside the node array"},
        {IndexDamage::Cycle, "the tree leads back into itself"},
        {IndexDamage::RootZero, "the root names node 0"},
        {IndexDamage::RootTooHigh, "the root names node 7"},
    };
    for (const auto& c : cases) {
        BuildOptions options;
        options.index = c.damage;
        auto built = BuildTableSet(SmallSource(), options);
        ASSERT_TRUE(built.files) << built.error;
        // With no public key, the signature is not checked, so only index problems appear.
        auto report = ReadTableSet(*built.files, nullptr);
        bool found = false;
        for (const auto& p : report.problems)
            found = found || p.find(c.problem) != std::string::npos;
        EXPECT_TRUE(found) << c.problem << "\n" << report.dump;
    }
}

TEST(TableBuilder, SizeDamage) {
    // One damage adds a byte to table3 and the other changes the module's check word. Both must be
    // reported together.
    BuildOptions options;
    options.table3SizeDelta = 1;
    options.moduleCheckDelta = 1;
    auto built = BuildTableSet(SmallSource(), options);
    ASSERT_TRUE(built.files);
    EXPECT_EQ(built.files->table3.size(), 6 * kIndexRecordSize + kIndexTailSize + 1);
    auto report = ReadTableSet(*built.files, nullptr);
    std::string all;
    for (const auto& p : report.problems)
        all += p + "\n";
    // 62 is 6 * kIndexRecordSize + kIndexTailSize, as the size check just above shows.
    EXPECT_NE(all.find("table file 3 has 63 bytes, expected 62"), std::string::npos) << all;
    EXPECT_NE(all.find("the module at 0 fails its check word"), std::string::npos) << all;
}

TEST(TableBuilder, DumpIsStable) {
    // The key is new on each run. Only the same files read twice must give an identical dump.
    auto key = GenerateKeyPair();
    ASSERT_TRUE(key);
    BuildOptions options;
    options.privateKeyPem = key->privatePem;
    auto a = BuildTableSet(SmallSource(), options);
    ASSERT_TRUE(a.files);
    auto first = ReadTableSet(*a.files, &key->publicKey);
    EXPECT_TRUE(first.problems.empty()) << first.dump;
    EXPECT_EQ(first.dump, ReadTableSet(*a.files, &key->publicKey).dump);
    // "repair 0x00000a" is alp's repair offset of 10, and "marker AE" is the default marker.
    for (const char* line :
         {"records 6\n", "version \"19981214\"\n", "format 2\n", "marker AE\n",
          "  name \"Alpha\"\n", "  pattern 10 20 31 41 00", "signature verified\n",
          "module 0 length 6 check", "  repair 0x00000a\n"})
        EXPECT_NE(first.dump.find(line), std::string::npos) << line << "\n" << first.dump;
}

} // namespace
} // namespace wd::tables
