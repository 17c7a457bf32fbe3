/*
 * Builds and edits test documents. Each editor reads a compound file into entries with
 * ReadCompoundFile, changes streams or adds entries, and writes the whole file again with
 * WriteCompoundFile. For Word 97, a macro table is built as bytes and appended to the 1Table
 * stream, and the WordDocument stream's fields are set to point at it. For Excel 5/95, a code-name
 * record, an optional hidden name record and module streams under a new _VBA_PROJECT storage are
 * added. A missing entry or an impossible edit throws std::runtime_error.
 */
#include "office97_builders.h"

#include "test_bytes.h"

#include <stdexcept>

namespace wd::engine::test {
namespace {

using namespace ole;

// Returns a reference into entries, so it stays valid only until another entry is pushed onto the
// file.
OleEntry& Entry(OleFile& f, const std::string& path) {
    const int32_t i = FindEntry(f, path);
    if (i < 0)
        throw std::runtime_error("no entry " + path);
    return f.entries[i];
}

constexpr uint8_t kMacroRecord = 0x01;
constexpr uint8_t kNameList = 0x11;
constexpr uint8_t kTableEnd = 0x40;

} // namespace

// The table is 0xFF, then for a version other than 1 an empty record of that version, then the
// macro record, the name list and the end byte. For version 1 and one name "AB", that is 1 + 5 +
// 24 + 3 + 10 + 1 = 44 bytes.
std::string BuildWord97Table(const Word97TablePlan& plan) {
    std::string t = "\xFF";
    if (plan.version != 1) {
        t += static_cast<char>(plan.version); // a record of no entries in front
        Append32(t, 0);
    }
    t += static_cast<char>(kMacroRecord);
    Append32(t, static_cast<uint32_t>(plan.names.size()));
    for (size_t i = 0; i < plan.names.size(); ++i) {
        std::string e(24, '\0');
        e[0] = '\x56';
        Set16(e, 2, static_cast<uint16_t>(i));
        Set16(e, 4, 0xFFFF);
        t += e;
    }
    t += static_cast<char>(kNameList);
    Append16(t, static_cast<uint16_t>(plan.names.size()));
    for (size_t i = 0; i < plan.names.size(); ++i) {
        Append16(t, static_cast<uint16_t>(i));
        Append16(t, static_cast<uint16_t>(plan.names[i].size()));
        // Each character goes through uint8_t, so bytes above 0x7F widen to 0x00XX rather than
        // being sign-extended.
        for (char c : plan.names[i])
            Append16(t, static_cast<uint8_t>(c));
        Append16(t, 0);
    }
    t += static_cast<char>(kTableEnd);
    return t;
}

std::string InjectWord97Table(const std::string& document, const Word97TablePlan& plan,
                              bool tableInMini) {
    return InjectWord97TableBytes(document, BuildWord97Table(plan), tableInMini);
}

std::string InjectWord97TableBytes(const std::string& document, const std::string& built,
                                   bool tableInMini) {
    OleFile f = ReadCompoundFile(document);
    std::string& table = Entry(f, "1Table").data;
    std::string& fib = Entry(f, "WordDocument").data;
    // Padding to a multiple of 16 makes the built bytes start on a 16-byte boundary. For example,
    // 1000 bytes become 1008, and 1008 is what goes into the field at 346.
    table.resize((table.size() + 15) / 16 * 16, '\0');
    Set32(fib, 346, static_cast<uint32_t>(table.size()));
    Set32(fib, 350, static_cast<uint32_t>(built.size()));
    table += built;
    if (tableInMini)
        f.cutoff = static_cast<uint32_t>((table.size() + 4096) / 4096 * 4096);
    return WriteCompoundFile(f).bytes;
}

std::string ReplaceStream(const std::string& document, const std::string& path,
                          const std::string& bytes) {
    OleFile f = ReadCompoundFile(document);
    const int32_t i = FindEntry(f, path);
    // An existing stream only changes its bytes, so the links as read are kept as they are.
    if (i >= 0) {
        f.entries[i].data = bytes;
        return WriteCompoundFile(f).bytes;
    }
    // A new stream beside an existing entry: the tree is built again.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    OleEntry e;
    e.name = Utf16(path.substr(slash == std::string::npos ? 0 : slash + 1));
    e.data = bytes;
    e.parent = folder.empty() ? 0 : FindEntry(f, folder);
    if (e.parent < 0)
        throw std::runtime_error("no storage " + folder);
    f.entries.push_back(e);
    // The stored links do not reach the new entry, so the writer must build the tree again from
    // the parent fields.
    f.keepLinks = false;
    return WriteCompoundFile(f).bytes;
}

std::string StreamOf(const std::string& document, const std::string& path) {
    OleFile f = ReadCompoundFile(document);
    return Entry(f, path).data;
}

// Each step reads an offset or length stored in the module and skips a fixed header plus counted
// records: 16-byte records after a, then 12-byte line records after d. The result is where the
// bytes after the last length field begin.
size_t ModuleTailOffset(const std::string& m) {
    const uint32_t a = Get32(m, 11);
    const uint16_t n = Get16(m, a + 79);
    const size_t b = size_t{a} + 81 + 16u * n;
    const size_t q = b + 10 + Get32(m, b);
    const size_t d = Get32(m, q + 81 + Get32(m, q));
    const uint16_t lines = Get16(m, d + 64);
    const size_t e = d + 66 + 12u * lines;
    return e + 10 + Get32(m, e + 6);
}

std::string InjectTailPattern(const std::string& document, const std::string& path,
                              const std::string& pattern, size_t into) {
    std::string module = StreamOf(document, path);
    const size_t at = ModuleTailOffset(module) + into;
    if (at + pattern.size() > module.size())
        throw std::runtime_error("the tail is too short for the pattern");
    module.replace(at, pattern.size(), pattern);
    return ReplaceStream(document, path, module);
}

// With three records, the line records fill 150 to 185, a zero word and the code length follow,
// and the code starts at 194.
std::string BuildModule95(const std::string& code, uint16_t records) {
    // a = 16, b = 0, c = 84: the line records at 150, the code after their length field.
    constexpr uint32_t kA = 16;
    constexpr uint32_t kC = 84;
    std::string m(kC + 66, '\0');
    m[0] = '\x01';
    Set32(m, 10, kA);
    Set32(m, kA + 28, 0);
    Set32(m, kA + 60, kC);
    Set16(m, kC + 64, records);
    for (uint16_t i = 0; i < records; ++i) {
        std::string r(12, '\0');
        Set16(r, 0, 0); // the blanking of the whole-document pass starts at the code's start
        Set16(r, 4, static_cast<uint16_t>(i + 1));
        m += r;
    }
    Append32(m, 0);
    Append32(m, static_cast<uint32_t>(code.size()));
    return m + code + std::string(32, '\0');
}

std::string Excel95NameRecord(const std::string& text) {
    // The data holds 2+1+1+2+2+2+4 bytes of fields, then 20 characters, a type byte, a length and
    // 14 characters, which makes the 50 bytes written as the length.
    if (text.size() != 34)
        throw std::runtime_error("a name record carries 34 characters");
    std::string r;
    Append16(r, 0x0018);
    Append16(r, 50);
    Append16(r, 0x0001); // hidden
    r += '\0';           // no shortcut key
    r += static_cast<char>(20);
    Append16(r, 16); // formula bytes
    Append16(r, 0);
    Append16(r, 0);
    r += std::string(4, '\0');
    r += text.substr(0, 20);
    r += '\x17'; // a string constant
    r += static_cast<char>(14);
    r += text.substr(20, 14);
    return r;
}

std::string BuildExcel95(const std::string& base, const Excel95Plan& plan) {
    OleFile f = ReadCompoundFile(base);
    std::string& book = Entry(f, "Book").data;
    std::string codeName;
    Append16(codeName, 0x00A4);
    Append16(codeName, 6);
    codeName += std::string(6, '\0');
    const std::string name = plan.namePattern.empty() ? "" : Excel95NameRecord(plan.namePattern);
    // The records, with the two new ones in place.
    std::string out;
    size_t firstName = std::string::npos;
    for (size_t at = 0; at + 4 <= book.size();) {
        const uint16_t type = Get16(book, at);
        const size_t length = Get16(book, at + 2);
        out += book.substr(at, 4 + length);
        // The code-name record goes right after the first record, and the name record goes after
        // the first 0x0018 record only.
        if (at == 0)
            out += codeName;
        if (type == 0x0018 && firstName == std::string::npos) {
            firstName = out.size();
            out += name;
        }
        at += 4 + length;
    }
    const uint32_t delta = static_cast<uint32_t>(codeName.size() + name.size());
    for (size_t at = 0; at + 4 <= out.size();) {
        const uint16_t type = Get16(out, at);
        const size_t length = Get16(out, at + 2);
        // A 0x0085 record holds a 32-bit stream offset at its data start, which is moved by the
        // inserted length. For example, 10 code-name bytes plus a 54-byte name record give 64.
        if (type == 0x0085)
            Set32(out, at + 4, Get32(out, at + 4) + delta);
        at += 4 + length;
    }
    book = out;
    OleEntry project;
    project.name = Utf16("_VBA_PROJECT");
    project.type = kTypeStorage;
    f.entries.push_back(project);
    const auto storage = static_cast<int32_t>(f.entries.size() - 1);
    for (size_t i = 0; i < plan.modules.size(); ++i) {
        OleEntry m;
        // Names are "0a1b2c3d" plus the last decimal digit of the index, giving the nine-character
        // lowercase form that IsModule95Name accepts.
        m.name = Utf16("0a1b2c3d" + std::to_string(i % 10));
        m.data = BuildModule95(plan.modules[i]);
        m.parent = storage;
        f.entries.push_back(m);
    }
    // The new storage and modules carry no links, so the writer must build the tree from the
    // parent fields.
    f.keepLinks = false;
    return WriteCompoundFile(f).bytes;
}

} // namespace wd::engine::test
