// The monitor's list and text helpers.
#include <gtest/gtest.h>

#include <filesystem>

#include "wd/monitor/str_util.h"
#include "wd/platform/drives.h"
#include "wd/platform/module.h"

namespace wd::monitor {
namespace {

// SplitList appends to the list it is given and drops only a trailing empty field: "," gives one
// empty field, ",," two. SplitCommaList splits the same way on ',' and yields nothing for a null
// text.
TEST(StrUtil, SplitKeepsEmptyFieldsExceptAtTheEnd) {
    const struct {
        const char* text;
        char separator;
        StringList items;
    } cases[] = {
        {"a,b", ',', {"a", "b"}},
        {"a,,b", ',', {"a", "", "b"}},
        {",a", ',', {"", "a"}},
        {"a,", ',', {"a"}},
        {",", ',', {""}},
        {",,", ',', {"", ""}},
        {"", ',', {}},
        {"a;;c", ';', {"a", "", "c"}},
        {"a,b;c", ';', {"a,b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The list starts with an entry so the test shows that the split appends after it instead
        // of replacing it.
        StringList list{"kept"};
        SplitList(c.text, c.separator, list);
        StringList expected{"kept"};
        expected.insert(expected.end(), c.items.begin(), c.items.end());
        EXPECT_EQ(list, expected);
        if (c.separator == ',') {
            StringList commas;
            SplitCommaList(c.text, commas);
            EXPECT_EQ(commas, c.items);
        }
    }
    StringList none;
    SplitCommaList(nullptr, none);
    EXPECT_TRUE(none.empty());
}

// Both splits cut each overlong field to its first 254 characters and leave the other fields
// whole.
TEST(StrUtil, LongFieldsKeepTheirFirst254Characters) {
    const std::string field(300, 'x');
    StringList semicolons, commas;
    SplitList(field + ";b", ';', semicolons);
    SplitCommaList(("a," + field).c_str(), commas);
    EXPECT_EQ(semicolons, (StringList{std::string(254, 'x'), "b"}));
    EXPECT_EQ(commas, (StringList{"a", std::string(254, 'x')}));
}

// Joining puts a comma between items and none at the ends, so splitting the result gives the items
// back.
TEST(StrUtil, JoinGivesWhatSplitTakesApart) {
    EXPECT_EQ(JoinCommaList({}), "");
    EXPECT_EQ(JoinCommaList({"a"}), "a");
    EXPECT_EQ(JoinCommaList({"a", "b"}), "a,b");
    StringList again;
    SplitCommaList(JoinCommaList({"a", "b"}).c_str(), again);
    EXPECT_EQ(again, (StringList{"a", "b"}));
}

// Only spaces are trimmed, from both ends; tabs, CR and LF stay.
TEST(StrUtil, TrimBlanksDropsOnlyBlanks) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"", ""},        {"   ", ""},     {"  a b  ", "a b"},
        {"x\t ", "x\t"}, {" \tx", "\tx"}, {"\r\n", "\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimBlanks(c.in), c.out) << c.in;
}

TEST(StrUtil, ProgramDirFileNamesAFileBesideTheProgram) {
    const std::string name = ProgramDirFile("wdfw.rep");
    // ProgramDirFile joins the name to the program's folder with a backslash, and ResolvePath maps
    // that to the file beside the program.
    EXPECT_EQ(name.substr(name.size() - 9), "\\wdfw.rep");
    const auto folder = std::filesystem::path(platform::ProgramPath()).parent_path();
    EXPECT_EQ(platform::ResolvePath(name), (folder / "wdfw.rep").string());
}

} // namespace
} // namespace wd::monitor
