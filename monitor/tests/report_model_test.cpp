// The report model: reading the report's lines into rows, the keyword filter, the
// column sort, the queries with undo, and the text a save writes.
#include <gtest/gtest.h>

#include "wd/monitor/report_model.h"
#include "wd/monitor/text_collation.h"

namespace wd::monitor {
namespace {

using Lines = std::vector<std::string>;

// Copies the rows as Load stored them, each with its own line's field count, not the padded and
// cut text that Text returns.
std::vector<ReportRow> RowsOf(const GatewayReport& r) {
    return r.Rows;
}

// Splits the text into lines and loads them; a non-null data is passed on to Load, and the filter
// test later hands it to ApplyKeywordFilter.
GatewayReport Loaded(const std::string& text, std::vector<std::string_view>* data = nullptr) {
    GatewayReport report;
    report.Load(SplitLines(text), data);
    return report;
}

// The first column of every row, in list order.
Lines Captions(const GatewayReport& r) {
    Lines out;
    for (const ReportRow& row : r.Rows)
        out.emplace_back(FieldText(row, 0));
    return out;
}

// A trailing line end adds no empty line, so "a\r\nb\r\n" gives two lines; in "a\r\r\nb\n\nc" the
// CR ends "a", the CR LF ends an empty line, and the second LF ends another. The NUL case builds
// its string with an explicit length so that byte stays inside the line.
TEST(ReportText, LinesEndAtCrLfCrOrLf) {
    const struct {
        std::string text;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"\r\n", {""}},
        {"a\r\r\nb\n\nc", {"a", "", "b", "", "c"}},
        {"a\n\r", {"a", ""}}, // LF CR is two line ends
        {std::string("a\0b\nc", 5), {std::string_view("a\0b", 3), "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(SplitLines(c.text), c.lines);
    }
}

// The first line gives the captions; each row keeps exactly the fields its line had, where a lone
// ";" gives one empty field and an empty line gives none.
TEST(ReportText, RowsShowTheCaptionsColumnsAndKeepTheirOwnFields) {
    const GatewayReport r = Loaded("A;B;C\r\na;;c\r\na;b\r\na;b;c;d\r\n\r\n;\r\nlast");
    EXPECT_EQ(r.Captions, (Lines{"A", "B", "C"}));
    EXPECT_EQ(RowsOf(r), (std::vector<ReportRow>{{"a", "", "c"},
                                                 {"a", "b"},
                                                 {"a", "b", "c", "d"},
                                                 {}, // an empty line is a row too
                                                 {""},
                                                 {"last"}}));
    // Text pads a short row with empty fields up to ColumnCount and hides fields beyond it, so
    // "a;b;c;d" shows as a, b, c.
    const Lines shown[] = {{"a", "", "c"}, {"a", "b", ""}, {"a", "b", "c"},
                           {"", "", ""},   {"", "", ""},   {"last", "", ""}};
    ASSERT_EQ(r.Rows.size(), std::size(shown));
    for (std::size_t i = 0; i < r.Rows.size(); ++i)
        for (std::size_t c = 0; c < r.ColumnCount(); ++c)
            EXPECT_EQ(r.Text(i, c), shown[i][c]) << i << " " << c;
}

// A line right after the captions made only of '-', '=' or '~', even a single dash, is dropped as
// a separator; the same line further down stays a row.
TEST(ReportText, OnlyASecondLineOfDashesEqualsOrTildesIsSkipped) {
    const struct {
        const char* text;
        Lines rows;
    } cases[] = {
        {"A;B\r\n====\r\nr1;x", {"r1"}},
        {"A;B\r\n-\r\nr1", {"r1"}},
        {"A;B\r\n~~\r\nr1", {"r1"}},
        {"A;B\r\nx;y\r\nr1", {"x", "r1"}},
        {"A;B\r\n\r\nr1", {"", "r1"}},                     // an empty line is no separator
        {"A;B\r\nr0\r\n====\r\nr1", {"r0", "====", "r1"}}, // only the second line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Captions(Loaded(c.text)), c.rows);
    }
}

// Text cuts the 300-character field to 254 characters, while SaveText writes both the long caption
// and the long field in full.
TEST(ReportText, LongFieldsAreShownCutAndSavedWhole) {
    const std::string longField(300, 'u');
    const GatewayReport r = Loaded("A;" + longField + "\r\n" + longField + ";b\r\n");
    EXPECT_EQ(r.Text(0, 0), std::string(254, 'u'));
    EXPECT_EQ(r.Text(0, 1), "b");
    EXPECT_EQ(r.SaveText(), "A;" + longField + "\r\n" + longField + ";b\r\n");
}

TEST(ReportText, SaveTextWritesHeaderAndShownRowsInOrder) {
    GatewayReport r = Loaded("A;B;C\r\n=====\r\nx;1\r\ny;2;3;4\r\n");
    // Key -1 sorts the first column descending, putting y before x.
    r.Sort(-1);
    // The save writes the captions, the file's own separator line, then each row with all its
    // fields, including the fourth one beyond the captions.
    EXPECT_EQ(r.SaveText(), "A;B;C\r\n=====\r\ny;2;3;4\r\nx;1\r\n");
    r.Rows.clear(); // the separator goes with the rows
    EXPECT_EQ(r.SaveText(), "A;B;C\r\n");
    // An empty first line gives no captions, and a report without columns saves as an empty text.
    EXPECT_EQ(Loaded("\r\nx;y\r\n").SaveText(), ""); // no columns
}

// Each save must read back as the same report: the file's own separator is always kept, and when
// the file had none but the first row would look like one, the save writes "-" before it, so "~c"
// sorted first stays a row.
TEST(ReportText, WhatASaveWritesReadsBackAsTheSameColumnsAndRows) {
    const struct {
        const char* what;
        std::string text;
        int sortKey;
        std::string saved;
    } cases[] = {
        {"empty last caption", "A;;\r\nx;y\r\n", 1, "A;;\r\nx;y\r\n"},
        {"row like a separator, file had one", "N;V\r\n====\r\nb;1\r\n-a;2\r\n", 1,
         "N;V\r\n====\r\n-a;2\r\nb;1\r\n"},
        {"row like a separator, file had none", "N\r\nb\r\n~c\r\n", -1, "N\r\n-\r\n~c\r\nb\r\n"},
        {"the file's separator", "N\r\n====\r\nb\r\n", 1, "N\r\n====\r\nb\r\n"},
        {"an empty first row", "N\r\n\r\n-b\r\n", 1, "N\r\n\r\n-b\r\n"},
        {"rows that end in an empty field", "N;V\r\n;\r\na;;\r\n", 1, "N;V\r\n;\r\na;;\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GatewayReport r = Loaded(c.text);
        r.Sort(c.sortKey);
        EXPECT_EQ(r.SaveText(), c.saved);
        // Reading the save back checks that captions and rows, empty trailing fields included,
        // come back equal.
        const GatewayReport again = Loaded(r.SaveText());
        EXPECT_EQ(again.Captions, r.Captions);
        EXPECT_EQ(again.Rows, r.Rows);
    }
}

// A report opened and saved without a query loses nothing: the separator line, fields
// beyond the captions, short rows and long fields come back as they were.
TEST(ReportText, AnUneditedSaveGivesBackTheFile) {
    const std::string longField(300, 'v');
    const struct {
        const char* what;
        std::string text, saved;
    } cases[] = {
        {"CR LF",
         "Date;Protocol;File;Virus\r\n=====\r\n1999;FTP;a.exe;Foo;EXTRA-NOTE;more\r\n"
         "1999;HTTP\r\n1999;SMTP;" +
             longField + ";Bar\r\n",
         ""},
        {"LF", "A;B\n----\nx;1;2\ny\n", "A;B\r\n----\r\nx;1;2\r\ny\r\n"},
        {"LF CR", "A;B\n\r~~\n\rx;1\n\r", "A;B\r\n\r\n~~\r\n\r\nx;1\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GatewayReport r = Loaded(c.text);
        // An empty expected text means the save must equal the input byte for byte; LF and LF CR
        // input come back with CR LF ends, and each LF CR pair is two line ends, so its empty
        // lines return as empty rows and "~~", being third, is no separator.
        EXPECT_EQ(r.SaveText(), c.saved.empty() ? c.text : c.saved);
        const GatewayReport again = Loaded(r.SaveText());
        EXPECT_EQ(again.Rows, r.Rows);
        // The separator found on reading must match too, not only the rows.
        EXPECT_EQ(again.Separator, r.Separator);
    }
}

// Keywords match anywhere in a row's line without regard to case, a row is kept when any keyword
// matches, and an empty keyword list keeps every row.
TEST(ReportFilter, KeepsRowsWhoseLineHoldsAKeywordInAnyCase) {
    const std::string text = "P;F\r\n====\r\nHTTP;a.CLASS\r\nFTP;b.exe\r\nhttp;c.Class\r\n"
                             "SMTP;d.cab\r\nFTP;e.ocx\r\n";
    const struct {
        Lines keywords;
        Lines rows;
    } cases[] = {
        {{}, {"HTTP", "FTP", "http", "SMTP", "FTP"}},
        {{".CLASS"}, {"HTTP", "http"}},
        {{".CAB", ".OCX"}, {"SMTP", "FTP"}},
        {{"HTTP"}, {"HTTP", "http"}},
        {{"FTP;E"}, {"FTP"}}, // separators are part of the line
        {{"NOWHERE"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keywords));
        std::vector<std::string_view> data;
        GatewayReport r = Loaded(text, &data);
        // The filter searches what Load put in data, so a keyword spanning the ';' between two
        // fields, like "FTP;E", still matches.
        r.ApplyKeywordFilter(data, c.keywords);
        EXPECT_EQ(Captions(r), c.rows);
    }
}

// CompareText upper-cases only ASCII letters and otherwise compares bytes, so "10" sorts before
// "9", and "_" (0x5F) after "a" once that becomes 'A' (0x41).
TEST(ReportSort, CompareTextIgnoresOnlyAsciiLetterCase) {
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},   {"10", "9", -1}, {"ab", "abc", -1},
        {"b", "A", 1},       {"_", "a", 1}, // "_" sorts after "A" once a is upper-cased
        {"\xE9", "\xC9", 1},                // beyond ASCII bytes compare as they are
        {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        const int r = CompareText(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

// A key names a column counting from 1 and its sign the direction, and equal fields keep their
// load order: key 2 compares V as text, "10", "9", "10", "2", giving b, B, a, A. Key 0 orders as
// -1 does, and a key past the last column leaves the load order.
TEST(ReportSort, KeysPickColumnAndDirectionAndTiesKeepTheirOrder) {
    const std::string text = "N;V;W\r\nb;10;x\r\nA;9;y\r\nB;10;z\r\na;2;w\r\n";
    const struct {
        int key;
        Lines rows;
    } cases[] = {
        {1, {"A", "a", "b", "B"}},  {-1, {"b", "B", "A", "a"}}, {0, {"b", "B", "A", "a"}},
        {2, {"b", "B", "a", "A"}},  {-2, {"A", "a", "b", "B"}}, {3, {"a", "b", "A", "B"}},
        {-3, {"B", "A", "b", "a"}}, {4, {"b", "A", "B", "a"}}, // no such column
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        GatewayReport r = Loaded(text);
        r.Sort(c.key);
        EXPECT_EQ(Captions(r), c.rows);
    }
}

class ReportQuery : public ::testing::Test {
protected:
    // Compares windows-1252 text under the C.UTF-8 locale, as the queries and ColumnValues need.
    TextCollator collator{"windows-1252", "C.UTF-8"};
};

// RunQuery keeps the rows whose column 1 matches: equality and order go through the collator, so
// "ABC" equals "abc", while contains is case-sensitive and misses "ABC". A method of -1 keeps
// every row yet still leaves an undo step.
TEST_F(ReportQuery, MethodsCompareByLocaleOrBySubstring) {
    const std::string text = "N;V\r\nr1;abc\r\nr2;ABC\r\nr3;xabcx\r\nr4;abd\r\nr5;Ab\r\n";
    const struct {
        int method;
        const char* value;
        Lines rows;
    } cases[] = {
        {QUERY_EQUALS, "abc", {"r1", "r2"}},
        {QUERY_NOT_EQUALS, "abc", {"r3", "r4", "r5"}},
        {QUERY_CONTAINS, "abc", {"r1", "r3"}},
        {QUERY_NOT_CONTAINS, "abc", {"r2", "r4", "r5"}},
        {QUERY_GREATER, "ABC", {"r3", "r4"}},
        {QUERY_SMALLER, "abc", {"r5"}},
        {-1, "abc", {"r1", "r2", "r3", "r4", "r5"}}, // no method
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + " " + c.value);
        GatewayReport r = Loaded(text);
        r.RunQuery(1, c.method, c.value, 1, collator);
        EXPECT_EQ(Captions(r), c.rows);
        EXPECT_TRUE(r.CanUndo());
    }
}

TEST_F(ReportQuery, UndoBringsRowsBackSortedByTheKeyOfTheirQuery) {
    // The last argument of RunQuery is the sort key that Undo applies to the rows once it brings
    // the removed ones back.
    GatewayReport r = Loaded("N;V\r\nd;1\r\nb;2\r\na;1\r\nc;3\r\ne;2\r\n");
    r.Sort(-1);
    r.RunQuery(1, QUERY_NOT_EQUALS, "1", -1, collator); // removes d and a
    r.Sort(2);
    r.RunQuery(0, QUERY_SMALLER, "c", 2, collator); // removes c and e
    EXPECT_EQ(Captions(r), Lines{"b"});

    r.Undo();
    // Key 2 sorts b;2, e;2, c;3 by the second column, and b stays ahead of e because ties keep
    // their order.
    EXPECT_EQ(Captions(r), (Lines{"b", "e", "c"})); // sorted by the second column
    EXPECT_TRUE(r.CanUndo());
    r.Undo();
    // The first query's key -1 sorts all five rows descending by the first column.
    EXPECT_EQ(Captions(r), (Lines{"e", "d", "c", "b", "a"}));
    EXPECT_FALSE(r.CanUndo());
}

TEST_F(ReportQuery, AQueryThatKeepsEveryRowStillLeavesAStep) {
    GatewayReport r = Loaded("N\r\nb\r\na\r\nc\r\n");
    // No row equals "zzz", so nothing is removed and the rows keep their load order until Undo
    // sorts them by key 1.
    r.RunQuery(0, QUERY_NOT_EQUALS, "zzz", 1, collator);
    EXPECT_EQ(Captions(r), (Lines{"b", "a", "c"}));
    ASSERT_TRUE(r.CanUndo());
    r.Undo(); // only sorts
    EXPECT_EQ(Captions(r), (Lines{"a", "b", "c"}));
    EXPECT_FALSE(r.CanUndo());
}

TEST_F(ReportQuery, ARowThatLooksLikeAMarkerIsAnOrdinaryRow) {
    // Rows beginning "~End" are removed and brought back like any other; after both undos all
    // three return, sorted by key 1.
    GatewayReport r = Loaded("N;V\r\nplain;x\r\n~End5;x\r\n~End;y\r\n");
    r.RunQuery(1, QUERY_EQUALS, "x", 1, collator);
    r.RunQuery(1, QUERY_EQUALS, "nothing", 1, collator);
    EXPECT_TRUE(r.Rows.empty());
    r.Undo();
    r.Undo();
    EXPECT_EQ(Captions(r), (Lines{"plain", "~End", "~End5"}));
}

TEST_F(ReportQuery, ColumnValuesAreDistinctWithoutCaseAndSorted) {
    // Values compare through the collator, so spellings differing only in case count once, the
    // first one read is kept ("Alpha" from row 2, "beta" from row 1), and the empty value sorts
    // first.
    const GatewayReport r = Loaded("N;V\r\n1;beta\r\n2;Alpha\r\n3;BETA\r\n4;alpha\r\n5;gamma\r\n"
                                   "6;\r\n7;\xC9t\xE9\r\n8;\xE9T\xC9\r\n");
    EXPECT_EQ(r.ColumnValues(1, collator), (Lines{"", "Alpha", "beta", "gamma", "\xC9t\xE9"}));
    // A column index past the last column gives no values.
    EXPECT_TRUE(r.ColumnValues(9, collator).empty());
}

TEST(TextCollator, ComparesWithoutCaseInTheCodePage) {
    const TextCollator latin("windows-1252", "C.UTF-8");
    EXPECT_EQ(latin.Compare("abc", "ABC"), 0);
    EXPECT_EQ(latin.Compare("\xC9t\xE9", "\xE9T\xC9"), 0); // É and é
    EXPECT_LT(latin.Compare("a", "B"), 0);
    EXPECT_GT(latin.Compare("b", "A"), 0);
    EXPECT_LT(latin.Compare("ab", "abc"), 0);
    // The NUL inside "a\0b" counts as a character, so the comparison does not stop at it.
    EXPECT_NE(latin.Compare(std::string("a\0b", 3), "a"), 0);
    // Bytes the code page leaves undefined still compare.
    EXPECT_NE(latin.Compare("\x81", "\x8D"), 0);
    // A locale the host lacks falls back instead of failing.
    const TextCollator fallback("windows-1252", "xx_NOWHERE.UTF-8");
    EXPECT_EQ(fallback.Compare("abc", "ABC"), 0);
}

} // namespace
} // namespace wd::monitor
