/*
 * Tests FolderTree, the tree of drives and folders, and its text helpers against drives made by
 * ScratchDrives. InitTree builds a root node with one child per drive, each holding one
 * placeholder child so that it shows an open button. Expanded lists a node's subfolders on the
 * first opening only, and Collapsed switches the image back. A start path given to InitTree is
 * walked by opening each node along the way. The deepest node reached becomes StartNode, and the
 * cases show when StartPath is kept or cleared. The helpers here read a node's children by their
 * text.
 */
#include "wd/console/folder_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "drive_fixture.h"
#include "wd/platform/files.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;

// The texts of a node's children, in their order in the tree.
std::vector<std::string> Texts(const FolderNode* node) {
    std::vector<std::string> texts;
    for (const auto& child : node->Children)
        texts.push_back(child->Text);
    return texts;
}

// Any child counts, whether a placeholder or a listed folder, because either one gives the node
// its open button.
bool HasOpenButton(const FolderNode* node) {
    return !node->Children.empty();
}

// Returns the first child with that text, or null if there is none.
FolderNode* Child(const FolderNode* node, const std::string& text) {
    for (const auto& child : node->Children)
        if (child->Text == text)
            return child.get();
    return nullptr;
}

// A path shows only its last part, so "C:\WINDOWS\SYSTEM" shows "SYSTEM". A drive root, drive
// texts with a label and plain names show whole, and a host path is cut after its last "/", which
// keeps a backslash inside the name.
TEST(FolderTreeText, DisplayText) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"C:\\", "C:\\"},
        {"D: - [DATA]", "D: - [DATA]"},
        {"X: - [share on 'server']", "X: - [share on 'server']"},
        {"C:\\WINDOWS", "WINDOWS"},
        {"C:\\WINDOWS\\SYSTEM", "SYSTEM"},
        {"My Computer", "My Computer"},
        {"C:NAME", ":NAME"},                 // no backslash: from the second character
        {"/srv/back\\slash", "back\\slash"}, // a host path: all after its last "/"
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayText(c.text), c.shown) << c.text;
}

// With no label, the text is the drive root. A plain label goes in brackets. A "\\"-label becomes
// "<last part> on '<the rest>'", so "\\host\dept\docs" gives "docs on 'host\dept'".
TEST(FolderTreeText, DriveNodeText) {
    const struct {
        char letter;
        std::string label, text;
    } cases[] = {
        {'E', "", "E:\\"},
        {'D', "DATA", "D: - [DATA]"},
        {'X', "\\\\server\\share", "X: - [share on 'server']"},
        {'Y', "\\\\host\\dept\\docs", "Y: - [docs on 'host\\dept']"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveNodeText(c.letter, c.label), c.text) << c.label;
}

// Names are compared without regard to case; "alpha" and "Alpha" tie that way, and the lower-case
// one is placed first. A digit and "_" come before letters, and "beta" comes before "Beta2"
// because it is a prefix of it.
TEST(FolderTreeText, SystemOrderOfNames) {
    std::vector<std::string> names = {"Zeta", "beta", "Alpha", "alpha", "_tmp", "10", "Beta2"};
    std::stable_sort(names.begin(), names.end(), NodeTextLess);
    EXPECT_EQ(names,
              (std::vector<std::string>{"10", "_tmp", "alpha", "Alpha", "beta", "Beta2", "Zeta"}));
}

class FolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // D: is a fixed drive labelled DATA. Its folder is where the tree of folders below is
        // built.
        d_ = drives_.Add('D', "fixed", "DATA");
        // WINDOWS has visible subfolders and a dotted one. The three "only" folders each hold a
        // single thing that must not give an open button: a hidden folder, a ".h" folder or a
        // file. ".config" and "file.txt" at the root must stay out of the listing.
        for (const char* f :
             {"WINDOWS/SYSTEM/deep", "WINDOWS/Fonts", "WINDOWS/.cache", "Zeta", "alpha", "Beta",
              "onlyhidden/secret", "onlydot/.h", "onlyfiles", ".config"})
            fs::create_directories(d_ / f);
        test::WriteFile(d_ / "onlyfiles" / "a.txt", "x");
        test::WriteFile(d_ / "file.txt", "x");
        // The hidden attribute is set through the platform under the D: path, the same view the
        // tree reads.
        ASSERT_TRUE(
            platform::SetFileAttributes("D:\\onlyhidden\\secret", platform::FILE_ATTRIBUTE_HIDDEN));
    }
    test::ScratchDrives drives_;
    fs::path d_;
};

