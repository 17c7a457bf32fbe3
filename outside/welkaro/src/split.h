#pragma once
#include <string_view>
#include <vector>

namespace wd::outside::welkaro {

// The pieces of text between any of the separators, empty pieces left out.
inline std::vector<std::string_view> SplitNonEmpty(std::string_view text,
                                                   std::string_view separators) {
    std::vector<std::string_view> pieces;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace wd::outside::welkaro
