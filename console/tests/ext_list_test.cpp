/*
 * Checks the extension table in the configuration record and the window-free list editor TExtList.
 * StoredExtension turns a typed pattern into its stored form. WriteExtensionTable and
 * ReadExtensionTable move lines to and from the fixed slots of a TConfigRecord. TExtList holds the
 * enabled, default and focus flags that its event handlers update. The TExtList tests call
 * FormActivate before any handler, then drive ebxExtChange, btnAddClick, lbxExtClick and the
 * delete actions, checking the flags after each step. ScriptedBoxes records every message box
 * shown, so the error text can be compared.
 */
#include "wd/console/ext_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "scripted_boxes.h"
#include "wd/common/message_table.h"

namespace wd::console {
namespace {

using Lines = std::vector<std::string>;

TEST(ExtensionTable, StoredForm) {
    const struct {
        std::string line, stored;
    } cases[] = {
        {"EXE", "EXE"}, {"E", "E"},     {"E*", "E??"}, {"*", "???"},
        {"*X", "???"},  {"X*Z", "X??"}, {"D?", "D?"},  {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredExtension(c.line), c.stored) << c.line;
}

TEST(ExtensionTable, WrittenAndReadBack) {
    TConfigRecord r = FreshConfig();
    // Bytes behind an entry's zero byte keep what they held.
    std::memset(r.RtExtensions, 'Q', sizeof r.RtExtensions);
    WriteExtensionTable({"EXE", "E", "*", "D*"}, r.RtExtCount, r.RtExtensions);
    EXPECT_EQ(r.RtExtCount, 4);
    EXPECT_EQ(std::string(r.RtExtensions[0], 4), std::string("EXE\0", 4));
    EXPECT_EQ(std::string(r.RtExtensions[1], 4), std::string("E\0QQ", 4));
    EXPECT_EQ(std::string(r.RtExtensions[2], 4), std::string("???\0", 4));
    EXPECT_EQ(std::string(r.RtExtensions[3], 4), std::string("D??\0", 4));
    // Slot 4 is past the count of four, so the writer must stop at the count rather than clear the
    // rest of the table.
    EXPECT_EQ(std::string(r.RtExtensions[4], 4), "QQQQ") << "entries past the count untouched";
    EXPECT_EQ(ReadExtensionTable(r.RtExtCount, r.RtExtensions), (Lines{"EXE", "E", "???", "D??"}));
    // A count from a damaged file is cut to the table; an entry without its zero byte ends
    // at the entry's end.
    EXPECT_EQ(ReadExtensionTable(200, r.RtExtensions).size(), kExtensionSlots);
    // Slot 4 still holds four 'Q' bytes with no zero, so the read returns all four bytes as the
    // fifth line.
    EXPECT_EQ(ReadExtensionTable(5, r.RtExtensions)[4], "QQQQ");
}

// An empty list leaves OK disabled, and sixteen lines fill the list, which disables the edit. Add
// and Remove always start off with OK as the default button, and focus goes to the edit only when
// the edit is enabled.
TEST(ExtensionList, Opening) {
    const struct {
        Lines lines;
        bool edit, ok;
    } cases[] = {
        {{}, true, false},
        {{"EXE", "COM"}, true, true},
        {Lines(16, "X"), false, true},
    };
    for (const auto& c : cases) {
        TExtList s(c.lines);
        s.FormActivate();
        EXPECT_EQ(s.EditEnabled, c.edit);
        EXPECT_EQ(s.OkEnabled, c.ok);
        EXPECT_FALSE(s.AddEnabled);
        EXPECT_FALSE(s.RemoveEnabled);
        EXPECT_EQ(s.Default, TExtList::DefaultButton::OK);
        EXPECT_EQ(s.FocusEdit, c.edit);
    }
}

// Blanks are dropped and letters are upper-cased as they are typed, so "a b" becomes "AB". Any
// remaining text enables Add and makes it the default button; text made only of blanks clears to
// "" and hands the default back to OK.
TEST(ExtensionList, TypingDropsBlanksAndUpperCases) {
    TExtList s;
    s.FormActivate();
    s.ebxExtChange("a b");
    EXPECT_EQ(s.EditText, "AB");
    EXPECT_TRUE(s.AddEnabled);
    EXPECT_EQ(s.Default, TExtList::DefaultButton::Add);
    s.ebxExtChange("  ");
    EXPECT_EQ(s.EditText, "");
    EXPECT_FALSE(s.AddEnabled);
    EXPECT_EQ(s.Default, TExtList::DefaultButton::OK);
}

// The box text is the typed text, " - ", the message, a blank, and then the refused characters
// found in it. "C:M" ends in ":" and "<|>" ends in "<|>". The refused line is not added, and the
// edit is cleared.
TEST(ExtensionList, AddingRefusedCharactersShowsTheErrorBox) {
    test::ScriptedBoxes boxes;
    TExtList s({"EXE"});
    s.FormActivate();
    s.ebxExtChange("C:M");
    s.btnAddClick();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, platform::DIALOG_ERROR);
    EXPECT_EQ(boxes.shown[0].text, "C:M - " + common::MsgText("IllegalFileNameChar") + " :");
    EXPECT_EQ(s.Lines, Lines{"EXE"});
    EXPECT_EQ(s.EditText, "");

    s.ebxExtChange("<|>");
    s.btnAddClick();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, "<|> - " + common::MsgText("IllegalFileNameChar") + " <|>");
}

TEST(ExtensionList, AddingAndDeleting) {
    test::ScriptedBoxes boxes;
    TExtList s({"EXE", "COM"});
    s.FormActivate();
    // Already listed (without regard to case): nothing added, the last line selected.
    s.ebxExtChange("exe");
    s.btnAddClick();
    EXPECT_EQ(s.Lines, (Lines{"EXE", "COM"}));
    // The selection lands on COM, the last line, not on EXE that matched, and having a selection
    // enables Remove.
    EXPECT_EQ(s.Selected, (std::vector<bool>{false, true}));
    EXPECT_TRUE(s.RemoveEnabled);
    // A new one is added and selected as well as what was selected before.
    s.ebxExtChange("d*");
    s.btnAddClick();
    EXPECT_EQ(s.Lines, (Lines{"EXE", "COM", "D*"}));
    EXPECT_EQ(s.Selected, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(s.EditText, "");
    EXPECT_EQ(s.Default, TExtList::DefaultButton::OK);
    // Fill up to 16: the edit is disabled; deleting enables it again.
    for (int i = 0; s.Lines.size() < 16; ++i) {
        EXPECT_TRUE(s.EditEnabled);
        // The numbered names differ from each other and from the lines already listed, so none is
        // refused as already listed. Starting from three lines, thirteen adds reach sixteen.
        s.ebxExtChange("X" + std::to_string(i));
        s.btnAddClick();
    }
    EXPECT_FALSE(s.EditEnabled);
    EXPECT_FALSE(s.FocusEdit);
    // Clicking with every line unselected clears the selection, which turns Remove off.
    s.lbxExtClick(std::vector<bool>(16, false));
    EXPECT_FALSE(s.RemoveEnabled);
    s.lbxExtDeleteKey(); // Delete key with nothing selected: nothing
    EXPECT_EQ(s.Lines.size(), 16u);
    std::vector<bool> first(16, false);
    first[0] = true;
    // Deleting the selected EXE makes COM the first line. Dropping below sixteen lines enables the
    // edit again and gives it the focus, and with nothing left selected Remove goes off.
    s.lbxExtClick(first);
    s.lbxExtDeleteKey();
    EXPECT_EQ(s.Lines.size(), 15u);
    EXPECT_EQ(s.Lines.front(), "COM");
    EXPECT_TRUE(s.EditEnabled);
    EXPECT_TRUE(s.FocusEdit);
    EXPECT_FALSE(s.RemoveEnabled);
    // Deleting every line disables OK.
    s.lbxExtClick(std::vector<bool>(15, true));
    s.btnRemoveClick();
    EXPECT_TRUE(s.Lines.empty());
    EXPECT_FALSE(s.OkEnabled);
    // Neither the already-listed add nor any deletion showed a box.
    EXPECT_TRUE(boxes.shown.empty());
}

} // namespace
} // namespace wd::console
