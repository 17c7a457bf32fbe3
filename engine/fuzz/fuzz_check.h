#pragma once
// A rule of a fuzz target: a broken one names its line before the abort, so that a
// campaign's crash says which rule the input broke.
#include <cstdio>
#include <cstdlib>

namespace wd::engine::fuzz {

inline void Require(bool condition, int line) {
    if (condition)
        return;
    std::fprintf(stderr, "rule broken at line %d\n", line);
    std::abort();
}

} // namespace wd::engine::fuzz

#define CHECK(condition) ::wd::engine::fuzz::Require((condition), __LINE__)
