/*
 * Drives the Qt form TfrmExt through EditExtensions, the modal call that shows a record's
 * extension table, lets the user edit it and writes it back. Each test fills a TConfigRecord with
 * SetRtExtensions, then gives ModalDriver a queue of steps. Each step receives the open window,
 * acts on it with QTest clicks and keys, and returns true. Edit wraps the call and checks that
 * every step ran without a time-out. After the dialog closes, a test either compares the record
 * byte for byte with a copy or reads the table back, to show whether OK wrote it and Escape left
 * it alone.
 */
#include "wd/console/extlst.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "forms_test_support.h"
#include "modal_driver.h"
#include "scripted_boxes.h"

namespace wd::console {
namespace {

using test::ModalDriver;
using Lines = std::vector<std::string>;

// qobject_cast gives null when the window is not a TfrmExt.
TfrmExt* ExtForm(QWidget* w) {
    return qobject_cast<TfrmExt*>(w);
}

// Reads column 0 of each model row, which is the text the list view shows, in row order.
QStringList Shown(TfrmExt* f) {
    QStringList lines;
    for (int r = 0; r < f->lbxExt->model()->rowCount(); ++r)
        lines << f->lbxExt->model()->index(r, 0).data().toString();
    return lines;
}

// Runs EditExtensions on a table of the record with the steps acting on its window.
bool Edit(TConfigRecord& r, std::deque<ModalDriver::Step> steps) {
    // The driver is created before the blocking call so that its steps are already queued when the
    // modal window opens.
    ModalDriver driver(std::move(steps));
    const bool ok = EditExtensions(r.RtExtCount, r.RtExtensions);
    // Finished is true only once the queue has been emptied; a step that never got its window
    // leaves it false.
    EXPECT_TRUE(driver.Finished());
    EXPECT_FALSE(driver.TimedOut());
    return ok;
}

// Pressing OK on an unchanged list must alter no byte of the record. The memcmp covers the whole
// structure, including bytes after each entry's zero and the count.
TEST(EditExtensions, ListsTheTableAndOkWritesItBackUnchanged) {
    TConfigRecord r = FreshConfig();
    SetRtExtensions(r, {"EXE", "COM", "XL?", "DO?"});
    const TConfigRecord before = r;
    const bool ok = Edit(r, {[](QWidget* w) {
                                 TfrmExt* f = ExtForm(w);
                                 EXPECT_EQ(Shown(f), QStringList({"EXE", "COM", "XL?", "DO?"}));
                                 // This is the same starting state that TExtList::FormActivate
                                 // sets in the window-free tests: focus in the edit, Add and
                                 // Remove off, OK the default.
                                 EXPECT_EQ(f->focusWidget(), f->ebxExt);
                                 EXPECT_FALSE(f->btnAdd->isEnabled());
                                 EXPECT_FALSE(f->btnRemove->isEnabled());
                                 EXPECT_TRUE(f->btnOK->isDefault());
                                 // Saves an image of the form under the name "extension_list".
                                 test::SaveScreenshot(f, "extension_list");
                                 return true;
                             },
                             [](QWidget* w) {
                                 QTest::mouseClick(ExtForm(w)->btnOK, Qt::LeftButton);
                                 return true;
                             }});
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

TEST(EditExtensions, TypingAndEnter) {
    TConfigRecord r = FreshConfig();
    SetRtExtensions(r, {"EXE"});
    const bool ok = Edit(r, {[](QWidget* w) {
                                 TfrmExt* f = ExtForm(w);
                                 QTest::keyClicks(f->ebxExt, "a b");
                                 // The edit applies the same upper-casing and blank dropping as
                                 // ebxExtChange, and non-empty text makes Add the default, so
                                 // Return below goes to Add.
                                 EXPECT_EQ(f->ebxExt->text(), "AB");
                                 EXPECT_TRUE(f->btnAdd->isDefault());
                                 // Enter with text adds it.
                                 QTest::keyClick(f->ebxExt, Qt::Key_Return);
                                 EXPECT_EQ(Shown(f), QStringList({"EXE", "AB"}));
                                 EXPECT_EQ(f->ebxExt->text(), "");
                                 // The newly added line is selected, which enables Remove.
                                 EXPECT_TRUE(f->btnRemove->isEnabled());
                                 QTest::keyClicks(f->ebxExt, "*");
                                 // Return with "*" in the edit adds a third line and empties the
                                 // edit again, so the next step's Return finds the edit empty.
                                 QTest::keyClick(f->ebxExt, Qt::Key_Return);
                                 return true;
                             },
                             [](QWidget* w) {
                                 // Enter with an empty edit presses OK.
                                 QTest::keyClick(ExtForm(w)->ebxExt, Qt::Key_Return);
                                 return true;
                             }});
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadExtensionTable(r.RtExtCount, r.RtExtensions), (Lines{"EXE", "AB", "???"}));
}

TEST(EditExtensions, RefusedCharactersAndDeleteKey) {
    test::ScriptedBoxes boxes;
    TConfigRecord r = FreshConfig();
    SetRtExtensions(r, {"EXE", "COM"});
    const TConfigRecord before = r;
    const bool ok = Edit(r, {[](QWidget* w) {
                                 TfrmExt* f = ExtForm(w);
                                 // The keys are upper-cased to "C:M", which is why the box text
                                 // checked at the end starts with "C:M - ".
                                 QTest::keyClicks(f->ebxExt, "c:m");
                                 QTest::mouseClick(f->btnAdd, Qt::LeftButton);
                                 EXPECT_EQ(Shown(f), QStringList({"EXE", "COM"}));
                                 EXPECT_EQ(f->ebxExt->text(), "");
                                 // Select both lines and press Delete on the list.
                                 f->lbxExt->selectAll();
                                 EXPECT_TRUE(f->btnRemove->isEnabled());
                                 // Delete pressed on the list removes every selected line, exactly
                                 // as btnRemoveClick does. An empty list disables OK, and with no
                                 // selection left Remove goes off as well.
                                 QTest::keyClick(f->lbxExt, Qt::Key_Delete);
                                 EXPECT_TRUE(Shown(f).isEmpty());
                                 EXPECT_FALSE(f->btnOK->isEnabled());
                                 EXPECT_FALSE(f->btnRemove->isEnabled());
                                 return true;
                             },
                             [](QWidget* w) {
                                 // Escape is sent to the window itself. It closes the dialog with
                                 // false, and the record stays byte-identical, so the deletions
                                 // made in the first step are never written.
                                 QTest::keyClick(w, Qt::Key_Escape);
                                 return true;
                             }});
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.substr(0, 6), "C:M - ");
}

// Fifteen lines leave the edit enabled. Adding a sixteenth disables it, and removing one enables
// it again.
TEST(EditExtensions, SixteenLinesDisableTheEdit) {
    TConfigRecord r = FreshConfig();
    Lines fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen.push_back("E" + std::to_string(i));
    SetRtExtensions(r, fifteen);
    const bool ok = Edit(r, {[](QWidget* w) {
                                 TfrmExt* f = ExtForm(w);
                                 EXPECT_TRUE(f->ebxExt->isEnabled());
                                 QTest::keyClicks(f->ebxExt, "new");
                                 QTest::mouseClick(f->btnAdd, Qt::LeftButton);
                                 EXPECT_FALSE(f->ebxExt->isEnabled());
                                 // Setting the current index to row 0 selects E0, so Remove has
                                 // something to remove.
                                 f->lbxExt->setCurrentIndex(f->lbxExt->model()->index(0, 0));
                                 QTest::mouseClick(f->btnRemove, Qt::LeftButton);
                                 EXPECT_TRUE(f->ebxExt->isEnabled());
                                 EXPECT_EQ(Shown(f).size(), 15);
                                 return true;
                             },
                             [](QWidget* w) {
                                 QTest::mouseClick(ExtForm(w)->btnOK, Qt::LeftButton);
                                 return true;
                             }});
    EXPECT_TRUE(ok);
    const Lines written = ReadExtensionTable(r.RtExtCount, r.RtExtensions);
    ASSERT_EQ(written.size(), 15u);
    // E0 was removed, so E1 comes first. "new" was typed in lower case and written as "NEW" at the
    // end.
    EXPECT_EQ(written.front(), "E1");
    EXPECT_EQ(written.back(), "NEW");
}

} // namespace
} // namespace wd::console
