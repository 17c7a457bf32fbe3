// The Windows wildcard rules of find.h, as a match over a small table of states so
// that no pattern can make the match slow.
#include "ascii.h"
#include "wd/platform/find.h"

#include <algorithm>
#include <vector>

namespace wd::platform {
namespace {

enum class Token : char {
    Literal,
    AnyRun,    // "*"
    RunToDot,  // "*" right before a dot: does not pass the name's last dot
    OneOrNone, // "?": one character, or none at a dot or the end
    DotOrEnd,  // "." that may match the end of the name
};

struct Item {
    Token token;
    char c;
};

// Windows reads a final "." or a "." before "*" or "?" as "dot or end", and "*.*"
// as every name.
std::vector<Item> Compile(const std::string& pattern) {
    std::vector<Item> items;
    if (pattern == "*.*")
        return {{Token::AnyRun, 0}};
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        char next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
        if (c == '?')
            items.push_back({Token::OneOrNone, 0});
        else if (c == '*')
            items.push_back({next == '.' ? Token::RunToDot : Token::AnyRun, 0});
        else if (c == '.' && (next == 0 || next == '*' || next == '?'))
            items.push_back({Token::DotOrEnd, 0});
        else
            items.push_back({Token::Literal, detail::AsciiUpper(c)});
    }
    return items;
}

} // namespace

bool MatchesWildcard(const std::string& pattern, const std::string& name) {
    std::vector<Item> items = Compile(pattern);
    size_t lastDot = name.rfind('.');
    size_t n = name.size();
    // reach[j]: the items matched so far can end before name position j.
    std::vector<char> reach(n + 1, 0), next(n + 1, 0);
    reach[0] = 1;
    for (const Item& item : items) {
        std::fill(next.begin(), next.end(), 0);
        for (size_t j = 0; j <= n; ++j) {
            if (!reach[j])
                continue;
            bool atEnd = j == n;
            switch (item.token) {
            case Token::Literal:
                if (!atEnd && detail::AsciiUpper(name[j]) == item.c)
                    next[j + 1] = 1;
                break;
            case Token::AnyRun:
                std::fill(next.begin() + long(j), next.end(), 1);
                j = n; // everything from here on is reached already
                break;
            case Token::RunToDot:
                next[j] = 1;
                for (size_t k = j; k < n && k != lastDot; ++k)
                    next[k + 1] = 1;
                break;
            case Token::OneOrNone:
                if (atEnd || name[j] == '.')
                    next[j] = 1;
                else
                    next[j + 1] = 1;
                break;
            case Token::DotOrEnd:
                if (atEnd)
                    next[j] = 1;
                else if (name[j] == '.')
                    next[j + 1] = 1;
                break;
            }
        }
        reach.swap(next);
    }
    return reach[n];
}

} // namespace wd::platform
