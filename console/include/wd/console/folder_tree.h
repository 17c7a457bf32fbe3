#pragma once
// The folder browser without its window: the tree of "My Computer", its drives and the
// folders listed as the user opens nodes, and the walk to the start path. The window
// (brsdir.h) shows this tree through a model and hands the user's actions to it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wd::console {

// FolderNodeData.Flags
inline constexpr uint8_t kNodeListed = 2;           // the children have been listed
inline constexpr uint8_t kNodeDriveTypeMask = 0x1C; // drive type << 2; all set for the root

// Images of the tree (pictures.h DriveImage).
enum FolderImage : uint8_t {
    imgRoot = 0,
    imgRemovable = 2,
    imgFixed = 3,
    imgRamDisk = 4,
    imgCdRom = 5,
    imgNetwork = 6,
    imgFolderClosed = 9,
    imgFolderOpen = 10,
};

// Full paths of listed folders stay below this length.
inline constexpr std::size_t kMaxListedPath = 64;
// Text of the child that gives an unlisted node its open button; never shown.
inline constexpr const char* kPlaceholderText = "...";

struct FolderNodeData {
    std::string Path; // drive root with its backslash, or a folder without one
    uint8_t Flags = 0;
};

struct FolderNode {
    std::string Text;
    FolderNodeData Data;
    uint8_t ImageIndex = imgFolderClosed;
    uint8_t SelectedIndex = imgFolderOpen;
    bool Expanded = false; // open in the view
    FolderNode* Parent = nullptr;
    std::vector<std::unique_ptr<FolderNode>> Children;

    int RowIndex = 0; // place among the parent's children

    bool IsFolder() const { return (Data.Flags & kNodeDriveTypeMask) == 0; }
    bool Listed() const { return (Data.Flags & kNodeListed) != 0; }
};

// The view's side: told before and after the children of a node (null: the top level)
// are removed or inserted, when a node's images change and when a node is to be opened.
class FolderTreeView {
public:
    virtual ~FolderTreeView() = default;
    virtual void ChildrenRemoving(FolderNode* /*parent*/, int /*count*/) {}
    virtual void ChildrenRemoved(FolderNode* /*parent*/) {}
    virtual void ChildrenInserting(FolderNode* /*parent*/, int /*count*/) {}
    virtual void ChildrenInserted(FolderNode* /*parent*/) {}
    virtual void NodeChanged(FolderNode* /*node*/) {}
    virtual void OpenNode(FolderNode* /*node*/) {}
    virtual void BusyCursor(bool /*on*/) {}
};

// Lists the subfolders of one folder: DoFound gets each one's full path.
class TTreeObj {
public:
    virtual ~TTreeObj() = default;
    // Folders only; hidden and system entries are skipped, and so are names that would
    // make a full path of kMaxListedPath characters or more. Stops when DoFound asks.
    void Scan(const std::string& folder);

protected:
    // Returns false to stop the listing.
    virtual bool DoFound(const std::string& path) = 0;
};

// The node text of a path: a drive root or a drive with a label as it is, a folder by
// its last component (a host path's by all after its last "/").
std::string DisplayText(const std::string& text);

// The text of a drive node: its root, or the letter with the label or the share.
std::string DriveNodeText(char letter, const std::string& label);

// The system's order of names: letters without regard to case, lower case first on a
// tie, then byte order.
bool NodeTextLess(const std::string& a, const std::string& b);

class FolderTree {
public:
    explicit FolderTree(FolderTreeView* view = nullptr) : view_(view) {}

    // Builds the root (its text RootText) with the drives under it and opens it; then
    // walks to StartPath when it is not empty. CdAllowed lists CD-ROM drives too.
    void InitTree(const std::string& rootText, bool cdAllowed, const std::string& startPath);

    // Lists an opened node the first time (TreeViewExpanded).
    void Expanded(FolderNode* node);
    // A folder closed again shows its closed image.
    void Collapsed(FolderNode* node);
    // Drops every node.
    void Clear();

    FolderNode* Root() const { return root_.get(); }
    // A start path was given; the node it led to (null: none), and the path as the walk
    // left it (empty when a part of it was not found).
    bool HadStartPath() const { return hadStartPath_; }
    FolderNode* StartNode() const { return startNode_; }
    const std::string& StartPath() const { return startPath_; }
    // The child of Parent whose Path is exactly Path (case counts), or null.
    static FolderNode* ChildByPath(const FolderNode* parent, const std::string& path);

private:
    class Lister;
    using NodeList = std::vector<std::unique_ptr<FolderNode>>;
    void ReplaceChildren(FolderNode* parent, NodeList children);
    void ListNode(FolderNode* node);
    NodeList ListDrives() const;
    void SelectStartPath();
    void SetImages(FolderNode* node, uint8_t image, uint8_t selectedImage);

    FolderTreeView* view_;
    std::unique_ptr<FolderNode> root_;
    bool cdAllowed_ = false;
    bool hadStartPath_ = false;
    std::string startPath_;
    FolderNode* startNode_ = nullptr;
};

} // namespace wd::console
