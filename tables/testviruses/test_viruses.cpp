#include "test_viruses.h"

#include <stdexcept>

namespace wd::tables::testviruses {
namespace {

constexpr uint32_t kExactNoRoutine = 0x1000;
constexpr uint32_t kExactWithRoutine = 0x4000;
constexpr uint32_t kRemoved = 0;
constexpr uint32_t kCannotRemove = 48;

// Where things lie in a body: the entry (for bodies that are jumped to), the pattern, and
// what the virus kept of its host. The shipped tables' records say the same.
constexpr size_t kEntryInBody = 16;
constexpr size_t kPatternInBody = 32;
constexpr size_t kSavedInBody = 64;
constexpr size_t kExeHeaderParagraphs = 2;

void Put16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

uint16_t Get16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                                 (static_cast<uint8_t>(s[at + 1]) << 8));
}

// A body of size bytes: filler, a RET where it is entered, and the 24-byte pattern.
std::string Body(size_t size, const char* pattern) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>("Inert WD test body. "[i % 20]);
    body[0] = '\xC3';
    body[kEntryInBody] = '\xC3';
    body.replace(kPatternInBody, 24, pattern);
    return body;
}

void Need(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(what);
}

// Appended to a COM program, whose first three bytes become a jump into the body; the
// three bytes are kept in the body.
std::string AppendToCom(const std::string& clean, const char* pattern) {
    Need(clean.size() > 3 && clean.size() + 256 < 0xFF00, "a COM program of 4 to 65,000 bytes");
    std::string body = Body(256, pattern);
    body.replace(kSavedInBody, 3, clean.substr(0, 3));
    std::string s = clean + body;
    s[0] = '\xE9';
    Put16(s, 1, static_cast<uint32_t>(clean.size() + kEntryInBody - 3));
    return s;
}

std::string Appended(const std::string& clean) {
    return AppendToCom(clean, "WDTEST:APPENDED:COM:BODY");
}

std::string SavedBytes(const std::string& clean) {
    return AppendToCom(clean, "WDTEST:SAVED:BYTES:INERT");
}

std::string InFront(const std::string& clean) {
    return Body(512, "WDTEST:INFRONT:COM:INERT") + clean;
}

// The body over the program's first 256 bytes, which go to the end of the file.
std::string SavedAtEnd(const std::string& clean) {
    Need(clean.size() > 256, "a COM program longer than 256 bytes");
    return Body(256, "WDTEST:SAVEDEND:COM:INRT") + clean.substr(256) + clean.substr(0, 256);
}

// The program's start is gone for good.
std::string Overwriting(const std::string& clean) {
    Need(clean.size() > 256, "a COM program longer than 256 bytes");
    return Body(256, "WDTEST:OVERWRITE:INERT!!") + clean.substr(256);
}

// Appended to an EXE whose header now starts the body; the entry and stack of the
// program are kept in the body, the page counts fit the longer file.
std::string ExeHeader(const std::string& clean) {
    Need(clean.size() >= 32 && clean[0] == 'M' && clean[1] == 'Z' &&
             Get16(clean, 8) == kExeHeaderParagraphs,
         "an EXE with a header of two paragraphs");
    std::string body = Body(512, "wdtest:exeheader:inert!!");
    const size_t saved[] = {22, 20, 14, 16}; // CS, IP, SS, SP
    for (size_t i = 0; i < 4; ++i)
        Put16(body, kSavedInBody + 2 * i, Get16(clean, saved[i]));
    std::string s = clean + body;
    const size_t image = clean.size() + kEntryInBody - kExeHeaderParagraphs * 16;
    Need(image / 16 < 0x10000, "an EXE below 1 MB");
    Put16(s, 22, static_cast<uint32_t>(image / 16));
    Put16(s, 20, static_cast<uint32_t>(image % 16));
    Put16(s, 14, static_cast<uint32_t>(image / 16));
    Put16(s, 16, 0x0400);
    Put16(s, 2, static_cast<uint32_t>(s.size() % 512));
    Put16(s, 4, static_cast<uint32_t>((s.size() + 511) / 512));
    return s;
}

} // namespace

const std::vector<TestVirus>& All() {
    static const std::vector<TestVirus> all = {
        {"WD-Test-Appended", "APPENDED.COM", "CLEAN.COM", kExactWithRoutine, kRemoved, Appended},
        {"WD-Test-Saved-Bytes", "SAVEDBYT.COM", "CLEAN.COM", kExactNoRoutine, kRemoved, SavedBytes},
        {"WD-Test-In-Front", "INFRONT.COM", "CLEAN.COM", kExactNoRoutine, kRemoved, InFront},
        {"WD-Test-Saved-End", "SAVEDEND.COM", "CLEAN.COM", kExactNoRoutine, kRemoved, SavedAtEnd},
        {"WD-Test-Exe-Header", "EXEHEAD.EXE", "CLEAN.EXE", kExactNoRoutine, kRemoved, ExeHeader},
        {"WD-Test-Exe-Header", "EXEHD512.EXE", "CLEAN512.EXE", kExactNoRoutine, kRemoved,
         ExeHeader},
        {"WD-Test-Overwriting", "OVERWRIT.COM", "CLEAN.COM", kExactWithRoutine, kCannotRemove,
         Overwriting},
    };
    return all;
}

std::string EicarTestFile() {
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EI") +
           "CAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

} // namespace wd::tables::testviruses
