/*
 * Walks a table file as a chain of sections, each header's size giving the step to the next. It
 * prints every header, then the records of the section the library would use, and collects each
 * fault as a problem string instead of throwing. Name records are passed through
 * ScrambleNameRecord with their position again to recover the builder's plain bytes, and their
 * check word is recomputed. Macro records are unscrambled by one MacroKeys run from the first
 * record of the section. Later sections of the same type are listed by header only.
 */
#include "name_table_reader.h"

#include "dump_text.h"

#include "wd/tables/name_table_format.h"

#include <cstdio>
#include <cstring>

namespace wd::tables {
namespace {

// One section as its header reads; at is the header's byte offset in the file.
struct Section {
    size_t at;
    uint32_t size;
    uint32_t type;
    uint32_t recordSize;
    uint32_t count;
};

// The sections of a file, in order, as far as their headers can be read.
std::vector<Section> Sections(const std::string& label, const std::string& bytes, std::ostream& out,
                              std::vector<std::string>& problems) {
    std::vector<Section> list;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t at = 0;
    while (at < bytes.size()) {
        // A partial header ends the walk, but the sections read before it are still returned.
        if (bytes.size() - at < kSectionHeaderSize) {
            problems.push_back(label + ": a section header cut short at " + std::to_string(at));
            break;
        }
        if (std::memcmp(p + at, kSectionMagic, sizeof kSectionMagic) != 0) {
            problems.push_back(label + ": no WDDB at " + std::to_string(at));
            break;
        }
        Section s{at, Load32(p + at + section::kSize), Load32(p + at + section::kType),
                  Load32(p + at + section::kRecordSize), Load32(p + at + section::kCount)};
        out << label << " section at " << at << " type " << s.type << " size " << s.size
            << " record-size " << s.recordSize << " count " << s.count << "\n";
        list.push_back(s);
        // The header is printed and listed before this test. Stopping here matters because a size
        // of 0 would leave at unchanged and loop forever.
        if (s.size < kSectionHeaderSize) {
            problems.push_back(label + ": a section smaller than its header at " +
                               std::to_string(at));
            break;
        }
        // This may step past the end of the file; the loop then ends quietly, and RecordsFit
        // catches records lying beyond the file.
        at += s.size;
    }
    return list;
}

// The records of a section lie inside it and inside the file.
bool RecordsFit(const std::string& label, const Section& s, size_t recordSize, size_t fileSize,
                std::vector<std::string>& problems) {
    if (s.recordSize != recordSize) {
        problems.push_back(label + ": record size " + std::to_string(s.recordSize) + ", expected " +
                           std::to_string(recordSize));
        return false;
    }
    // The 64-bit product keeps a huge count from wrapping. For example, 3 records of 40 bytes need
    // 120 bytes after the header, both within the section's size and before the end of the file.
    uint64_t bytes = static_cast<uint64_t>(s.count) * recordSize;
    if (bytes > s.size - kSectionHeaderSize || s.at + kSectionHeaderSize + bytes > fileSize) {
        problems.push_back(label + ": " + std::to_string(s.count) +
                           " records do not fit their section");
        return false;
    }
    return true;
}

} // namespace

void DumpNameTable(const std::string& label, const std::string& bytes, std::ostream& out,
                   std::vector<std::string>& problems) {
    bool found = false;
    for (const Section& s : Sections(label, bytes, out, problems)) {
        // Sections of other types, and names sections after the first, are skipped after their
        // header line.
        if (s.type != kNameSectionType || found)
            continue;
        found = true; // the library reads the first names section only
        if (!RecordsFit(label, s, kNameRecordSize, bytes.size(), problems))
            return;
        for (uint32_t j = 0; j < s.count; ++j) {
            uint8_t r[kNameRecordSize];
            std::memcpy(r, bytes.data() + s.at + kSectionHeaderSize + j * kNameRecordSize,
                        sizeof r);
            ScrambleNameRecord(r, j);
            bool checkOk = NameCheckWord(r) == Load16(r + name::kCheck);
            out << label << " entry " << j << " name " << Quoted(r + name::kName, name::kNameSize)
                << " kind " << Load16(r + name::kKind) << " flags "
                << Hex32(Load32(r + name::kFlags)) << " crc " << Hex32(Load32(r + name::kCrcWhole))
                << " " << Hex32(Load32(r + name::kCrcFirst)) << (checkOk ? " ok" : " bad-check")
                << "\n";
            // A bad check word is reported but does not stop the dump; later entries are still
            // printed.
            if (!checkOk)
                problems.push_back(label + ": entry " + std::to_string(j) +
                                   " fails its check word");
        }
    }
    // This is only a dump line, not a problem: a file without a names section is not counted as a
    // fault.
    if (!found)
        out << label << " holds no names section\n";
}

void DumpMacroTable(const std::string& bytes, std::ostream& out,
                    std::vector<std::string>& problems) {
    const std::string label = kMacroTableName;
    for (const Section& s : Sections(label, bytes, out, problems)) {
        if (s.type != kMacroSectionType)
            continue;
        Section counted = s;
        // For example, a stored count of 0x10003 is read as 3 records.
        counted.count &= 0xFFFF; // the library reads the low 16 bits
        if (!RecordsFit(label, counted, kMacroRecordSize, bytes.size(), problems))
            return;
        MacroKeys keys;
        for (uint32_t j = 0; j < counted.count; ++j) {
            uint8_t r[kMacroRecordSize];
            std::memcpy(r, bytes.data() + s.at + kSectionHeaderSize + j * kMacroRecordSize,
                        sizeof r);
            // One key stream runs through the section in record order, matching MacroRecordsBytes.
            keys.Unscramble(r, sizeof r);
            out << label << " pattern " << j << " name "
                << Quoted(r + kMacroNameOffset, kMacroNameSize) << " bytes";
            for (size_t k = 0; k < kMacroPatternSize; ++k) {
                char buf[4];
                std::snprintf(buf, sizeof buf, " %02x", r[k]);
                out << buf;
            }
            out << "\n";
        }
        return; // the library loads the first macro section only
    }
    // Reached when no section has the macro type, including when the walk stopped before one.
    problems.push_back(label + ": no macro-pattern section");
}

} // namespace wd::tables
