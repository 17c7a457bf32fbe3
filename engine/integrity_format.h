#pragma once
// The integrity database file and the checker's fixed values. Every database ever
// written depends on the keys, counts and constants below: they never change once
// released.
#include <cstddef>
#include <cstdint>

namespace wd::engine::integrity {

// The three checksum seeds: the header, each record, and the file checksums (HeadSum,
// TailSum) kept in a record.
inline constexpr uint32_t kHeaderKey = 0x5A3C96E1;
inline constexpr uint32_t kRecordKey = 0xC3A5179B;
inline constexpr uint32_t kFileKey = 0x7E4D2B19;
// The record number the header's key stream starts from.
inline constexpr uint32_t kHeaderRecordNumber = 0x000003A7;

// DbChecksum: add each byte, then rotate the sum left by this many bits.
inline constexpr unsigned kChecksumRotate = 7;

// DbScramble. The record value is mixed by two left rotations, each followed by adding
// the start value, then the key is subtracted; four steps follow, each a rotation right
// through the carry flag and, when the bit rotated out last is 0, a change of the value.
inline constexpr unsigned kMixRotate1 = 5;
inline constexpr unsigned kMixRotate2 = 11;
inline constexpr unsigned kStep1Rotate = 3;
inline constexpr uint16_t kStep1Subtract = 0x3D71;
inline constexpr uint32_t kStep1Xor = 0x9E3779B9;
inline constexpr unsigned kStep2Rotate = 5;
inline constexpr uint16_t kStep2Add = 0x1B87;
inline constexpr unsigned kStep2RotateLeft = 9;
inline constexpr unsigned kStep3Rotate = 7;
inline constexpr uint16_t kStep3Add = 0x6A09;
inline constexpr unsigned kStep4Rotate = 2;
inline constexpr uint16_t kStep4Xor = 0xB5C3;
// The key stream, one 32-bit word at a time: the seed rotates left, the key right, and
// the record value takes a 16-bit step and rotates left.
inline constexpr unsigned kStreamSeedRotate = 3;
inline constexpr unsigned kStreamKeyRotate = 5;
inline constexpr uint16_t kStreamAdd = 0x2F1D;
inline constexpr unsigned kStreamValueRotate = 7;

// The file: a header, then records back to back.
inline constexpr size_t kHeaderSize = 60;
inline constexpr size_t kHeaderSeedOffset = 2;
inline constexpr size_t kHeaderScrambledFrom = 6; // bytes 6..59 are scrambled
inline constexpr size_t kHeaderVersionOffset = 6;
inline constexpr size_t kHeaderFlagsOffset = 32;
inline constexpr size_t kHeaderChecksumOffset = 56; // of bytes 6..55
inline constexpr uint16_t kHeaderVersion = 2;
inline constexpr uint32_t kHeaderFlags = 2;
inline constexpr uint8_t kMagic[2] = {'Y', 'Z'};

// A record: fixed fields, then NameLength bytes of name.
inline constexpr size_t kRecordChecksumOffset = 0; // of bytes 4 to the record's end
inline constexpr size_t kRecordOneOffset = 4;      // 16-bit, 1 in every new record
inline constexpr size_t kRecordHeadSumOffset = 6;
inline constexpr size_t kRecordTailSumOffset = 10;
inline constexpr size_t kRecordTablesValueOffset = 14; // 16-bit
// The checksum of an executable's first block with no byte left out, which HeadSum
// leaves bytes out of; 0 for other files, whose HeadSum has them all, and in records
// written before it was kept.
inline constexpr size_t kRecordWholeSumOffset = 16;
inline constexpr size_t kRecordFirstBytesOffset = 26;
inline constexpr size_t kRecordFileSizeOffset = 58;
inline constexpr size_t kRecordNameLengthOffset = 66; // 16-bit
inline constexpr size_t kRecordFixedSize = 68;
inline constexpr size_t kMaxNameLength = 260;
inline constexpr size_t kMaxRecordSize = kRecordFixedSize + kMaxNameLength; // 328

// The image of one folder's database in engine memory, and what its records may take so
// that one more record of the greatest size still fits.
inline constexpr uint32_t kImageSize = 100000;
inline constexpr size_t kRecordsLimit = kImageSize - kMaxRecordSize; // 99,672

// DbPath: the folder of the checked file and the database name, with the NUL. A
// database name is a plain 8.3 name.
inline constexpr size_t kDbPathSize = 260;
inline constexpr size_t kMaxDbNameLength = 12;

// The checks: the first block, the tail that ends at the recorded size, the first bytes
// kept, and the size change that counts as answered without a question.
inline constexpr size_t kFirstBlockSize = 2048;
inline constexpr size_t kTailSize = 2048;
inline constexpr size_t kFirstBytesSize = 32;
inline constexpr int64_t kSmallSizeChange = 16;
// An executable's header: bytes 32..511 of its first block do not count in HeadSum.
inline constexpr size_t kExeHeaderFrom = 32;
inline constexpr size_t kExeHeaderTo = 512;

} // namespace wd::engine::integrity
