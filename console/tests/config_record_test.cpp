/*
 * Tests the stored configuration record's byte image and its field helpers. ConfigChecksum adds
 * 32-bit words and ConfigXor masks them. EncodeConfigImage and DecodeConfigImage build on both to
 * write and check the whole image, including its size. DefaultConfig, FreshConfig and the text and
 * count accessors fill, bound and cut the record's fields. Words and WordAt build and read buffers
 * in host byte order, so the expected numbers hold on the test machine's word layout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wd/console/config_record.h"

namespace wd::console {
namespace {

// Gives count zero-filled words with the listed ones first, so a count larger than the list leaves
// trailing zero words.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words, std::size_t count) {
    std::vector<uint8_t> bytes(count * 4, 0);
    std::size_t i = 0;
    for (uint32_t w : words)
        std::memcpy(bytes.data() + 4 * i++, &w, 4);
    return bytes;
}

// Uses memcpy so the word at p may be unaligned.
uint32_t WordAt(const uint8_t* p, std::size_t i) {
    uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    return w;
}

// Word 0 is never added, and only whole words below size count. For size 11 only words 0 and 1 are
// whole, so the sum is 5. For size 7 only word 0 is whole, so it is 0. 0xFFFFFFFF + 2 wraps to 1.
TEST(ConfigChecksum, SumsWordsOneToNMinusOneAndIgnoresTheTail) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t size;
        uint32_t sum;
    } cases[] = {
        {Words({99, 1, 2}, 3), 12, 3}, {Words({99, 0xFFFFFFFF, 2}, 3), 12, 1}, // modulo 2^32
        {Words({99, 5, 7}, 3), 11, 5}, // a partial last word does not count
        {Words({99, 5}, 2), 7, 0},     // n = 1
        {Words({}, 1), 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConfigChecksum(c.bytes.data(), c.size), c.sum) << "size " << c.size;
}

// Word 0 is the key: it stays as it is, and 1 ^ 0xA5A5A5A5 gives 0xA5A5A5A4.
TEST(ConfigXor, IsItsOwnInverseAndLeavesShortRecordsAlone) {
    auto bytes = Words({0xA5A5A5A5, 1, 2, 3}, 4);
    const auto plain = bytes;
    ConfigXor(bytes.data(), 16);
    EXPECT_EQ(WordAt(bytes.data(), 0), 0xA5A5A5A5u);
    EXPECT_EQ(WordAt(bytes.data(), 1), 0xA5A5A5A4u);
    // The key word is unchanged by the first pass, so a second pass with the same key restores
    // every word.
    ConfigXor(bytes.data(), 16);
    EXPECT_EQ(bytes, plain);

    auto one = Words({7}, 1);
    // Seven bytes hold only the key word, so nothing is masked.
    ConfigXor(one.data(), 7);
    EXPECT_EQ(WordAt(one.data(), 0), 7u);
}

// With words 1 and 2 set to 1 and 2 and all else zero, the sum is 3. The image then holds 3,
// 1^3=2, 2^3=1, and 0^3=3 for every later word up to word 610, the last of kConfigSize.
TEST(ConfigImage, StoresTheSumAndEachWordXoredWithIt) {
    TConfigRecord record;
    // Zeroing the whole record, padding included, keeps the sum at exactly 3.
    std::memset(&record, 0, sizeof record);
    const uint32_t w1 = 1, w2 = 2;
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + 4, &w1, 4);
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + 8, &w2, 4);
    const auto image = EncodeConfigImage(record);
    // Encoding writes the sum into the record it is given, not only into the image.
    EXPECT_EQ(record.Checksum, 3u);
    const uint32_t expected[] = {3, 2, 1, 3, 3, 3};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(WordAt(image.data(), i), expected[i]) << "word " << i;
    EXPECT_EQ(WordAt(image.data(), 610), 3u);
}

TEST(ConfigImage, WriteThenReadGivesTheRecordBackChecksumIncluded) {
    TConfigRecord record = FreshConfig();
    SetFieldText(record.LogFile, "C:\\SUITE\\wdfw.LOG");
    record.ReactionFlags = 0x21;
    record.ReportLimit = 4096;
    // memcmp over the whole record below also covers the reserved bytes.
    record.Reserved2[17] = 0x5A; // reserved bytes travel unchanged
    const auto image = EncodeConfigImage(record);
    const auto back = DecodeConfigImage(image);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::memcmp(&*back, &record, sizeof record), 0);
    EXPECT_EQ(back->Checksum, ConfigChecksum(&record, kConfigSize));
}

// The file-level cases of the stored image: what is accepted and what is not.
TEST(ConfigImage, EdgeCases) {
    TConfigRecord fresh = FreshConfig();
    const auto good = EncodeConfigImage(fresh);
    // Each case gets its own copy of the valid image to damage.
    auto image = [&] { return std::vector<uint8_t>(good.begin(), good.end()); };

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    std::vector<Case> cases;
    cases.push_back({"valid", image(), true});
    {
        auto b = image();
        // One flipped bit inside the masked words no longer matches the stored sum.
        b[1500] ^= 0x01;
        cases.push_back({"one byte changed", b, false});
    }
    {
        auto b = image();
        b[0] ^= 0x80;
        // Word 0 is both the sum and the mask, so changing it unmasks every word wrongly.
        cases.push_back({"sum word changed", b, false});
    }
    {
        auto b = image();
        // Both words lie inside the summed range and share one mask, so swapping them keeps the
        // sum and is accepted.
        std::swap_ranges(b.begin() + 4 * 5, b.begin() + 4 * 6, b.begin() + 4 * 300);
        cases.push_back({"two stored words swapped", b, true});
    }
    // An all-zero image sums to 0 and a zero mask changes nothing, so it passes.
    cases.push_back({"all zero", std::vector<uint8_t>(kConfigSize, 0), true});
    cases.push_back({"2000 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 2000), false});
    cases.push_back({"2443 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1), false});
    {
        auto b = image();
        // Only the first kConfigSize bytes are read; the extra 0xEE bytes are ignored.
        b.resize(3000, 0xEE);
        cases.push_back({"3000 bytes, valid first 2444", b, true});
    }
    cases.push_back({"empty", {}, false});

    for (const Case& c : cases)
        EXPECT_EQ(DecodeConfigImage(c.bytes).has_value(), c.accepted) << c.what;

    // Decoding applies no defaults: a zero image gives HeaderWord 0 and an empty LogFile.
    const auto zero = DecodeConfigImage(std::vector<uint8_t>(kConfigSize, 0));
    ASSERT_TRUE(zero);
    EXPECT_EQ(FieldText(zero->LogFile), "");
    EXPECT_EQ(zero->HeaderWord, 0);
}

TEST(ConfigRecordFields, FreshRecordHoldsTheDefaults) {
    const TConfigRecord r = FreshConfig();
    EXPECT_EQ(r.HeaderWord, 1);
    EXPECT_EQ(r.PasswordRequired, 0);
    EXPECT_EQ(r.Password[0], 0);
    EXPECT_EQ(FieldText(r.SwiftsumFile), "WD.WDN");
    EXPECT_EQ(FieldText(r.LogFile), "");
    EXPECT_EQ(FieldText(r.BackupFolder), "C:\\VIRUSES");
    EXPECT_EQ(r.SoundAlarm, 1);
    EXPECT_EQ(ScanExtensionList(r), (std::vector<std::string>{"EXE", "COM", "XL?", "DO?"}));
    EXPECT_TRUE(RtExtensionList(r).empty());
}

// A 0x41 fill marks every byte. Fields DefaultConfig does not set keep it, including HeaderWord,
// which FreshConfig sets to 1.
TEST(ConfigRecordFields, DefaultConfigKeepsFieldsWithoutDefaults) {
    TConfigRecord r;
    std::memset(&r, 0x41, sizeof r);
    DefaultConfig(r);
    EXPECT_EQ(r.HeaderWord, 0x4141);
    EXPECT_EQ(r.ScanExtCount, 0x41);
    EXPECT_EQ(r.ReportLimit, 0x41414141u);
    EXPECT_EQ(FieldText(r.LogFile), "");
    EXPECT_EQ(FieldText(r.SwiftsumFile), "WD.WDN");
}

// What a file brings in is kept as read; only where it is used is it bounded.
TEST(ConfigRecordFields, CountsAndTextsFromAFileAreBoundedWhereTheyAreRead) {
    TConfigRecord r = FreshConfig();
    r.IgnoreCount = 200;
    r.ScanExtCount = 17;
    r.RtExtCount = 255;
    std::memset(r.IgnoreNames, 'N', sizeof r.IgnoreNames);
    std::memset(r.RtExtensions, 'X', sizeof r.RtExtensions);
    std::memset(r.LogFile, 'L', sizeof r.LogFile);
    // Counts are capped where they are read: 200 gives 20, and both 17 and 255 give 16.
    EXPECT_EQ(IgnoreNameCount(r), 20u);
    EXPECT_EQ(ScanExtensionCount(r), 16u);
    EXPECT_EQ(RtExtensionCount(r), 16u);
    // A slot with no zero byte reads to its full width: 13 characters for names, 4 for extensions,
    // 255 for LogFile.
    EXPECT_EQ(IgnoreNameList(r).front(), std::string(13, 'N'));
    EXPECT_EQ(RtExtensionList(r).back(), "XXXX");
    EXPECT_EQ(FieldText(r.LogFile), std::string(255, 'L'));
    EXPECT_EQ(r.IgnoreCount, 200); // the stored byte itself is untouched
}

TEST(ConfigRecordFields, TextsAreCutToTheirFieldAndZeroFilled) {
    TConfigRecord r = FreshConfig();
    // Sixteen characters are cut to 12, and byte 12 stays zero as the terminator.
    SetFieldText(r.SwiftsumFile, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(FieldText(r.SwiftsumFile), "ABCDEFGHIJKL");
    SetFieldText(r.SwiftsumFile, "A");
    // A shorter text zero-fills the rest of the field, not just one byte.
    EXPECT_EQ(r.SwiftsumFile[1], 0);
    EXPECT_EQ(r.SwiftsumFile[12], 0);
    // Writing leaves room for a terminator, so "DOCX" is stored as "DOC", although a full slot
    // read back gives four characters.
    SetRtExtensions(r, {"EXE", "DOCX", "C"});
    EXPECT_EQ(RtExtensionList(r), (std::vector<std::string>{"EXE", "DOC", "C"}));
    EXPECT_EQ(r.RtExtCount, 3);
}

} // namespace
} // namespace wd::console
