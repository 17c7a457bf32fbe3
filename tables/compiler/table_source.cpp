/*
 * Parses the text source of a table set into a TableSource. Each line is split into words after
 * cutting a '#' comment. A signature, vandal or macro heading opens a new entry and sets which
 * kind later field lines fill. Other keys are tried first as set-wide settings and only then as
 * fields of the current entry. Modules and samples come through the caller's loader. After the
 * last line, Finish checks each entry is complete and reports the error on that entry's heading
 * line.
 */
#include "table_source.h"

#include "wd/tables/crc32.h"
#include "wd/tables/name_table_format.h"
#include "wd/tables/table_format.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace wd::tables {
namespace {

// Cutting '\r' as well lets files with CR LF line ends parse like those with LF.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits on spaces and tabs; runs of them give no empty words.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
            ++pos;
        size_t end = pos;
        while (end < s.size() && s[end] != ' ' && s[end] != '\t')
            ++end;
        if (end > pos)
            out.push_back(s.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// Accepts decimal, or hex after 0x, and the whole text must be used: "0x1F" gives 31, while "0x"
// alone is read as decimal and fails at the x.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size() && out <= max;
}

// Exactly two hex digits, so "7" and "007" are both refused; out is set even on failure and is
// used only on success.
bool ParseHexByte(std::string_view text, uint8_t& out) {
    if (text.size() != 2)
        return false;
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + 2, v, 16);
    out = static_cast<uint8_t>(v);
    return ec == std::errc() && end == text.data() + 2;
}

// The kind of entry the field lines that follow belong to.
enum class Record { None, Signature, Vandal, Macro };

// Holds the source being built and the number of the line being read, which every error message
// begins with.
struct Parser {
    const ModuleLoader& loadModule;
    TableSource src;
    int line = 0;
    std::string error;
    Record current = Record::None;

