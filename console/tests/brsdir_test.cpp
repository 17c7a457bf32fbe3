/*
 * Tests the folder browser by running BrowseFolder for real and acting on its modal window through
 * ModalDriver steps. Each step receives the window while it is open, and the steps run in order.
 * The fixture makes scratch drives D (fixed, holding a few folders), R (CD-ROM) and X (network).
 * The tests cover start-path selection, paths outside the tree, the root refusing OK, cancelling,
 * listing on expand, and backslashes inside folder names.
 */
#include "wd/console/brsdir.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "drive_fixture.h"
#include "forms_test_support.h"
#include "modal_driver.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;
using test::ModalDriver;

class BrowseFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only D gets folders, and its host path is kept for building them and for expected
        // results.
        d_ = drives_.Add('D', "fixed", "DATA");
        drives_.Add('R', "cdrom", "DISC1");
        drives_.Add('X', "network", "", "\\\\server\\share");
        for (const char* f : {"WINDOWS/SYSTEM", "WINDOWS/Fonts", "Program Files", "TEMP"})
            fs::create_directories(d_ / f);
        // BrowseFolder uses this as its window title, which the first test checks.
        BrowseCaption = "Backup folder";
    }

    // Runs BrowseFolder with the steps acting on its window.
    bool Browse(const std::string& start, uint8_t mode, std::deque<ModalDriver::Step> steps,
                std::string& out) {
        // The driver exists before BrowseFolder opens its window. Afterwards every step must have
        // run and the dialog must have closed within the driver's time limit.
        ModalDriver driver(std::move(steps));
        const bool chosen = BrowseFolder(start, mode, out);
        EXPECT_TRUE(driver.Finished());
        EXPECT_FALSE(driver.TimedOut());
        return chosen;
    }

    test::ScratchDrives drives_;
    fs::path d_;
};

TfrmBrsDir* BrsDirForm(QWidget* w) {
    return qobject_cast<TfrmBrsDir*>(w);
}

// "(none)" stands for no selected node, so the tests can compare strings.
std::string Selected(TfrmBrsDir* f) {
    FolderNode* node = f->SelectedNode();
    return node ? node->Data.Path : "(none)";
}

ModalDriver::Step Click(const char* button) {
    return [button](QWidget* w) {
        QTest::mouseClick(test::Find<QPushButton>(w, button), Qt::LeftButton);
        return true;
    };
}

// The start folder comes up selected, with its parent expanded, and OK returns its path.
TEST_F(BrowseFolderTest, StartFolderIsSelectedAndOkReturnsIt) {
    std::string out = "unchanged";
    const bool chosen = Browse(
        "D:\\WINDOWS", 0,
        {[](QWidget* w) {
             TfrmBrsDir* f = BrsDirForm(w);
             EXPECT_EQ(f->windowTitle(), "Backup folder");
             EXPECT_EQ(f->lblPath->text(), "D:\\WINDOWS");
             EXPECT_EQ(Selected(f), "D:\\WINDOWS");
             EXPECT_TRUE(f->btnOK->isEnabled());
             EXPECT_TRUE(f->TreeView->isExpanded(f->Model()->IndexOf(f->SelectedNode()->Parent)));
             test::SaveScreenshot(f, "folder_browser");
             return true;
         },
         Click("btnOK")},
        out);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(out, "D:\\WINDOWS");
}

// Only exact matches select a node: a different letter case or a trailing backslash is not found.
// A missing folder on a known drive keeps the start path even on Cancel. An unknown drive empties
// the result, and then even OK returns false.
TEST_F(BrowseFolderTest, StartPathNotInTheTree) {
    const struct {
        std::string start;
        const char* button;
        bool chosen;
        std::string out;
        std::string label;
    } cases[] = {
        // Another letter case: nothing selected, the start path stays.
        {"D:\\windows", "btnOK", true, "D:\\windows", "D:\\windows"},
        {"D:\\windows", "btnCancel", false, "D:\\windows", "D:\\windows"},
        // A folder that does not exist: the same.
        {"D:\\NOWHERE", "btnOK", true, "D:\\NOWHERE", "D:\\NOWHERE"},
        {"D:\\NOWHERE", "btnCancel", false, "D:\\NOWHERE", "D:\\NOWHERE"},
        {"D:\\TEMP\\", "btnCancel", false, "D:\\TEMP\\", "D:\\TEMP\\"},
        // A drive that does not exist: the start path is dropped.
        {"Q:\\DATA", "btnCancel", false, "", ""},
        {"Q:\\DATA", "btnOK", false, "", ""},
    };
    for (const auto& c : cases) {
        // Preset so the cases show that BrowseFolder always writes out.
        std::string out = "unchanged";
        const bool chosen = Browse(c.start, 0,
                                   {[&](QWidget* w) {
                                        TfrmBrsDir* f = BrsDirForm(w);
                                        EXPECT_EQ(Selected(f), "(none)") << c.start;
                                        EXPECT_EQ(f->lblPath->text().toStdString(), c.label);
                                        return true;
                                    },
                                    Click(c.button)},
                                   out);
        EXPECT_EQ(chosen, c.chosen) << c.start << " " << c.button;
        EXPECT_EQ(out, c.out) << c.start << " " << c.button;
    }
}

