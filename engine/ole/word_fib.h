#pragma once
// Fields of the Word file information block (FIB) at offset 0 of the WordDocument stream.
#include <cstdint>

namespace wd::engine::fib {

inline constexpr uint32_t kIdentifier = 0;
inline constexpr uint16_t kWord6Identifier = 0xA5DC;
inline constexpr uint16_t kWord97Identifier = 0xA5EC;
// The flag word: bit 0 the document is a template, bit 8 it is encrypted.
inline constexpr uint32_t kFlags = 10;
inline constexpr uint8_t kTemplateBit = 0x01;
inline constexpr uint16_t kEncryptedBit = 0x0100;
// The bytes the walk reads first.
inline constexpr uint32_t kHeadRead = 36;
// Offset and length of the macro table, and the offset of the structure that follows it:
// in the WordDocument stream for Word 6/95, in the table stream for Word 97.
inline constexpr uint32_t kWord6MacroTable = 280;
inline constexpr uint32_t kWord6MacroLength = 284;
inline constexpr uint32_t kWord6Following = 288;
inline constexpr uint32_t kWord97MacroTable = 346;
inline constexpr uint32_t kWord97MacroLength = 350;
inline constexpr uint32_t kWord97Following = 354;
// Detaching a table leaves one of this length just before the structure that follows.
inline constexpr uint32_t kEmptyTableLength = 2;

} // namespace wd::engine::fib
