#pragma once
// The monitor's small text helpers: splitting a text at a separator, joining a list
// with commas, trimming blanks and naming a file in the program's folder. Texts are
// 8-bit; lists are appended to at their end.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wd::monitor {

using StringList = std::vector<std::string>;

// Every item a split produces holds at most this many characters.
inline constexpr std::size_t kMaxItemLength = 254;

// Appends the fields of Text between separators, each cut to kMaxItemLength. An empty
// field is appended when a separator follows it; an empty field at the very end (after
// a final separator, or an empty text) is not.
void SplitList(std::string_view text, char separator, StringList& list);
// The same with "," for a NUL-terminated text; a null text appends nothing.
void SplitCommaList(const char* text, StringList& list);

// The items joined by "," without blanks; empty for an empty list.
std::string JoinCommaList(const StringList& list);

// Text without leading and trailing blanks (character 32 only).
std::string TrimBlanks(std::string_view text);

// The folder of the running program in Windows form, with its final backslash,
// followed by Name unchanged.
std::string ProgramDirFile(std::string_view name);

// The field boundaries SplitList finds, without cutting: each field as a view into
// Text. Readers that keep whole fields (and cut only what they show) use this.
void SplitFields(std::string_view text, char separator, std::vector<std::string_view>& fields);

} // namespace wd::monitor
