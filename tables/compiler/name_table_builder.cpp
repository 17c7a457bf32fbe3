/*
 * Builds the byte images of name-table and macro-table files. Each file is a section header
 * followed by fixed-size records, filled field by field at the offsets of the table format and
 * then scrambled. A name record gets its check word over its plain bytes before it is scrambled
 * with its position, so records are tied to their order in the section. Macro records share one
 * MacroKeys object across the whole list, so the keys carry on from record to record.
 */
#include "name_table_builder.h"

#include "wd/tables/name_table_format.h"

#include <algorithm>

namespace wd::tables {

std::string SectionHeader(uint32_t type, uint32_t recordSize, uint32_t count,
                          uint32_t sectionSize) {
    uint8_t h[kSectionHeaderSize] = {};
    std::copy(kSectionMagic, kSectionMagic + 4, h + section::kMagic);
    // Computed in 64 bits so recordSize × count cannot wrap before the 32-bit store. For example,
    // record size 64 with 3 records gives 48 + 192 = 240.
    uint64_t size =
        sectionSize ? sectionSize : kSectionHeaderSize + static_cast<uint64_t>(recordSize) * count;
    Store32(h + section::kSize, static_cast<uint32_t>(size));
    Store32(h + section::kType, type);
    Store32(h + section::kRecordSize, recordSize);
    Store32(h + section::kCount, count);
    return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

std::string NameRecordBytes(const VandalSource& entry, uint32_t position) {
    uint8_t r[kNameRecordSize] = {};
    Store32(r + name::kFlags, entry.flags);
    Store32(r + name::kCrcWhole, entry.crcWhole);
    Store32(r + name::kCrcFirst, entry.crcFirst);
    Store16(r + name::kKind, entry.kind);
    // Space padding fills the field; a longer name is cut at kNameSize bytes.
    std::fill(r + name::kName, r + name::kName + name::kNameSize, ' ');
    std::copy_n(entry.name.begin(), std::min(entry.name.size(), name::kNameSize), r + name::kName);
    // Set after every other field and before scrambling, so a reader that unscrambles first can
    // recompute and compare it.
    Store16(r + name::kCheck, NameCheckWord(r));
    ScrambleNameRecord(r, position);
    return std::string(reinterpret_cast<const char*>(r), sizeof r);
}

std::string NameTableFile(const std::vector<VandalSource>& entries) {
    std::string out =
        SectionHeader(kNameSectionType, kNameRecordSize, static_cast<uint32_t>(entries.size()));
    for (size_t j = 0; j < entries.size(); ++j)
        out += NameRecordBytes(entries[j], static_cast<uint32_t>(j));
    return out;
}

std::string MacroRecordsBytes(const std::vector<MacroSource>& patterns) {
    std::string out;
    MacroKeys keys;
    for (const auto& p : patterns) {
        uint8_t r[kMacroRecordSize] = {};
        // Pattern and name are cut to their field sizes; bytes past a short value stay zero.
        std::copy_n(p.pattern.begin(), std::min(p.pattern.size(), kMacroPatternSize), r);
        std::copy_n(p.name.begin(), std::min(p.name.size(), kMacroNameSize), r + kMacroNameOffset);
        keys.Scramble(r, sizeof r);
        out.append(reinterpret_cast<const char*>(r), sizeof r);
    }
    return out;
}

std::string MacroTableFile(const std::vector<MacroSource>& patterns) {
    return SectionHeader(kMacroSectionType, kMacroRecordSize,
                         static_cast<uint32_t>(patterns.size())) +
           MacroRecordsBytes(patterns);
}

} // namespace wd::tables
