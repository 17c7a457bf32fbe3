#pragma once
// The console's settings record and the image it is stored as. The outside protection
// service reads the same file, so every field sits at a fixed offset (asserted below)
// and the image's check is part of that interface.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wd::console {

static_assert(std::endian::native == std::endian::little,
              "the record and its file are little-endian and read in place");

inline constexpr std::size_t kConfigSize = 2444;
inline constexpr std::size_t kPasswordFieldSize = 13;
inline constexpr std::size_t kIgnoreSlots = 20;
inline constexpr std::size_t kIgnoreNameSize = 13;
inline constexpr std::size_t kExtensionSlots = 16;
inline constexpr std::size_t kExtensionSize = 4;

#pragma pack(push, 1)
struct TConfigRecord {
    uint32_t Checksum;
    uint16_t HeaderWord;
    uint8_t PasswordRequired;
    uint8_t Password[kPasswordFieldSize];
    char SwiftsumFile[13];
    char LogFile[255];
    char CustomMessage[130];
    uint8_t IgnoreCount;
    char IgnoreNames[kIgnoreSlots][kIgnoreNameSize];
    uint8_t BackupInfected;
    char BackupFolder[255];
    uint8_t SoundAlarm;
    uint8_t LockComputer;
    uint8_t LogoffNetwork;
    uint8_t Reserved1[173];
    uint8_t ScanExtCount;
    char ScanExtensions[kExtensionSlots][kExtensionSize];
    uint8_t Reserved2[1042];
    uint8_t RtExtCount;
    char RtExtensions[kExtensionSlots][kExtensionSize];
    uint16_t ReactionFlags;
    uint16_t MailFlags;
    uint8_t ReportMode;
    uint32_t ReportLimit;
    uint8_t Reserved3[152];
};
#pragma pack(pop)

static_assert(sizeof(TConfigRecord) == kConfigSize);
static_assert(offsetof(TConfigRecord, Checksum) == 0);
static_assert(offsetof(TConfigRecord, HeaderWord) == 4);
static_assert(offsetof(TConfigRecord, PasswordRequired) == 6);
static_assert(offsetof(TConfigRecord, Password) == 7);
static_assert(offsetof(TConfigRecord, SwiftsumFile) == 20);
static_assert(offsetof(TConfigRecord, LogFile) == 33);
static_assert(offsetof(TConfigRecord, CustomMessage) == 288);
static_assert(offsetof(TConfigRecord, IgnoreCount) == 418);
static_assert(offsetof(TConfigRecord, IgnoreNames) == 419);
static_assert(offsetof(TConfigRecord, BackupInfected) == 679);
static_assert(offsetof(TConfigRecord, BackupFolder) == 680);
static_assert(offsetof(TConfigRecord, SoundAlarm) == 935);
static_assert(offsetof(TConfigRecord, LockComputer) == 936);
static_assert(offsetof(TConfigRecord, LogoffNetwork) == 937);
static_assert(offsetof(TConfigRecord, Reserved1) == 938);
static_assert(offsetof(TConfigRecord, ScanExtCount) == 1111);
static_assert(offsetof(TConfigRecord, ScanExtensions) == 1112);
static_assert(offsetof(TConfigRecord, Reserved2) == 1176);
static_assert(offsetof(TConfigRecord, RtExtCount) == 2218);
static_assert(offsetof(TConfigRecord, RtExtensions) == 2219);
static_assert(offsetof(TConfigRecord, ReactionFlags) == 2283);
static_assert(offsetof(TConfigRecord, MailFlags) == 2285);
static_assert(offsetof(TConfigRecord, ReportMode) == 2287);
static_assert(offsetof(TConfigRecord, ReportLimit) == 2288);
static_assert(offsetof(TConfigRecord, Reserved3) == 2292);

// Reaction bits of the real-time protection.
inline constexpr uint16_t kReactRemove = 1;
inline constexpr uint16_t kReactKeepBackup = 32;
// Mail bits.
inline constexpr uint16_t kMailDeleteFile = 4;
inline constexpr uint16_t kMailDeleteAttachment = 8;
inline constexpr uint16_t kMailAddMessage = 16;

// The sum of the 32-bit words 1 to n-1 of the first Size bytes (n = Size div 4), taken
// as unsigned little-endian numbers; 0 when n is less than 2.
uint32_t ConfigChecksum(const void* record, uint16_t size);
// XORs words 1 to n-1 with word 0; its own inverse.
void ConfigXor(void* record, uint16_t size);

// Sets the fields that have a default, leaving every other field as it is.
void DefaultConfig(TConfigRecord& record);
// The record the console uses when no valid file exists: all zero, the defaults, header
// word 1 and the four scan extensions.
TConfigRecord FreshConfig();

// The stored image of a record: word 0 the checksum, the other words XORed with it. The
// record's Checksum is set to the computed sum.
std::array<uint8_t, kConfigSize> EncodeConfigImage(TConfigRecord& record);
// A record from the first kConfigSize bytes of a stored image, or nothing when the image
// is short or fails its check. The bytes are kept as they are.
std::optional<TConfigRecord> DecodeConfigImage(std::span<const uint8_t> image);

// Text fields are bounded where they are read: a field without its terminating zero ends
// at the field's end.
template <std::size_t N> std::string FieldText(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != 0)
        ++n;
    return std::string(field, n);
}
// Stores at most min(maxLen, N - 1) characters and zero-fills the rest of the field.
void StoreFieldText(char* field, std::size_t fieldSize, std::string_view text, std::size_t maxLen);
template <std::size_t N>
void SetFieldText(char (&field)[N], std::string_view text, std::size_t maxLen = N - 1) {
    StoreFieldText(field, N, text, maxLen);
}

// Counts from the file are clamped to their table's size where they are used.
std::size_t IgnoreNameCount(const TConfigRecord& record);
std::size_t ScanExtensionCount(const TConfigRecord& record);
std::size_t RtExtensionCount(const TConfigRecord& record);
std::vector<std::string> IgnoreNameList(const TConfigRecord& record);
std::vector<std::string> ScanExtensionList(const TConfigRecord& record);
std::vector<std::string> RtExtensionList(const TConfigRecord& record);
// Fills the extension table from a list (three characters each, at most 16 entries) and
// sets its count; unused slots become zero.
void SetRtExtensions(TConfigRecord& record, const std::vector<std::string>& list);

} // namespace wd::console