TEST_F(FolderTreeTest, DrivesWithTheirTypesAndLabels) {
    drives_.Add('A', "removable", "RESCUE");
    drives_.Add('E', "fixed");
    drives_.Add('M', "ramdisk", "RAM");
    drives_.Add('R', "cdrom", "DISC1");
    drives_.Add('X', "network", "", "\\\\server\\share");
    // The last argument leaves B: without a diskette. It is still listed, and its empty
    // placeholder shows that it was never read.
    drives_.Add('B', "removable", "", "", false); // no diskette: still listed, never asked
    const struct {
        uint8_t mode;
        std::vector<std::string> texts;
    } cases[] = {
        {0, {"A:\\", "B:\\", "D: - [DATA]", "E:\\", "M: - [RAM]", "X: - [share on 'server']"}},
        {1,
         {"A:\\", "B:\\", "D: - [DATA]", "E:\\", "M: - [RAM]", "R: - [DISC1]",
          "X: - [share on 'server']"}},
    };
    for (const auto& c : cases) {
        FolderTree tree;
        // The second argument set to true (mode 1) adds the CD-ROM drive R:, which mode 0 leaves
        // out.
        tree.InitTree("My Computer", c.mode == 1, "");
        const FolderNode* root = tree.Root();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Text, "My Computer");
        // The root carries every drive-type bit.
        EXPECT_EQ(root->Data.Flags & kNodeDriveTypeMask, kNodeDriveTypeMask);
        EXPECT_TRUE(root->Listed());
        EXPECT_TRUE(root->Expanded);
        EXPECT_EQ(Texts(root), c.texts) << int(c.mode);
        for (const auto& drive : root->Children) {
            EXPECT_EQ(drive->Data.Path.size(), 3u);
            EXPECT_EQ(drive->Data.Path.substr(1), ":\\");
            EXPECT_FALSE(drive->IsFolder());
            EXPECT_EQ(drive->ImageIndex, drive->SelectedIndex);
            // A drive starts with only its placeholder child, so its open button is shown before
            // the drive has been read.
            ASSERT_EQ(drive->Children.size(), 1u) << "placeholder gives the open button";
            EXPECT_FALSE(drive->Listed());
        }
        const FolderNode* x = FolderTree::ChildByPath(root, "X:\\");
        EXPECT_EQ(x->Data.Flags, 4 * 4);
        EXPECT_EQ(x->ImageIndex, imgNetwork);
        EXPECT_EQ(FolderTree::ChildByPath(root, "A:\\")->ImageIndex, imgRemovable);
        EXPECT_EQ(FolderTree::ChildByPath(root, "D:\\")->ImageIndex, imgFixed);
        EXPECT_EQ(FolderTree::ChildByPath(root, "M:\\")->ImageIndex, imgRamDisk);
        if (c.mode == 1) {
            EXPECT_EQ(FolderTree::ChildByPath(root, "R:\\")->ImageIndex, imgCdRom);
        }
    }
}

TEST_F(FolderTreeTest, OpeningADriveListsItsFoldersSorted) {
    FolderTree tree;
    tree.InitTree("My Computer", false, "");
    FolderNode* d = FolderTree::ChildByPath(tree.Root(), "D:\\");
    tree.Expanded(d);
    EXPECT_TRUE(d->Listed());
    EXPECT_TRUE(d->Expanded);
    // Files are not listed; hidden folders, and those whose names begin with ".", are not
    // either.
    EXPECT_EQ(Texts(d), (std::vector<std::string>{"alpha", "Beta", "onlydot", "onlyfiles",
                                                  "onlyhidden", "WINDOWS", "Zeta"}));
    FolderNode* windows = Child(d, "WINDOWS");
    EXPECT_EQ(windows->Data.Path, "D:\\WINDOWS");
    EXPECT_EQ(windows->Data.Flags, 0);
    // A folder gets an open button only if it has a subfolder that would itself be listed. WINDOWS
    // has one, while a hidden folder, a dotted folder or only files give none.
    EXPECT_TRUE(HasOpenButton(windows));
    EXPECT_FALSE(HasOpenButton(Child(d, "onlyhidden"))) << "its only subfolder is hidden";
    EXPECT_FALSE(HasOpenButton(Child(d, "onlydot"))) << "its only subfolder is .h";
    EXPECT_FALSE(HasOpenButton(Child(d, "onlyfiles")));
    EXPECT_FALSE(HasOpenButton(Child(d, "Zeta")));

    tree.Expanded(windows);
    EXPECT_EQ(Texts(windows), (std::vector<std::string>{"Fonts", "SYSTEM"}));
    // Opening switches the image to the open folder. Collapsing switches it back, but the selected
    // image stays the open one.
    EXPECT_EQ(windows->ImageIndex, imgFolderOpen);
    EXPECT_EQ(windows->SelectedIndex, imgFolderOpen);
    EXPECT_EQ(Child(windows, "SYSTEM")->Data.Path, "D:\\WINDOWS\\SYSTEM");
    tree.Collapsed(windows);
    EXPECT_EQ(windows->ImageIndex, imgFolderClosed);
    EXPECT_EQ(windows->SelectedIndex, imgFolderOpen);
    // Opened again: not listed anew.
    FolderNode* system = Child(windows, "SYSTEM");
    tree.Expanded(windows);
    // The same pointer shows that the earlier children were kept and not rebuilt.
    EXPECT_EQ(Child(windows, "SYSTEM"), system);
    EXPECT_EQ(windows->ImageIndex, imgFolderOpen);
}

