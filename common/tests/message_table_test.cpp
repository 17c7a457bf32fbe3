// Parsing and looking up the message table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wd/common/message_table.h"

namespace wd::common {
namespace {

// One table entry as plain strings, so a whole table compares with == in a single EXPECT_EQ and
// prints through PrintTo when a case fails.
struct Entry {
    std::string key, text;
    bool operator==(const Entry&) const = default;
};

// Walks the Next chain from the head, so the vector keeps file order; a null head gives an empty
// vector.
std::vector<Entry> Entries(const TMessageTable* t) {
    std::vector<Entry> out;
    for (; t; t = t->Next.get())
        out.push_back({t->Key, t->Text});
    return out;
}

// Found by gtest through argument-dependent lookup; without it a failing comparison would print
// raw bytes instead of key and text.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "{" << e.key << "|" << e.text << "}";
}

// Installs a table for the lookups of one test.
class MsgTextTest : public ::testing::Test {
protected:
    // Replaces the global MessageTable that MsgText and HasMsgText read; TearDown frees it so no
    // table leaks into the next test.
    void Load(std::string_view text) { MessageTable = ParseMessageTable(text); }
    void TearDown() override { FreeMessageTable(); }
};

// The key is the first 20 columns, trimmed and ASCII upper-cased, and the text is the rest,
// trimmed; a line opening with a blank, tab, digit, ";" or non-ASCII letter gives no entry. For
// example, "Overwrite existing report ?" cuts after column 20, giving "OVERWRITE EXISTING R" and
// "eport ?".
TEST(MessageTableParse, LinesBecomeEntriesOrComments) {
    const struct {
        std::string line;
        std::vector<Entry> entries;
    } cases[] = {
        {"&Protect System      Schutz", {{"&PROTECT SYSTEM", "Schutz"}}},
        {" EXIT                Ende", {}},
        {"Exit", {{"EXIT", ""}}},
        {"exit                ende", {{"EXIT", "ende"}}},
        {"\tEXIT               Ende", {}},
        {"1 Exit              Ende", {}},
        {"; Exit              Ende", {}},
        {"", {}},
        {"Zz", {{"ZZ", ""}}},
        // Exactly 20 characters: no text; 21: a text of one character.
        {"ABCDEFGHIJKLMNOPQRST", {{"ABCDEFGHIJKLMNOPQRST", ""}}},
        {"ABCDEFGHIJKLMNOPQRSTu", {{"ABCDEFGHIJKLMNOPQRST", "u"}}},
        // A key longer than 20 columns runs into the text.
        {"Overwrite existing report ?", {{"OVERWRITE EXISTING R", "eport ?"}}},
        {"Tables error          Fehler in Tabellen  \t", {{"TABLES ERROR", "Fehler in Tabellen"}}},
        {"Registry Key        SOFTWARE\\Wardmere", {{"REGISTRY KEY", "SOFTWARE\\Wardmere"}}},
        // Only ASCII letters are upper-cased; the text keeps its case.
        {"caf\xE9                Caf\xE9", {{"CAF\xE9", "Caf\xE9"}}},
        {"\xC4rger               x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Entries(ParseMessageTable(c.line).get()), c.entries);
    }
}

// CRLF, LF and a lone CR each end a line, lines of only blanks give nothing, and a last line with
// no line end still counts.
TEST(MessageTableParse, LineEndsAndFileOrder) {
    const std::string text =
        "One                 1\r\nTwo                 2\nThree               3\r"
        "Four                4\n\n\r\n  \nFive";
    EXPECT_EQ(Entries(ParseMessageTable(text).get()),
              (std::vector<Entry>{
                  {"ONE", "1"}, {"TWO", "2"}, {"THREE", "3"}, {"FOUR", "4"}, {"FIVE", ""}}));
    // No entries means a null head, not an empty entry.
    EXPECT_EQ(ParseMessageTable(""), nullptr);
    EXPECT_EQ(ParseMessageTable("\n\n; only comments\n"), nullptr);
}

// Every byte value, NUL included, goes through the parser; whatever entries come out must still
// keep keys of at most 20 characters.
TEST(MessageTableParse, ABinaryTextGivesNoSurprises) {
    std::string text;
    for (int i = 0; i < 256; ++i)
        text += static_cast<char>(i);
    text += "\nKey" + std::string(1, '\0') + "                x\0y";
    auto table = ParseMessageTable(text);
    for (const TMessageTable* e = table.get(); e; e = e->Next.get())
        EXPECT_LE(e->Key.size(), 20u);
}

// 200000 one-line entries; the reset frees the whole chain at once, and a freeing that recursed
// per entry would overflow the stack here.
TEST(MessageTableParse, AHugeTableIsFreedWithoutDeepRecursion) {
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "K\n";
    auto table = ParseMessageTable(text);
    EXPECT_NE(table, nullptr);
    table.reset();
}

// Lookups up-case the key but never trim it. A key longer than 20 characters can never match a
// stored key, so it comes back unchanged. A missing key also returns itself.
TEST_F(MsgTextTest, LookupRules) {
    Load("&Protect System      Schutz\n"
         " EXIT                Ende\n"
         "OK                  Gut\n"
         "ok                  Schlecht\n"
         "Empty\n"
         "ABCDEFGHIJKLMNOPQRSTUVWXY  long\n");
    const struct {
        std::string key, text;
    } cases[] = {
        {"&Protect System", "Schutz"},
        {"&protect system", "Schutz"},
        {"Exit", "Exit"}, // the comment line gives no entry
        {"OK", "Gut"},    // the first line of a key wins
        {"Empty", ""},    // an empty text replaces the key
        {" OK", " OK"},   // the key is not trimmed
        {"OK ", "OK "},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"}, // 25 characters
        {"ABCDEFGHIJKLMNOPQRST", "UVWXY  long"},
        {"", ""},
        {"Missing", "Missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Preset so the case shows the out-parameter form overwrites the string instead of
        // appending to it.
        std::string text = "stale";
        MsgText(c.key, text);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(MsgText(c.key), c.text);
    }
    // HasMsgText ignores case and is true for a key whose text is empty.
    EXPECT_TRUE(HasMsgText("empty"));
    EXPECT_FALSE(HasMsgText("Missing"));
}

TEST_F(MsgTextTest, WithoutATableEveryKeyComesBack) {
    FreeMessageTable();
    EXPECT_EQ(MsgText("Tables error"), "Tables error");
    EXPECT_FALSE(HasMsgText("Tables error"));
}

} // namespace
} // namespace wd::common
