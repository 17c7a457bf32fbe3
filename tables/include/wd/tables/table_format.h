#pragma once
// Layout of the three virus-table files and the scrambling shared by the library that
// reads them and the compiler that writes them. Both sides include this one header, so
// the constants can never drift apart.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace wd::tables {

// Table file 1: signature records, then the information record.
inline constexpr size_t kRecordSize = 90;
inline constexpr size_t kInfoRecordMinSize = 11;
inline constexpr size_t kInfoRecordReadSize = 90; // at most this much is read
inline constexpr size_t kInfoBlockSize = 18;
inline constexpr size_t kVersionTextOffset = 3;
inline constexpr size_t kVersionTextSize = 8;
inline constexpr size_t kInfoFormatOffset = 14; // in the information block
inline constexpr size_t kInfoMarkerOffset = 16;
inline constexpr uint16_t kInfoMarker = 0x4541; // "AE" in file order
inline constexpr uint16_t kFormatTooNew = 32;
// From this format version on, record byte 82 holds bits 16-23 of the repair offset.
inline constexpr uint16_t kFormatLongRepairOffsets = 2;
inline constexpr uint32_t kNoRepairRoutine = 0xFFFFFF;

// Fields of a signature record, once unscrambled.
namespace rec {
inline constexpr size_t kFlags = 0;
inline constexpr size_t kVirusSize = 4;
inline constexpr size_t kExactCom = 6;
inline constexpr size_t kExactExe = 8;
inline constexpr size_t kRepairData = 11;
inline constexpr size_t kRepairDataSize = 17;
inline constexpr size_t kRepairOffsetLow = 28;
inline constexpr size_t kLength = 35;
inline constexpr size_t kPattern = 36;
inline constexpr size_t kPatternSize = 24;
inline constexpr size_t kWildcards = 60;
inline constexpr size_t kName = 62;
inline constexpr size_t kNameSize = 20;
inline constexpr size_t kRepairOffsetHigh = 82;
// The repair data: data offsets count from data offset 2048 of the work buffer.
inline constexpr size_t kSavedFrom = 11;  // signed 16-bit, -1 none
inline constexpr size_t kSavedCount = 13; // byte
inline constexpr size_t kSavedTo = 14;    // signed 16-bit file position
inline constexpr size_t kEndAdjust = 16;  // signed 16-bit
inline constexpr size_t kCsFrom = 18;     // signed 16-bit data offsets, -1 none
inline constexpr size_t kIpFrom = 20;
inline constexpr size_t kSsFrom = 22;
inline constexpr size_t kSpFrom = 24;
inline constexpr size_t kExeEndAdjust = 26; // signed 16-bit
} // namespace rec

// Flag bits of a signature record.
namespace recflag {
inline constexpr uint32_t kCom = 0x1;
inline constexpr uint32_t kExe = 0x2;
inline constexpr uint32_t kDosBoot = 0x4;
inline constexpr uint32_t kMasterBoot = 0x8;
inline constexpr uint32_t kDestructive = 0x10;
inline constexpr uint32_t kTrojan = 0x20;
inline constexpr uint32_t kExactPossible = 0x100;
// File scan: the exact offset counts from the program entry. Repair: a COM file's entry
// window is reloaded from the file's end.
inline constexpr uint32_t kFromEntry = 0x400;
inline constexpr uint32_t kLowerSegments = 0x800; // restored CS and SS lowered by 0x10
inline constexpr uint32_t kVirusInFront = 0x1000;
inline constexpr uint32_t kStartSavedAtEnd = 0x2000;
inline constexpr uint32_t kFilesOnly = 0x4000; // left out of memory and boot searches
inline constexpr uint32_t kLengthFromSize = 0x40000;
inline constexpr uint32_t kPrograms = kCom | kExe;
inline constexpr uint32_t kBootSectors = kDosBoot | kMasterBoot;
} // namespace recflag

// Table file 3: one index record per signature, then the root's node number.
inline constexpr size_t kIndexRecordSize = 10;
inline constexpr size_t kIndexTailSize = 2;
inline constexpr size_t kNodeSize =
    41; // a link in the index is a byte offset in nodes of this size
inline constexpr int32_t kLinkNone = 0;
inline constexpr int32_t kLinkFirstNode = -1; // offset 0 cannot be told from "none"

// Table file 2: code modules, each a length word, a check word and the scrambled bytes.
inline constexpr size_t kModuleHeadSize = 4;

// Scrambling keys; the publisher and the library must agree on them.
inline constexpr uint16_t kRecordKeyStart = 0x5A3C;
inline constexpr uint16_t kRecordKeyStep = 0x2D17;
inline constexpr uint8_t kModuleKey = 0xA7;

// The bytes of a text, for the readers that take bytes.
inline std::span<const uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

inline uint16_t Load16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// XOR is its own inverse: the same call scrambles and unscrambles record n (from 0).
inline void ScrambleRecord(uint8_t* record, uint32_t position) {
    uint16_t key = static_cast<uint16_t>(kRecordKeyStart + position);
    for (size_t k = 0; k < kRecordSize / 2; ++k) {
        Store16(record + 2 * k, static_cast<uint16_t>(Load16(record + 2 * k) ^ key));
        key = static_cast<uint16_t>(key + kRecordKeyStep);
    }
}

inline void ScrambleModule(uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(bytes[i] ^ static_cast<uint8_t>(i) ^ kModuleKey);
}

// Detects damage only: the sum, plus the XOR of every running sum.
inline uint16_t CheckWord(const uint8_t* bytes, size_t length) {
    uint16_t s = 0;
    uint16_t x = 0;
    for (size_t i = 0; i < length; ++i) {
        s = static_cast<uint16_t>(s + bytes[i]);
        x = static_cast<uint16_t>(x ^ s);
    }
    return static_cast<uint16_t>(x + s);
}

} // namespace wd::tables
