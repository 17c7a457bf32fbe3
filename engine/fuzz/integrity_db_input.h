#pragma once
// How the integrity database's fuzz target reads its input, shared with the program that
// writes its seeds: a mode byte, the host's answer to every question, its tables value,
// then the database's header and records in plain (the target checksums and scrambles
// them as the library writes them), then up to four files of the folder, each a 32-bit
// little-endian length and its bytes. The n-th file is named as the n-th whole record.
#include "integrity_db.h"
#include "table_set_input.h"
#include "wd/tables/table_format.h"

#include <vector>

namespace wd::engine::fuzz {

enum IntegrityMode : uint8_t {
    kRawHeaderSum = 1,  // the header's checksum as given, not made for it
    kRawRecordSums = 2, // the records' checksums as given
    kScanFindsVirus = 4,
    kScanFails = 8,
    kNoAnswer = 16, // the host fails request 9000
};

inline constexpr size_t kMaxCheckedFiles = 4;

struct IntegrityDbInput {
    uint8_t mode = 0;
    uint8_t answer = 0;
    uint16_t tablesValue = 0;
    std::string header, records;
    std::vector<std::string> files;
};

inline bool ParseIntegrityDbInput(const uint8_t* bytes, size_t size, IntegrityDbInput& in) {
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + size;
    if (end - p < 4)
        return false;
    in.mode = p[0];
    in.answer = p[1];
    in.tablesValue = static_cast<uint16_t>(p[2] | (p[3] << 8));
    p += 4;
    if (!TakeChunk(p, end, in.header) || !TakeChunk(p, end, in.records))
        return false;
    std::string file;
    while (in.files.size() < kMaxCheckedFiles && TakeChunk(p, end, file))
        in.files.push_back(file);
    return true;
}

inline std::string WriteIntegrityDbInput(const IntegrityDbInput& in) {
    std::string out = {static_cast<char>(in.mode), static_cast<char>(in.answer),
                       static_cast<char>(in.tablesValue), static_cast<char>(in.tablesValue >> 8)};
    std::vector<const std::string*> chunks = {&in.header, &in.records};
    for (const std::string& f : in.files)
        chunks.push_back(&f);
    for (const std::string* chunk : chunks) {
        uint32_t n = static_cast<uint32_t>(chunk->size());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(n >> (8 * i)));
        out += *chunk;
    }
    return out;
}

// The records of a plain image, each as many bytes as its NameLength says; the last one
// may be cut short.
inline std::vector<std::string> PlainRecords(const std::string& records) {
    std::vector<std::string> out;
    for (size_t at = 0; at < records.size();) {
        size_t size = records.size() - at;
        if (size >= integrity::kRecordFixedSize) {
            auto length = tables::Load16(reinterpret_cast<const uint8_t*>(records.data()) + at +
                                         integrity::kRecordNameLengthOffset);
            size = std::min(size, integrity::kRecordFixedSize + length);
        }
        out.push_back(records.substr(at, size));
        at += size;
    }
    return out;
}

// Plain header and records to a database file: the checksums are made (unless the mode
// keeps them) and the bytes scrambled with the header's seed, as the library writes them.
inline std::string EncodeDatabase(const IntegrityDbInput& in) {
    using namespace integrity;
    std::string file = in.header;
    auto* h = reinterpret_cast<uint8_t*>(file.data());
    uint32_t seed = file.size() >= kHeaderScrambledFrom ? tables::Load32(h + kHeaderSeedOffset) : 0;
    if (file.size() >= kHeaderSize && !(in.mode & kRawHeaderSum))
        tables::Store32(h + kHeaderChecksumOffset,
                        DbChecksum(h + kHeaderScrambledFrom,
                                   kHeaderChecksumOffset - kHeaderScrambledFrom, kHeaderKey));
    if (file.size() > kHeaderScrambledFrom)
        DbScramble(h + kHeaderScrambledFrom,
                   std::min(file.size(), kHeaderSize) - kHeaderScrambledFrom, kHeaderKey, 0, seed);
    uint32_t number = 0;
    for (std::string record : PlainRecords(in.records)) {
        auto* r = reinterpret_cast<uint8_t*>(record.data());
        const size_t whole = record.size() >= kRecordFixedSize ? RecordSize(r) : 0;
        if (whole == record.size() && !(in.mode & kRawRecordSums))
            tables::Store32(r + kRecordChecksumOffset, DbChecksum(r + 4, whole - 4, kRecordKey));
        DbScramble(r, record.size(), kRecordKey, ++number, seed);
        file += record;
    }
    return file;
}

} // namespace wd::engine::fuzz
