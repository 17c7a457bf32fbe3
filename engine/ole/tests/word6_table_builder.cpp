/*
 * Builds Word 6/95 macro tables and splices them, with each macro's XOR-keyed code, into the
 * WordDocument stream of a compound file. InjectWord6Macros appends the code first so its offsets
 * are known, passes them to BuildWord6Table for the entries, then points the FIB at the table and
 * rewrites the file. The table is a 0xFF header with the version, an entry list (behind a 0x01
 * mark except in version 1), a string table marked 0x10 and a name list marked 0x11, closed by
 * 0x40.
 */
#include "word6_table_builder.h"

#include "compound_file_writer.h"
#include "test_bytes.h"

#include <stdexcept>

namespace wd::engine::test {
namespace {

// Identifiers whose high byte keeps the name list's records from reading as its mark.
constexpr uint16_t kFirstName = 0x2000;
// Stored in an entry's string slot when the macro has fewer than two strings.
constexpr uint16_t kNoString = 0xFFFF;

} // namespace

// Needs one offset per macro, in macro order; codeOffsets.at throws std::out_of_range when there
// are fewer.
std::string BuildWord6Table(const Word6TablePlan& plan, const std::vector<uint32_t>& codeOffsets) {
    std::string t;
    t += '\xFF';
    t += static_cast<char>(plan.version);
    if (plan.version != 1) {
        // The decoy bytes sit between the version byte and the 0x01 mark of the real entry list.
        if (plan.decoy) {
            t += '\x05';
            Append16(t, 0x7FFF);
            t += "\x55\x00\x00\x00";
        }
        t += '\x01';
    }
    Append16(t, static_cast<uint16_t>(plan.macros.size()));
    std::vector<std::string> strings;
    for (size_t i = 0; i < plan.macros.size(); ++i) {
        const Word6Macro& m = plan.macros[i];
        std::string e(24, '\0');
        e[0] = '\x55';
        e[1] = static_cast<char>(m.key);
        // The i-th name record below carries the same identifier as this entry.
        const uint16_t id = static_cast<uint16_t>(kFirstName + i);
        e[2] = static_cast<char>(id);
        e[3] = static_cast<char>(id >> 8);
        for (size_t k = 0; k < 2; ++k) {
            uint16_t index = kNoString;
            if (k < m.strings.size()) {
                // Indexes run across all macros in order: a first macro with two strings takes 0
                // and 1, a second with one string takes 2.
                index = static_cast<uint16_t>(strings.size());
                strings.push_back(m.strings[k]);
            }
            e[4 + 2 * k] = static_cast<char>(index);
            e[5 + 2 * k] = static_cast<char>(index >> 8);
        }
        Set32(e, 12, static_cast<uint32_t>(m.code.size()));
        Set32(e, 20, codeOffsets.at(i));
        t += e;
    }
    std::string body;
    for (const std::string& s : strings) {
        if (plan.longStrings) {
            Append16(body, static_cast<uint16_t>(s.size()));
            for (char c : s) {
                body += c;
                body += '\0';
            }
        } else {
            body += static_cast<char>(s.size());
            body += s;
        }
        body += std::string(2, '\0');
    }
    t += '\x10';
    // The length counts its own field: one short string "AB" gives a 5-byte body (length byte, two
    // letters, two zeros) and a length of 7; the long form puts 0xFFFF first and counts both
    // words.
    if (plan.longStrings) {
        Append16(t, 0xFFFF);
        Append16(t, static_cast<uint16_t>(body.size() + 4));
    } else {
        Append16(t, static_cast<uint16_t>(body.size() + 2));
    }
    t += body;
    t += '\x11';
    Append16(t, static_cast<uint16_t>(plan.macros.size()));
    for (size_t i = 0; i < plan.macros.size(); ++i) {
        Append16(t, static_cast<uint16_t>(kFirstName + i));
        t += static_cast<char>(plan.macros[i].name.size());
        t += plan.macros[i].name;
        t += '\0';
    }
    t += '\x40';
    return t;
}

std::string WordDocumentStream(const std::string& document) {
    ole::OleFile file = ole::ReadCompoundFile(document);
    int32_t i = ole::FindEntry(file, "WordDocument");
    if (i < 0)
        throw std::runtime_error("no WordDocument stream");
    return file.entries[i].data;
}

Word6Injected InjectWord6Macros(const std::string& document, const Word6TablePlan& plan,
                                bool templateBit) {
    ole::OleFile file = ole::ReadCompoundFile(document);
    int32_t i = ole::FindEntry(file, "WordDocument");
    if (i < 0)
        throw std::runtime_error("no WordDocument stream");
    std::string stream = file.entries[i].data;
    Word6Injected out;
    // Code starts on a 16-byte boundary: a 1000-byte stream is padded to 1008, codes of 5 and 3
    // bytes land at 1008 and 1013, and the table at 1016.
    stream.resize((stream.size() + 15) / 16 * 16, '\0');
    for (const Word6Macro& m : plan.macros) {
        out.codeOffsets.push_back(static_cast<uint32_t>(stream.size()));
        for (char c : m.code)
            stream += static_cast<char>(c ^ m.key);
    }
    out.tableOffset = static_cast<uint32_t>(stream.size());
    std::string table = BuildWord6Table(plan, out.codeOffsets);
    out.tableLength = static_cast<uint32_t>(table.size());
    stream += table;
    // The FIB words can only be written here, once everything is appended and the table's offset
    // and length are known.
    Set32(stream, 280, out.tableOffset);
    Set32(stream, 284, out.tableLength);
    Set32(stream, 288, out.tableOffset + out.tableLength);
    stream[10] = static_cast<char>(templateBit ? stream[10] | 1 : stream[10] & ~1);
    file.entries[i].data = stream;
    out.document = ole::WriteCompoundFile(file).bytes;
    return out;
}

} // namespace wd::engine::test
