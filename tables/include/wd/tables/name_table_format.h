#pragma once
// Layout of the name tables (wddrv1.oxv, wddrv2.oxv) and the macro table (wddrv1.oxd),
// with their scrambling, shared by the library that reads them and the compiler that
// writes them.
//
// Each file is a sequence of sections; a section opens with a 48-byte header and the
// next header follows at the header's position plus the section size:
//
//   offset 0   "WDDB"
//          4   u32  section size, header included
//          8   8 bytes not read
//         16   u32  section type: 2 names, 1 macro patterns
//         20   u32  record size: 44 names, 64 macro patterns
//         24   u32  number of records (the macro table reads its low 16 bits)
//         28   20 bytes not read
//
// The records follow their section's header directly.
#include "wd/tables/table_format.h"

#include <cstddef>
#include <cstdint>

namespace wd::tables {

inline constexpr char kNameTable1Name[] = "wddrv1.oxv";
inline constexpr char kNameTable2Name[] = "wddrv2.oxv";
inline constexpr char kMacroTableName[] = "wddrv1.oxd";

inline constexpr char kSectionMagic[4] = {'W', 'D', 'D', 'B'};
inline constexpr size_t kSectionHeaderSize = 48;
namespace section {
inline constexpr size_t kMagic = 0;
inline constexpr size_t kSize = 4;
inline constexpr size_t kType = 16;
inline constexpr size_t kRecordSize = 20;
inline constexpr size_t kCount = 24;
} // namespace section
inline constexpr uint32_t kMacroSectionType = 1;
inline constexpr uint32_t kNameSectionType = 2;

// A name record: what a vandal is known by.
inline constexpr size_t kNameRecordSize = 44;
namespace name {
inline constexpr size_t kFlags = 0;
inline constexpr size_t kCrcWhole = 4; // standard CRC-32 of the whole object
inline constexpr size_t kCrcFirst = 8; // of its first 8,192 bytes (or all, when shorter)
inline constexpr size_t kKind = 12;
inline constexpr size_t kCheck = 14; // check word; 0 in memory
inline constexpr size_t kName = 24;
inline constexpr size_t kNameSize = 20;
} // namespace name
inline constexpr uint32_t kNameFromTable2 = 0x00000001; // set by the loader
inline constexpr uint32_t kGenericName = 0x80000000;    // reported under its kind's name
inline constexpr uint16_t kKindJava = 1;
inline constexpr uint16_t kKindActiveX = 3;
inline constexpr uint16_t kKindActiveX2 = 4;
inline constexpr size_t kVandalFirstBytes = 8192;

// A macro pattern record: 24 pattern bytes, a 20-character name, then unused bytes.
inline constexpr size_t kMacroRecordSize = 64;
inline constexpr size_t kMacroPatternSize = 24;
inline constexpr size_t kMacroNameOffset = 24;
inline constexpr size_t kMacroNameSize = 20;

// Scrambling keys; the publisher and the library must agree on them.
inline constexpr uint16_t kNameKeyStart = 0x3C6E;
inline constexpr uint16_t kNameKeyStep = 0x1F2B;
inline constexpr uint8_t kMacroKeyAStart = 0x5D;
inline constexpr uint8_t kMacroKeyAStep = 0x1B;
inline constexpr uint8_t kMacroKeyBStart = 0xA3;
inline constexpr uint8_t kMacroKeyBStep = 0x35;

// XOR is its own inverse: the same call scrambles and unscrambles name record j of its
// section (from 0).
inline void ScrambleNameRecord(uint8_t* record, uint32_t position) {
    uint16_t key = static_cast<uint16_t>(kNameKeyStart + position);
    for (size_t k = 0; k < kNameRecordSize / 2; ++k) {
        Store16(record + 2 * k, static_cast<uint16_t>(Load16(record + 2 * k) ^ key));
        key = static_cast<uint16_t>(key + kNameKeyStep);
    }
}

// The two rolling keys of the macro table run on from record to record without a reset.
struct MacroKeys {
    uint8_t a = kMacroKeyAStart;
    uint8_t b = kMacroKeyBStart;

    void Unscramble(uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<uint8_t>(static_cast<uint8_t>(bytes[i] - a) ^ b);
            Advance();
        }
    }
    void Scramble(uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<uint8_t>(static_cast<uint8_t>(bytes[i] ^ b) + a);
            Advance();
        }
    }

private:
    void Advance() {
        a = static_cast<uint8_t>(a + kMacroKeyAStep);
        b = static_cast<uint8_t>(b + kMacroKeyBStep);
    }
};

// The check word of a name record, taken with its own place set to 0.
inline uint16_t NameCheckWord(const uint8_t* record) {
    uint8_t copy[kNameRecordSize];
    for (size_t i = 0; i < kNameRecordSize; ++i)
        copy[i] = record[i];
    Store16(copy + name::kCheck, 0);
    return CheckWord(copy, kNameRecordSize);
}

} // namespace wd::tables