// With the root selected, neither a direct OK click nor close() ends the dialog; choosing a drive
// enables OK.
TEST_F(BrowseFolderTest, RootSelectedRefusesOkAndClosing) {
    std::string out;
    const bool chosen = Browse("", 0,
                               {[](QWidget* w) {
                                    TfrmBrsDir* f = BrsDirForm(w);
                                    EXPECT_EQ(Selected(f), "My Computer");
                                    EXPECT_EQ(f->lblPath->text(), "My Computer");
                                    EXPECT_FALSE(f->btnOK->isEnabled());
                                    f->btnOKClick();
                                    f->close();
                                    EXPECT_TRUE(f->isVisible())
                                        << "closing is refused while the root is selected";
                                    return true;
                                },
                                [](QWidget* w) {
                                    // The user picks drive D:.
                                    TfrmBrsDir* f = BrsDirForm(w);
                                    const FolderNode* d =
                                        FolderTree::ChildByPath(f->Model()->Tree().Root(), "D:\\");
                                    f->TreeView->setCurrentIndex(f->Model()->IndexOf(d));
                                    EXPECT_TRUE(f->btnOK->isEnabled());
                                    EXPECT_EQ(f->lblPath->text(), "D:\\");
                                    return true;
                                },
                                Click("btnOK")},
                               out);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(out, "D:\\");
}

// Escape and closing the window both count as Cancel and leave the start path in out.
TEST_F(BrowseFolderTest, EscapeAndTheCloseCommandCancel) {
    for (const bool escape : {true, false}) {
        std::string out;
        const bool chosen = Browse("D:\\TEMP", 0, {[escape](QWidget* w) {
                                       if (escape)
                                           QTest::keyClick(w, Qt::Key_Escape);
                                       else
                                           w->close();
                                       return true;
                                   }},
                                   out);
        EXPECT_FALSE(chosen);
        EXPECT_EQ(out, "D:\\TEMP");
    }
}

// Children are listed only when a node is first expanded, and the list is sorted without regard to
// case. Expanding and collapsing a folder switch its image between open and closed.
TEST_F(BrowseFolderTest, OpeningANodeInTheViewListsIt) {
    std::string out;
    Browse("", 1,
           {[](QWidget* w) {
                TfrmBrsDir* f = BrsDirForm(w);
                FolderTreeModel* m = f->Model();
                FolderNode* root = m->Tree().Root();
                EXPECT_EQ(m->rowCount(m->IndexOf(root)), 3) << "D:, R: (mode 1) and X:";
                // A drive's text is its letter and its volume label in brackets.
                EXPECT_EQ(m->data(m->IndexOf(root->Children[1].get()), Qt::DisplayRole).toString(),
                          "R: - [DISC1]");
                FolderNode* d = FolderTree::ChildByPath(root, "D:\\");
                f->TreeView->expand(m->IndexOf(d));
                EXPECT_TRUE(d->Listed());
                QStringList names;
                for (int r = 0; r < m->rowCount(m->IndexOf(d)); ++r)
                    names << m->index(r, 0, m->IndexOf(d)).data().toString();
                EXPECT_EQ(names, QStringList({"Program Files", "TEMP", "WINDOWS"}));
                FolderNode* windows = FolderTree::ChildByPath(d, "D:\\WINDOWS");
                f->TreeView->expand(m->IndexOf(windows));
                EXPECT_EQ(windows->ImageIndex, imgFolderOpen);
                f->TreeView->collapse(m->IndexOf(windows));
                EXPECT_EQ(windows->ImageIndex, imgFolderClosed);
                f->TreeView->setCurrentIndex(m->IndexOf(windows));
                return true;
            },
            Click("btnOK")},
           out);
    EXPECT_EQ(out, "D:\\WINDOWS");
}

// A folder whose name holds a "\\" is shown by that name and comes back as the host path
// of that very folder.
TEST_F(BrowseFolderTest, AFolderWithABackslashInItsNameComesBackAsItsHostPath) {
    // Two different folders: one whose host name holds a backslash, and a "slash" folder nested
    // inside "back".
    fs::create_directories(d_ / "back\\slash");
    fs::create_directories(d_ / "back" / "slash");
    std::string out;
    Browse("", 0,
           {[](QWidget* w) {
                TfrmBrsDir* f = BrsDirForm(w);
                FolderTreeModel* m = f->Model();
                FolderNode* d = FolderTree::ChildByPath(m->Tree().Root(), "D:\\");
                f->TreeView->expand(m->IndexOf(d));
                QStringList names;
                for (int r = 0; r < m->rowCount(m->IndexOf(d)); ++r)
                    names << m->index(r, 0, m->IndexOf(d)).data().toString();
                // The case-blind sort puts both lower-case names before "Program Files".
                EXPECT_EQ(names,
                          QStringList({"back", "back\\slash", "Program Files", "TEMP", "WINDOWS"}));
                // Row 1 is the folder with the backslash in its name, not the nested one.
                f->TreeView->setCurrentIndex(m->index(1, 0, m->IndexOf(d)));
                return true;
            },
            Click("btnOK")},
           out);
    EXPECT_EQ(out, (d_ / "back\\slash").string());
}

} // namespace
} // namespace wd::console
