/*
 * Turns the console's configuration file into settings: the first kFileBytes bytes are copied,
 * each 32-bit word after word 0 is XORed with word 0, and the decoded words must sum to word 0
 * before fields are read at fixed offsets. A short file yields the Short verdict and a failed sum
 * yields BadSum, both with default settings. DescribeSettings renders the result as one journal
 * line with every text escaped.
 */
#include "config_reader.h"

#include <algorithm>

#include "wd/common/strings.h"

namespace wd::outside {
namespace {

constexpr std::size_t kFileBytes = kConfigFileBytes;
// 611 words: word 0 is the key and check sum, and words 1 to 610 carry the settings.
constexpr std::size_t kWords = kFileBytes / 4;

// Little-endian, so bytes 01 02 03 04 give 0x04030201; the caller keeps offset + 3 inside the
// span.
uint32_t WordAt(std::span<const uint8_t> bytes, std::size_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
           uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

// The stored words 1 to 610 XORed back with word 0, read field by field.
class DecodedImage {
public:
    // Needs at least kFileBytes bytes, which ReadServiceConfig checks first; word 0 is copied
    // unchanged, so U32(0) still returns the stored sum.
    explicit DecodedImage(std::span<const uint8_t> bytes)
        : bytes_(bytes.begin(), bytes.begin() + kFileBytes) {
        const uint32_t key = WordAt(bytes, 0);
        for (std::size_t w = 1; w < kWords; ++w) {
            const uint32_t v = WordAt(bytes, 4 * w) ^ key;
            for (int b = 0; b < 4; ++b)
                bytes_[4 * w + b] = uint8_t(v >> (8 * b));
        }
    }
    // Unsigned, so the sum wraps modulo 2^32; word 0 is left out.
    uint32_t Sum() const {
        uint32_t sum = 0;
        for (std::size_t w = 1; w < kWords; ++w)
            sum += WordAt(bytes_, 4 * w);
        return sum;
    }
    uint8_t U8(std::size_t at) const { return bytes_[at]; }
    uint16_t U16(std::size_t at) const { return uint16_t(bytes_[at] | bytes_[at + 1] << 8); }
    uint32_t U32(std::size_t at) const { return WordAt(bytes_, at); }
    // A text ends at its first zero or at the end of its field.
    std::string Text(std::size_t at, std::size_t size) const {
        std::string s;
        for (std::size_t i = at; i < at + size && bytes_[i] != 0; ++i)
            s.push_back(char(bytes_[i]));
        return s;
    }
    std::vector<std::string> Table(std::size_t countAt, std::size_t at, std::size_t slots,
                                   std::size_t slotSize) const {
        std::vector<std::string> list;
        // The count byte is clamped to the slots: a count of 200 in a 20-slot table reads 20
        // texts.
        const std::size_t n = std::min<std::size_t>(U8(countAt), slots);
        for (std::size_t i = 0; i < n; ++i)
            list.push_back(Text(at + i * slotSize, slotSize));
        return list;
    }
    std::vector<uint8_t> Bytes(std::size_t at, std::size_t size) const {
        return {bytes_.begin() + at, bytes_.begin() + at + size};
    }

private:
    std::vector<uint8_t> bytes_;
};

// Texts from the file go into a journal of blank-separated key=value fields on lines:
// what could end a field or a list item, or start a key, is escaped too.
std::string Clean(const std::string& text) {
    return wd::common::EscapeField(text, " =,");
}

// Items are comma-separated after escaping, so a comma inside an item cannot pass for a separator;
// an empty list gives an empty string.
std::string Join(const std::vector<std::string>& list) {
    std::string s;
    for (const auto& item : list)
        s += (s.empty() ? "" : ",") + Clean(item);
    return s;
}

} // namespace

ConfigReading ReadServiceConfig(std::span<const uint8_t> file) {
    ConfigReading reading;
    if (file.size() < kFileBytes)
        return reading;
    const DecodedImage p(file);
    // A failed check keeps the default settings, as a short file does.
    if (p.Sum() != p.U32(0)) {
        reading.verdict = ConfigVerdict::BadSum;
        return reading;
    }
    reading.verdict = ConfigVerdict::Good;
    ServiceSettings& s = reading.settings;
    s.headerWord = p.U16(4);
    s.passwordRequired = p.U8(6) != 0;
    s.passwordField = p.Bytes(7, 13);
    s.swiftsumFile = p.Text(20, 13);
    s.logFile = p.Text(33, 255);
    s.customMessage = p.Text(288, 130);
    // 20 slots of 13 bytes from 419 end at 679, where the backup flag begins; the extension tables
    // likewise end at 1176 and 2283.
    s.ignoreNames = p.Table(418, 419, 20, 13);
    s.backupInfected = p.U8(679) != 0;
    s.backupFolder = p.Text(680, 255);
    s.soundAlarm = p.U8(935) != 0;
    s.lockComputer = p.U8(936) != 0;
    s.logoffNetwork = p.U8(937) != 0;
    s.scanExtensions = p.Table(1111, 1112, 16, 4);
    s.rtExtensions = p.Table(2218, 2219, 16, 4);
    s.reactionFlags = p.U16(2283);
    s.mailFlags = p.U16(2285);
    s.reportMode = p.U8(2287);
    s.reportLimit = p.U32(2288);
    return reading;
}

// Keys come in a fixed order, flags as 1 or 0 and the report as mode/limit, e.g. report=2/100; the
// header word, password, swiftsum file and custom message are not written.
std::string DescribeSettings(const ServiceSettings& s) {
    return "rt=" + Join(s.rtExtensions) + " scan=" + Join(s.scanExtensions) +
           " reaction=" + std::to_string(s.reactionFlags) + " mail=" + std::to_string(s.mailFlags) +
           " backup=" + (s.backupInfected ? "1" : "0") + " folder=" + Clean(s.backupFolder) +
           " alarm=" + (s.soundAlarm ? "1" : "0") + " lock=" + (s.lockComputer ? "1" : "0") +
           " logoff=" + (s.logoffNetwork ? "1" : "0") + " report=" + std::to_string(s.reportMode) +
           "/" + std::to_string(s.reportLimit) + " ignore=" + Join(s.ignoreNames) +
           " log=" + Clean(s.logFile);
}

} // namespace wd::outside