TEST_F(FolderTreeTest, FullPathsOf64CharactersOrMoreAreLeftOut) {
    // "D:\" and a name of 60 characters make 63; one more makes 64.
    const std::string fits(60, 'f'), tooLong(61, 'g');
    fs::create_directories(d_ / fits / std::string(3, 'h'));
    fs::create_directories(d_ / tooLong);
    // Its only subfolder would make 64 characters: no open button.
    // ("D:\longparent\" is 14 characters, so 49 would still fit.)
    fs::create_directories(d_ / "longparent" / std::string(50, 'p'));
    FolderTree tree;
    tree.InitTree("My Computer", false, "");
    FolderNode* d = FolderTree::ChildByPath(tree.Root(), "D:\\");
    tree.Expanded(d);
    EXPECT_NE(Child(d, fits), nullptr);
    EXPECT_EQ(Child(d, tooLong), nullptr);
    // "D:\" plus 60 characters plus "\hhh" is 67 characters, so the only subfolder is left out and
    // no button is shown.
    EXPECT_FALSE(HasOpenButton(Child(d, fits))) << "D:\\ + 60 + \\hhh is past the limit";
    EXPECT_FALSE(HasOpenButton(Child(d, "longparent")));
}

// A folder whose name holds a "\\" has no Windows form: its node holds its host path, and
// shows, opens and gives back that folder, not the one its name would make in the
// Windows form.
TEST_F(FolderTreeTest, AFolderWithABackslashInItsNameIsItsHostPath) {
    fs::create_directories(d_ / "back\\slash" / "inner");
    fs::create_directories(d_ / "back" / "slash" / "other");
    FolderTree tree;
    tree.InitTree("My Computer", false, "");
    FolderNode* d = FolderTree::ChildByPath(tree.Root(), "D:\\");
    tree.Expanded(d);
    FolderNode* named = Child(d, "back\\slash");
    ASSERT_NE(named, nullptr) << testing::PrintToString(Texts(d));
    const std::string host = (d_ / "back\\slash").string();
    // Its node holds the host path, not "D:\back\slash", which would name the separate folder
    // D:\back\slash.
    EXPECT_EQ(named->Data.Path, host);
    EXPECT_TRUE(HasOpenButton(named));
    // The plain folder "back" keeps the D: form.
    EXPECT_EQ(Child(d, "back")->Data.Path, "D:\\back");
    tree.Expanded(named);
    EXPECT_EQ(Texts(named), std::vector<std::string>{"inner"});
    // Below a host path, children are joined with "/", so they stay host paths as well.
    EXPECT_EQ(Child(named, "inner")->Data.Path, host + "/inner");

    // As a start path it is kept, with nothing selected.
    FolderTree again;
    again.InitTree("My Computer", false, host);
    // No node matches a host path as a start path, so StartNode is null, but the path itself is
    // kept.
    EXPECT_EQ(again.StartNode(), nullptr);
    EXPECT_EQ(again.StartPath(), host);
}

TEST_F(FolderTreeTest, StartPathWalk) {
    const struct {
        std::string start;
        // In a walk, each part before a backslash must be found or the whole path is dropped. A
        // missing last part, a case mismatch in the last part or a trailing backslash keeps the
        // path but selects no node.
        std::string node;      // Path of the node selected, empty: none
        std::string pathAfter; // empty: dropped
    } cases[] = {
        {"D:\\WINDOWS", "D:\\WINDOWS", "D:\\WINDOWS"},
        {"D:\\WINDOWS\\SYSTEM", "D:\\WINDOWS\\SYSTEM", "D:\\WINDOWS\\SYSTEM"},
        {"D:\\", "D:\\", "D:\\"},
        {"D:\\windows", "", "D:\\windows"},     // case counts
        {"D:\\windows\\SYSTEM", "", ""},        // a part before a backslash not found
        {"D:\\WINDOWS\\", "", "D:\\WINDOWS\\"}, // trailing backslash
        {"D:\\NOWHERE", "", "D:\\NOWHERE"},     // missing last part
        {"Q:\\DATA", "", ""},                   // no such drive
        {"D:\\NOWHERE\\SYSTEM", "", ""},        // a part before a backslash not found
        {"D:", "", "D:"},
    };
    for (const auto& c : cases) {
        FolderTree tree;
        tree.InitTree("My Computer", false, c.start);
        // Every case counts as having had a start path, even one whose path was dropped.
        EXPECT_TRUE(tree.HadStartPath());
        EXPECT_EQ(tree.StartNode() ? tree.StartNode()->Data.Path : "", c.node) << c.start;
        EXPECT_EQ(tree.StartPath(), c.pathAfter) << c.start;
    }
    FolderTree tree;
    tree.InitTree("My Computer", false, "D:\\WINDOWS\\SYSTEM");
    FolderNode* d = FolderTree::ChildByPath(tree.Root(), "D:\\");
    EXPECT_TRUE(d->Listed() && d->Expanded);
    FolderNode* windows = FolderTree::ChildByPath(d, "D:\\WINDOWS");
    EXPECT_TRUE(windows->Listed() && windows->Expanded);
    EXPECT_FALSE(tree.StartNode()->Listed()) << "the chosen folder itself is not opened";
}

} // namespace
} // namespace wd::console
