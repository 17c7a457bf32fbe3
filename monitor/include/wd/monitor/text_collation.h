#pragma once
// The report viewer's comparison of texts by the user's locale, without regard to
// letter case (what the queries' Equals, Greater than and Smaller than and the sorted
// value list use). Texts are 8-bit in the suite's code page.
#include <string>
#include <string_view>

namespace wd::monitor {

class TextCollator {
public:
    // CodePage: the iconv name of the texts' code page. LocaleName: a locale of the
    // host ("" for the one the environment names); a locale the host lacks falls back
    // to C.UTF-8, then to C.
    explicit TextCollator(const std::string& codePage, const std::string& localeName = "");
    ~TextCollator();
    TextCollator(const TextCollator&) = delete;
    TextCollator& operator=(const TextCollator&) = delete;

    // A key per text: two texts compare as their keys do (equal keys: equal texts).
    std::wstring Key(std::string_view text) const;
    // Below, at or above 0 as A sorts before, with or after B.
    int Compare(std::string_view a, std::string_view b) const;

private:
    struct State;
    State* state_;
};

} // namespace wd::monitor
