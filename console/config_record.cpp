/*
 * Turns a TConfigRecord into a fixed-size file image and back. Word 0 of the image is compared
 * with a checksum of the other words, and it is also the XOR key for every following word. Encode
 * stores the checksum in the record, copies it and XORs the copy. Decode XORs back and accepts
 * only when the recomputed sum equals word 0. Defaults and the counted slot lists are built here
 * too, with every count clamped to its slot capacity.
 */
#include "wd/console/config_record.h"

#include <algorithm>
#include <cstring>

namespace wd::console {
namespace {

// memcpy allows unaligned offsets. The word is in host byte order.
uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

void StoreWord(uint8_t* p, uint32_t w) {
    std::memcpy(p, &w, 4);
}

template <std::size_t Slots, std::size_t Size>
std::vector<std::string> SlotList(const char (&slots)[Slots][Size], std::size_t count) {
    std::vector<std::string> list;
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(FieldText(slots[i]));
    return list;
}

} // namespace

// Sums words 1 to n-1 with wraparound and skips word 0. Bytes past the last whole word are
// ignored. Example: size 10 gives n=2, so only word 1 is summed.
uint32_t ConfigChecksum(const void* record, uint16_t size) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    const std::size_t n = size / 4;
    uint32_t sum = 0;
    for (std::size_t i = 1; i < n; ++i)
        sum += LoadWord(bytes + 4 * i);
    return sum;
}

// Word 0 stays plain so Decode can read the key. XOR undoes itself, so the same call both encodes
// and decodes.
void ConfigXor(void* record, uint16_t size) {
    auto* bytes = static_cast<uint8_t*>(record);
    const std::size_t n = size / 4;
    if (n < 2)
        return;
    const uint32_t key = LoadWord(bytes);
    for (std::size_t i = 1; i < n; ++i)
        StoreWord(bytes + 4 * i, LoadWord(bytes + 4 * i) ^ key);
}

void DefaultConfig(TConfigRecord& record) {
    SetFieldText(record.SwiftsumFile, "WD.WDN");
    SetFieldText(record.LogFile, "");
    SetFieldText(record.CustomMessage, "");
    record.IgnoreCount = 0;
    SetFieldText(record.BackupFolder, "C:\\VIRUSES");
    record.BackupInfected = 0;
    record.SoundAlarm = 1;
    record.LockComputer = 0;
    record.LogoffNetwork = 0;
}

TConfigRecord FreshConfig() {
    TConfigRecord record;
    // Zeroes padding and every unset field, so the image and its checksum are the same for the
    // same settings.
    std::memset(&record, 0, sizeof record);
    DefaultConfig(record);
    record.HeaderWord = 1;
    record.PasswordRequired = 0;
    record.ScanExtCount = 4;
    const char* scan[] = {"EXE", "COM", "XL?", "DO?"};
    for (std::size_t i = 0; i < 4; ++i)
        SetFieldText(record.ScanExtensions[i], scan[i]);
    return record;
}

std::array<uint8_t, kConfigSize> EncodeConfigImage(TConfigRecord& record) {
    // The checksum is taken over the plain words, before XOR.
    record.Checksum = ConfigChecksum(&record, kConfigSize);
    std::array<uint8_t, kConfigSize> image;
    std::memcpy(image.data(), &record, kConfigSize);
    ConfigXor(image.data(), kConfigSize);
    return image;
}

std::optional<TConfigRecord> DecodeConfigImage(std::span<const uint8_t> image) {
    if (image.size() < kConfigSize)
        return std::nullopt;
    std::array<uint8_t, kConfigSize> buffer;
    std::memcpy(buffer.data(), image.data(), kConfigSize);
    ConfigXor(buffer.data(), kConfigSize);
    // After undoing the XOR, the sum over the plain words must equal word 0.
    if (ConfigChecksum(buffer.data(), kConfigSize) != LoadWord(buffer.data()))
        return std::nullopt;
    TConfigRecord record;
    std::memcpy(&record, buffer.data(), kConfigSize);
    return record;
}

void StoreFieldText(char* field, std::size_t fieldSize, std::string_view text, std::size_t maxLen) {
    // Keeps at least one terminating zero. Example: field of 4, text "ABCDE", maxLen 10 gives n=3
    // and "ABC\0".
    const std::size_t n = std::min({text.size(), maxLen, fieldSize - 1});
    std::memset(field, 0, fieldSize);
    std::memcpy(field, text.data(), n);
}

// Counts come from the file and may exceed the slots. Clamping keeps the lists inside the arrays.
std::size_t IgnoreNameCount(const TConfigRecord& record) {
    return std::min<std::size_t>(record.IgnoreCount, kIgnoreSlots);
}

std::size_t ScanExtensionCount(const TConfigRecord& record) {
    return std::min<std::size_t>(record.ScanExtCount, kExtensionSlots);
}

std::size_t RtExtensionCount(const TConfigRecord& record) {
    return std::min<std::size_t>(record.RtExtCount, kExtensionSlots);
}

std::vector<std::string> IgnoreNameList(const TConfigRecord& record) {
    return SlotList(record.IgnoreNames, IgnoreNameCount(record));
}

std::vector<std::string> ScanExtensionList(const TConfigRecord& record) {
    return SlotList(record.ScanExtensions, ScanExtensionCount(record));
}

std::vector<std::string> RtExtensionList(const TConfigRecord& record) {
    return SlotList(record.RtExtensions, RtExtensionCount(record));
}

// Each extension is cut to 3 characters, items past kExtensionSlots are dropped, and the count
// matches what was stored.
void SetRtExtensions(TConfigRecord& record, const std::vector<std::string>& list) {
    const std::size_t n = std::min(list.size(), kExtensionSlots);
    std::memset(record.RtExtensions, 0, sizeof record.RtExtensions);
    for (std::size_t i = 0; i < n; ++i)
        SetFieldText(record.RtExtensions[i], list[i], 3);
    record.RtExtCount = static_cast<uint8_t>(n);
}

} // namespace wd::console