    // Returns false so callers can end with return Fail(...), and the message keeps the line
    // number.
    bool Fail(const std::string& what) {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // The words after the key, each one hex byte; no words gives an empty list, and more than max
    // bytes is refused after all are parsed.
    bool Bytes(const std::vector<std::string_view>& words, size_t max, std::vector<uint8_t>& out) {
        out.clear();
        for (size_t i = 1; i < words.size(); ++i) {
            uint8_t b = 0;
            if (!ParseHexByte(words[i], b))
                return Fail("not a hex byte: " + std::string(words[i]));
            out.push_back(b);
        }
        if (out.size() > max)
            return Fail("more than " + std::to_string(max) + " bytes");
        return true;
    }

    // Needs exactly one word after the key.
    bool Number(const std::vector<std::string_view>& words, uint64_t max, uint64_t& out) {
        if (words.size() != 2 || !ParseNumber(words[1], max, out))
            return Fail("expected one number up to " + std::to_string(max));
        return true;
    }

    // A module's head keeps its length in 16 bits, so a longer module could not be stored.
    bool Module(std::string_view file, std::vector<uint8_t>& code) {
        auto bytes = loadModule(std::string(file));
        if (!bytes)
            return Fail("cannot read module " + std::string(file));
        if (bytes->size() > 0xFFFF)
            return Fail("module longer than 65535 bytes: " + std::string(file));
        code = std::move(*bytes);
        return true;
    }

    // Returns false with no error for a key it does not know, which tells Run to try the key as an
    // entry field; these keys are found even inside an entry.
    bool SetLine(std::string_view key, const std::vector<std::string_view>& words,
                 std::string_view rest) {
        uint64_t n = 0;
        if (key == "version") {
            // rest keeps the spaces inside the text, and the text must fill the version field
            // exactly.
            if (rest.size() != kVersionTextSize)
                return Fail("the version text has 8 characters");
            src.version = std::string(rest);
        } else if (key == "format") {
            if (!Number(words, 0xFFFF, n))
                return false;
            src.format = static_cast<uint16_t>(n);
        } else if (key == "marker") {
            if (rest != "AE" && rest != "none")
                return Fail("marker is AE or none");
            src.marker = rest == "AE";
        } else if (key == "info-data") {
            return Bytes(words, kInfoFormatOffset, src.infoData);
        } else if (key == "info-record-size") {
            // Keeps the information record shorter than kInfoRecordMinSize plus one record; a
            // record's worth more would make the reader count one record too many.
            if (!Number(words, kInfoRecordMinSize + kRecordSize - 1, n))
                return false;
            src.infoRecordSize = static_cast<size_t>(n);
        } else if (key == "scan-module") {
            if (words.size() != 2)
                return Fail("scan-module <file>");
            // A second scan-module line replaces the first module.
            src.scanModule.name = "scan";
            return Module(words[1], src.scanModule.code);
        } else if (key == "repair-routine") {
            if (words.size() != 3)
                return Fail("repair-routine <name> <file>");
            ModuleSource m{std::string(words[1]), {}};
            // Repair routines are found by name, so a name may be given only once.
            for (const auto& r : src.repairRoutines) {
                if (r.name == m.name)
                    return Fail("repair routine named twice: " + m.name);
            }
            if (!Module(words[2], m.code))
                return false;
            src.repairRoutines.push_back(std::move(m));
        } else {
            return false;
        }
        return true;
    }

    // Only reached while a vandal entry is current, so the list of vandals is never empty here.
    bool VandalLine(std::string_view key, const std::vector<std::string_view>& words) {
        VandalSource& v = src.vandals.back();
        uint64_t n = 0;
        uint64_t m = 0;
        if (key == "flags") {
            if (!Number(words, 0xFFFFFFFF, n))
                return false;
            v.flags = static_cast<uint32_t>(n);
        } else if (key == "kind") {
            if (!Number(words, 0xFFFF, n))
                return false;
            v.kind = static_cast<uint16_t>(n);
        } else if (key == "table") {
            // Number allows 0 to 2, and 0 is refused here; this message replaces the one Number
            // left.
            if (!Number(words, 2, n) || n == 0)
                return Fail("table is 1 or 2");
            v.table = static_cast<int>(n);
        } else if (key == "sample") {
            if (words.size() != 2)
                return Fail("sample <file>");
            // The sample is read only to take its CRCs, and a later crc line for the same entry
            // replaces them.
            auto bytes = loadModule(std::string(words[1]));
            if (!bytes)
                return Fail("cannot read sample " + std::string(words[1]));
            v.sample = std::string(words[1]);
            v.crcWhole = Crc32(bytes->data(), bytes->size());
            v.crcFirst = Crc32(bytes->data(), std::min(bytes->size(), kVandalFirstBytes));
            v.hasCrc = true;
        } else if (key == "crc") {
            if (words.size() != 3 || !ParseNumber(words[1], 0xFFFFFFFF, n) ||
                !ParseNumber(words[2], 0xFFFFFFFF, m))
                return Fail("crc <whole> <first 8192 bytes>");
            v.crcWhole = static_cast<uint32_t>(n);
            v.crcFirst = static_cast<uint32_t>(m);
            v.hasCrc = true;
        } else {
            return Fail("unknown key '" + std::string(key) + "' in a vandal entry");
        }
        return true;
    }

    // Only reached while a macro entry is current; pattern is its only field.
    bool MacroLine(std::string_view key, const std::vector<std::string_view>& words) {
        if (key != "pattern")
            return Fail("unknown key '" + std::string(key) + "' in a macro pattern");
        MacroSource& m = src.macros.back();
        if (!Bytes(words, kMacroPatternSize, m.pattern))
            return false;
        // Bytes already refused more than kMacroPatternSize bytes, so this catches patterns that
        // are too short.
        if (m.pattern.size() != kMacroPatternSize)
            return Fail("a macro pattern has 24 bytes");
        return true;
    }

    // Field lines of the current entry; signature fields are the default when no vandal or macro
    // entry is current.
    bool RecordLine(std::string_view key, const std::vector<std::string_view>& words,
                    std::string_view rest) {
        if (current == Record::Vandal)
            return VandalLine(key, words);
        if (current == Record::Macro)
            return MacroLine(key, words);
        // Lines before any heading end here, since there is no entry to fill yet.
        if (src.signatures.empty())
            return Fail("'" + std::string(key) + "' before the first signature");
        SignatureSource& s = src.signatures.back();
        uint64_t n = 0;
        if (key == "flags") {
            if (!Number(words, 0xFFFFFFFF, n))
                return false;
            s.flags = static_cast<uint32_t>(n);
        } else if (key == "size") {
            if (!Number(words, 0xFFFF, n))
                return false;
            s.virusSize = static_cast<uint16_t>(n);
        } else if (key == "exact-com" || key == "exact-exe") {
            uint16_t& field = key == "exact-com" ? s.exactCom : s.exactExe;
            if (rest == "any") {
                field = 0xFFFF;
            } else {
                // A number can go only up to 0xFFFE, because 0xFFFF is the value stored for any.
                if (!Number(words, 0xFFFE, n))
                    return false;
                field = static_cast<uint16_t>(n);
            }
        } else if (key == "pattern") {
            // A second pattern line replaces the first, wildcard bits included.
            s.pattern.clear();
            s.wildcards = 0;
            for (size_t i = 1; i < words.size(); ++i) {
                size_t k = i - 1;
                if (words[i] == "??") {
                    if (k < 2 || k > 16)
                        return Fail("a wildcard may stand only at bytes 2 to 16");
                    s.wildcards = static_cast<uint16_t>(s.wildcards | (1u << (k - 1)));
                    s.pattern.push_back(0);
                    continue;
                }
                uint8_t b = 0;
                if (!ParseHexByte(words[i], b))
                    return Fail("not a hex byte: " + std::string(words[i]));
                s.pattern.push_back(b);
            }
            if (s.pattern.size() < 3 || s.pattern.size() > rec::kPatternSize)
                return Fail("a pattern has 3 to 24 bytes");
        } else if (key == "length") {
            if (!Number(words, 0xFF, n))
                return false;
            s.length = static_cast<uint8_t>(n);
        } else if (key == "repair") {
            // "none" is stored as an empty name, which Finish takes as no repair routine.
            s.repair = rest == "none" ? std::string() : std::string(rest);
        } else if (key == "repair-data") {
            return Bytes(words, rec::kRepairDataSize, s.repairData);
        } else {
            return Fail("unknown key '" + std::string(key) + "'");
        }
        return true;
    }

    // Runs after the whole text, so a repair routine may be named before the line that defines it.
    bool Finish() {
        for (const auto& s : src.signatures) {
            // Points line at the entry's heading, so the error names the line where the entry
            // began.
            line = s.line;
            if (s.pattern.empty())
                return Fail("signature " + s.name + " has no pattern");
            if (!s.repair.empty()) {
                bool known = false;
                for (const auto& r : src.repairRoutines)
                    known = known || r.name == s.repair;
                if (!known)
                    return Fail("unknown repair routine " + s.repair);
            }
        }
        for (const auto& v : src.vandals) {
            line = v.line;
            if (!v.hasCrc)
                return Fail("vandal " + v.name + " has neither sample nor crc");
        }
        for (const auto& m : src.macros) {
            line = m.line;
            if (m.pattern.empty())
                return Fail("macro " + m.name + " has no pattern");
        }
        return true;
    }

    // Reads the text line by line; the first failing line stops the parse.
    bool Run(std::string_view text) {
        size_t pos = 0;
        // Looping while pos equals the size still reads a last line with no newline; after a
        // closing newline it reads one empty line, which is skipped.
        while (pos <= text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view raw = text.substr(pos, end - pos);
            pos = end + 1;
            ++line;
            size_t hash = raw.find('#');
            std::string_view content =
                Trim(hash == std::string_view::npos ? raw : raw.substr(0, hash));
            if (content.empty())
                continue;
            auto words = Words(content);
            std::string_view key = words[0];
            // rest is the line after its key with the inner spaces kept, so names and the version
            // text may contain spaces.
            std::string_view rest = Trim(content.substr(key.size()));
            // Headings are matched before any other key, so these words cannot be field names.
            if (key == "signature" || key == "vandal" || key == "macro") {
                if (rest.empty() || rest.size() > rec::kNameSize)
                    return Fail("a virus name has 1 to 20 characters");
                if (key == "signature") {
                    src.signatures.push_back({});
                    src.signatures.back().name = std::string(rest);
                    src.signatures.back().line = line;
                    current = Record::Signature;
                } else if (key == "vandal") {
                    src.vandals.push_back({});
                    src.vandals.back().name = std::string(rest);
                    src.vandals.back().line = line;
                    current = Record::Vandal;
                } else {
                    src.macros.push_back({});
                    src.macros.back().name = std::string(rest);
                    src.macros.back().line = line;
                    current = Record::Macro;
                }
                continue;
            }
            if (!error.empty())
                return false;
            // A false result with no error only means SetLine did not know the key.
            if (SetLine(key, words, rest))
                continue;
            if (!error.empty())
                return false;
            if (!RecordLine(key, words, rest))
                return false;
        }
        return Finish();
    }
};

} // namespace

// Gives the parsed source, or no source and the error of the first bad line.
ParseResult ParseTableSource(std::string_view text, const ModuleLoader& loadModule) {
    Parser p{loadModule, {}, 0, {}};
    if (!p.Run(text))
        return {std::nullopt, p.error};
    return {std::move(p.src), {}};
}

// Upper-cases a to z and puts '~' before a name that starts with a digit: "3tunes" gives
// "~3TUNES". In byte order '~' comes after every capital letter, so such names sort after names
// that begin with a letter.
std::string VirusListKey(std::string_view name) {
    std::string out;
    if (!name.empty() && name[0] >= '0' && name[0] <= '9')
        out.push_back('~');
    for (char c : name)
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return out;
}

} // namespace wd::tables
