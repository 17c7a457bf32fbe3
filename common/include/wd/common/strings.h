#pragma once
// String and character-set routines shared by the programs. Texts are 8-bit; upper-casing
// and case-insensitive comparison concern the ASCII letters only.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wd::common {

// A "short string" holds at most this many characters; longer results are cut.
inline constexpr std::size_t kShortStringLength = 255;

// A set of 8-bit characters.
class CharSet {
public:
    CharSet() = default;
    // Every character of the text is a member.
    CharSet(std::string_view members);
    static CharSet Range(unsigned char first, unsigned char last);
    CharSet& Add(unsigned char c);
    bool Has(char c) const { return bits_.test(static_cast<unsigned char>(c)); }
    CharSet operator+(const CharSet& other) const;

private:
    std::bitset<256> bits_;
};

// The first 255 characters of S.
std::string ShortStr(std::string_view s);

// S with the ASCII letters a to z upper-cased; nothing else changes.
std::string UpCaseAscii(std::string_view s);
// S with the ASCII letters A to Z lower-cased; nothing else changes.
std::string LowCaseAscii(std::string_view s);
// Equal when upper-cased with UpCaseAscii.
bool SameTextAscii(std::string_view a, std::string_view b);

void DeleteChars(std::string& s, const CharSet& chars);
std::string StripChars(std::string_view s, const CharSet& chars);
std::string FilterChars(std::string_view s, const CharSet& chars);

std::string CutLastChar(std::string_view s);
void DropLastChar(std::string& s);
// Character 0 for an empty text.
char LastChar(std::string_view s);

// Without leading and trailing characters of code 32 or less.
std::string TrimStr(std::string_view s);
// First N characters; empty for N of 0 or less.
std::string LeftStr(std::string_view s, std::int32_t n);

// Decimal text right-aligned with blanks to Width; a longer number is not cut.
std::string IntToStrW(std::int32_t value, std::uint8_t width);
// Decimal or $hex with an optional sign; a stray character stops the conversion and drops
// the sign (see the tests for the exact rules). Values beyond 32 bits wrap around.
std::int32_t StrToIntVal(std::string_view s);

// Writes the terminating zero behind S: S is cut to a short string and its characters are
// handed out as a zero-terminated text, valid while S is unchanged.
const char* ShortStrToZ(std::string& s);

// S for one field of a line of text output: control characters, DEL, "%" and every
// character of Also written as "%" and two upper-case hex digits, so that a value can
// neither break its line, nor reach the terminal as a control sequence, nor pass for
// another field.
std::string EscapeField(std::string_view s, std::string_view also = {});

// True when an item of List equals S, ignoring ASCII case.
bool InStrings(const std::vector<std::string>& list, std::string_view s);

} // namespace wd::common
