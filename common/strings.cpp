/*
 * Implements the 8-bit text helpers declared beside it, with case handling limited to ASCII
 * letters. CharSet keeps one bit for each byte value, indexed by the character taken as unsigned.
 * StrToIntVal works in unsigned 32-bit arithmetic and converts at the end, and EscapeField writes
 * each chosen byte as "%" and two hex digits.
 */
#include "wd/common/strings.h"

#include <algorithm>

#include "wd/platform/ascii.h"

namespace wd::common {
namespace {

bool IsBlankOrControl(char c) {
    // Blank and every code below it, NUL, tab, CR and LF included; bytes of 128 and above are
    // kept.
    return static_cast<unsigned char>(c) <= 32;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

CharSet::CharSet(std::string_view members) {
    for (char c : members)
        bits_.set(static_cast<unsigned char>(c));
}

CharSet CharSet::Range(unsigned char first, unsigned char last) {
    CharSet set;
    // The counter is unsigned int, so Range(0, 255) ends; an unsigned char counter would wrap from
    // 255 to 0 and never pass Last. A First above Last gives an empty set.
    for (unsigned c = first; c <= last; ++c)
        set.bits_.set(c);
    return set;
}

CharSet& CharSet::Add(unsigned char c) {
    bits_.set(c);
    return *this;
}

CharSet CharSet::operator+(const CharSet& other) const {
    CharSet set = *this;
    set.bits_ |= other.bits_;
    return set;
}

std::string ShortStr(std::string_view s) {
    return std::string(s.substr(0, kShortStringLength));
}

std::string UpCaseAscii(std::string_view s) {
    return wd::platform::UpperAscii(s);
}

std::string LowCaseAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    return wd::platform::SameNoCase(a, b);
}

void DeleteChars(std::string& s, const CharSet& chars) {
    // The characters that remain keep their order.
    std::erase_if(s, [&](char c) { return chars.Has(c); });
}

std::string StripChars(std::string_view s, const CharSet& chars) {
    std::string out(s);
    DeleteChars(out, chars);
    return out;
}

std::string FilterChars(std::string_view s, const CharSet& chars) {
    std::string out;
    for (char c : s)
        if (chars.Has(c))
            out += c;
    return out;
}

std::string CutLastChar(std::string_view s) {
    // An empty text stays empty.
    return std::string(s.substr(0, s.empty() ? 0 : s.size() - 1));
}

void DropLastChar(std::string& s) {
    if (!s.empty())
        s.pop_back();
}

char LastChar(std::string_view s) {
    return s.empty() ? '\0' : s.back();
}

std::string TrimStr(std::string_view s) {
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && IsBlankOrControl(s[first]))
        ++first;
    while (last > first && IsBlankOrControl(s[last - 1]))
        --last;
    return std::string(s.substr(first, last - first));
}

std::string LeftStr(std::string_view s, std::int32_t n) {
    if (n <= 0)
        return {};
    // An N beyond the text's length gives the whole text.
    return std::string(s.substr(0, static_cast<std::size_t>(n)));
}

std::string IntToStrW(std::int32_t value, std::uint8_t width) {
    std::string digits = std::to_string(value);
    // IntToStrW(-42, 5) gives "  -42", and IntToStrW(123456, 3) gives "123456".
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), ' ');
    return digits;
}

std::int32_t StrToIntVal(std::string_view s) {
    std::size_t i = 0;
    // Only blanks are skipped: a leading tab stops the conversion at once, giving 0.
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // The "$" comes after any sign: "-$1F" gives -31.
    const bool hex = i < s.size() && s[i] == '$';
    if (hex)
        ++i;
    // Unsigned arithmetic: a number beyond 32 bits wraps around instead of overflowing.
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; i < s.size(); ++i, ++digits) {
        const int d = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
        if (d < 0)
            break;
        value = value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d);
    }
    // The sign applies only when every character after it was a digit and there was at least one:
    // "-12" gives -12, "-12x" gives 12, and "-" gives 0.
    if (i == s.size() && digits > 0 && negative)
        value = 0u - value;
    // "4294967295" gives -1, and "-2147483648" gives the smallest int32.
    return static_cast<std::int32_t>(value);
}

const char* ShortStrToZ(std::string& s) {
    // The caller's own string is shortened, so the pointer stays valid only while that string is
    // unchanged.
    if (s.size() > kShortStringLength)
        s.resize(kShortStringLength);
    return s.c_str();
}

bool InStrings(const std::vector<std::string>& list, std::string_view s) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& item) { return SameTextAscii(item, s); });
}

std::string EscapeField(std::string_view s, std::string_view also) {
    // A line feed becomes "%0A" and "%" becomes "%25"; bytes of 0x80 and above pass through unless
    // Also holds them.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '%' || also.find(c) != std::string_view::npos)
            out += {'%', kHex[u >> 4], kHex[u & 15]};
        else
            out += c;
    }
    return out;
}

} // namespace wd::common
