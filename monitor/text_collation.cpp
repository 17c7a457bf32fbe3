/*
 * Builds sort keys that ignore letter case: Key converts code-page bytes to wide characters with
 * iconv, lowers them in the chosen locale and transforms them with wcsxfrm_l, and Compare orders
 * two strings by comparing their keys. The constructor opens the converter and the locale once,
 * falling back to windows-1252 and then to C.UTF-8 or C, and the destructor releases whichever of
 * them opened.
 */
#include "wd/monitor/text_collation.h"

#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <iconv.h>
#include <locale.h>
#include <vector>

namespace wd::monitor {

// Holds the open converter and locale, with -1 and 0 marking ones that failed to open.
struct TextCollator::State {
    iconv_t toWide = iconv_t(-1);
    locale_t locale = locale_t(0);
};

TextCollator::TextCollator(const std::string& codePage, const std::string& localeName)
    : state_(new State) {
    state_->toWide = iconv_open("WCHAR_T", codePage.c_str());
    if (state_->toWide == iconv_t(-1))
        state_->toWide = iconv_open("WCHAR_T", "windows-1252");
    for (const char* name : {localeName.c_str(), "C.UTF-8", "C"}) {
        state_->locale = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, name, locale_t(0));
        if (state_->locale)
            break;
    }
}

TextCollator::~TextCollator() {
    if (state_->toWide != iconv_t(-1))
        iconv_close(state_->toWide);
    if (state_->locale)
        freelocale(state_->locale);
    delete state_;
}

std::wstring TextCollator::Key(std::string_view text) const {
    std::wstring wide;
    wide.reserve(text.size());
    if (state_->toWide != iconv_t(-1)) {
        // Resets the converter's shift state so that what one call leaves behind cannot change the
        // next key.
        iconv(state_->toWide, nullptr, nullptr, nullptr, nullptr);
        wchar_t buf[256];
        char* src = const_cast<char*>(text.data());
        size_t left = text.size();
        while (left > 0) {
            char* dst = reinterpret_cast<char*>(buf);
            size_t room = sizeof buf;
            const size_t r = iconv(state_->toWide, &src, &left, &dst, &room);
            wide.append(buf, size_t(reinterpret_cast<wchar_t*>(dst) - buf));
            // E2BIG only means the buffer filled, so the loop runs again with an emptied one; any
            // other error takes one byte as its own number and moves past it.
            if (r == size_t(-1) && errno != E2BIG) {
                // A byte the code page leaves undefined stands for the character of its number.
                wide.push_back(wchar_t(static_cast<unsigned char>(*src)));
                ++src;
                --left;
            }
        }
    } else {
        for (char c : text)
            wide.push_back(wchar_t(static_cast<unsigned char>(c)));
    }
    // Lower-casing before the transform removes case differences from the key, so "abc" and "ABC"
    // give equal keys.
    for (wchar_t& c : wide)
        c = wchar_t(towlower_l(wint_t(c), state_->locale));
    // A NUL inside a field would end the collation early; it sorts as the lowest character.
    for (wchar_t& c : wide)
        if (c == 0)
            c = 1;
    // The first call measures the key; the buffer gets one extra slot for the terminator, which
    // the returned key leaves out.
    const size_t need = wcsxfrm_l(nullptr, wide.c_str(), 0, state_->locale);
    std::vector<wchar_t> key(need + 1);
    wcsxfrm_l(key.data(), wide.c_str(), key.size(), state_->locale);
    return std::wstring(key.data(), need);
}

int TextCollator::Compare(std::string_view a, std::string_view b) const {
    return Key(a).compare(Key(b));
}

} // namespace wd::monitor
