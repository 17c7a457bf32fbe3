// The test variant's script and call log: the programs' state tests depend on both.
#include <gtest/gtest.h>

#include "../src/script.h"

namespace wd::outside::welkaro {
namespace {

TEST(ScriptLine, StepsInOrder) {
    // Steps are separated by blanks or tabs, as the tab before copy shows.
    auto steps = ParseScriptLine("progress=37 date=1999-3-7\tcopy=/tmp/n.txt sleep=5 "
                                 "wait=/tmp/go done=6");
    ASSERT_TRUE(steps);
    ASSERT_EQ(steps->size(), 6u);
    EXPECT_EQ((*steps)[0].kind, ScriptStep::Progress);
    EXPECT_EQ((*steps)[0].value, 37);
    EXPECT_EQ((*steps)[1].kind, ScriptStep::Date);
    // A date splits into year, month and day.
    EXPECT_EQ((*steps)[1].date[0], 1999);
    EXPECT_EQ((*steps)[1].date[1], 3);
    EXPECT_EQ((*steps)[1].date[2], 7);
    EXPECT_EQ((*steps)[2].path, "/tmp/n.txt");
    // The sleep step keeps its number.
    EXPECT_EQ((*steps)[3].value, 5);
    EXPECT_EQ((*steps)[4].kind, ScriptStep::Wait);
    EXPECT_EQ((*steps)[5].kind, ScriptStep::Done);
    EXPECT_EQ((*steps)[5].value, 6);
}

TEST(ScriptLine, UnreadableLinesAreRefused) {
    // Unknown keys, values that are not numbers, empty values, negative sleeps, dates without
    // exactly three parts, a bare key that needs a value, and fail with a value or beside another
    // step are all refused.
    for (const char* line : {"progress=37 fail", "fail=1", "date=1999-3", "date=1999-3-7-1",
                             "sleep=-1", "done=x", "done=", "copy=", "bogus=1", "progress"}) {
        EXPECT_FALSE(ParseScriptLine(line)) << line;
    }
    // fail alone on its line is a step.
    auto fail = ParseScriptLine("fail");
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->front().kind, ScriptStep::Fail);
}

TEST(ScriptLines, CommentsAndEmptyLinesAreNoCalls) {
    // CR is dropped, and lines starting with # or holding only blanks are skipped. The remaining
    // lines are trimmed at both ends.
    EXPECT_EQ(ScriptLines("# notice\r\ndone=5\r\n\r\n  \n  progress=37 done=0  \n#end"),
              (std::vector<std::string>{"done=5", "progress=37 done=0"}));
}

TEST(Quoted, LineBreaksQuotesAndBackslashesAreEscaped) {
    // The text is wrapped in quotes; CR, LF, the quote, backslash, tab and DEL become \xHH, while
    // blanks stay as they are.
    EXPECT_EQ(Quoted("7 Mar\r\n\"C:\\x\"\t\x7F ok"),
              "\"7 Mar\\x0D\\x0A\\x22C:\\x5Cx\\x22\\x09\\x7F ok\"");
}

} // namespace
} // namespace wd::outside::welkaro
