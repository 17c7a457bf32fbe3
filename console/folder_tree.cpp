/*
 * Builds the folder tree the browser window shows: a root, one node per drive, and each node's
 * subfolders, listed only when that node is first opened. A node not yet listed carries one
 * placeholder child so the view shows an open button. ListNode replaces the placeholder with the
 * real children, found by Lister through TTreeObj::Scan and sorted by NodeTextLess. Each change to
 * children or images is told to the view, if one is set, before and after it happens. InitTree
 * clears the tree, lists the drives and, given a start path, opens the levels down to it.
 */
#include "wd/console/folder_tree.h"

#include <algorithm>

#include "wd/common/paths.h"
#include "wd/platform/drives.h"
#include "wd/platform/files.h"
#include "wd/platform/find.h"

namespace wd::console {

namespace pf = wd::platform;

namespace {

// Path keeps the whole text while Text gets its DisplayText, so a node shows only its last name.
std::unique_ptr<FolderNode> MakeNode(const std::string& text, const std::string& path,
                                     uint8_t flags, uint8_t image, uint8_t selectedImage) {
    auto node = std::make_unique<FolderNode>();
    node->Text = DisplayText(text);
    node->Data.Path = path;
    node->Data.Flags = flags;
    node->ImageIndex = image;
    node->SelectedIndex = selectedImage;
    return node;
}

// RowIndex equals the child's position because children are appended to an emptied list, as
// ReplaceChildren does.
void Adopt(FolderNode* parent, std::unique_ptr<FolderNode> child) {
    child->Parent = parent;
    child->RowIndex = static_cast<int>(parent->Children.size());
    parent->Children.push_back(std::move(child));
}

// Gives an unlisted node its open button.
void AddPlaceholder(FolderNode* parent, const std::string& path) {
    Adopt(parent, MakeNode(kPlaceholderText, path, 0, imgFolderClosed, imgFolderOpen));
}

uint8_t DriveImageOf(uint32_t type) {
    switch (type) {
    case pf::DRIVE_REMOVABLE:
        return imgRemovable;
    case pf::DRIVE_REMOTE:
        return imgNetwork;
    case pf::DRIVE_CDROM:
        return imgCdRom;
    case pf::DRIVE_RAMDISK:
        return imgRamDisk;
    default:
        return imgFixed;
    }
}

// Folds ASCII letters only; other bytes, including those above 127, are compared as they are.
unsigned char FoldCase(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

} // namespace

// Calls DoFound with each subfolder's full path until DoFound returns false. A folder whose name
// would make the path longer than kMaxListedPath is passed over.
void TTreeObj::Scan(const std::string& folder) {
    const std::string f = common::AddBackslash(folder);
    pf::SearchRec rec;
    // Hidden and system folders stay out because the filter does not name them.
    uint32_t result = pf::FindFirst(f + "*.*", pf::FILE_ATTRIBUTE_DIRECTORY, rec);
    while (result == 0) {
        if ((rec.Attr & pf::FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            rec.Name.size() + f.size() + 1 <= kMaxListedPath) {
            if (!DoFound(common::NameInFolder(folder, rec.Name)))
                break;
        }
        result = pf::FindNext(rec);
    }
    pf::FindClose(rec);
}

// "C:\Windows\System32" shows "System32". A drive root "C:\", a drive text such as "C: - [DATA]"
// and text without a colon, such as the root's, stay whole.
std::string DisplayText(const std::string& text) {
    // A folder that has no Windows form: its name is all after the last "/".
    if (pf::IsHostPath(text))
        return common::FileNameOf(text);
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return text;
    if (text.compare(colon, std::string::npos, ":\\") == 0)
        return text;
    if (colon + 2 < text.size() && text[colon + 2] == '-')
        return text;
    const std::size_t slash = text.rfind('\\');
    if (slash == std::string::npos)
        return text.substr(1);
    return text.substr(slash + 1);
}

// An empty label gives "C:\", and a plain label gives "C: - [DATA]". A share "\\srv\docs" on Z
// gives "Z: - [docs on 'srv']", and a label whose last backslash sits at index 2 or less gives an
// empty server.
std::string DriveNodeText(char letter, const std::string& label) {
    const std::string drive = std::string(1, letter) + ":";
    if (label.empty())
        return drive + "\\";
    const std::size_t slash = label.rfind('\\');
    if (slash == std::string::npos)
        return drive + " - [" + label + "]";
    const std::string server = slash > 2 ? label.substr(2, slash - 2) : std::string();
    return drive + " - [" + label.substr(slash + 1) + " on '" + server + "']";
}

// Compares with ASCII case folded, putting a prefix before the longer name. Names equal but for
// case are ordered by the first differing byte, larger first: "data" comes before "Data", since
// 'd' is 100 and 'D' is 68.
bool NodeTextLess(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // The same letters: lower case first, the way the system orders names.
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) > static_cast<unsigned char>(b[i]);
    return false;
}

// Lists one level under ExpandingNode; each folder found is probed for a first subfolder
// of its own, which gives it a placeholder and so an open button.
class FolderTree::Lister : public TTreeObj {
public:
    explicit Lister(NodeList& out) : out_(out) {}

protected:
    // Paths ending in a dot, such as those the "." and ".." entries give, are passed over. In
    // state 0 each folder found becomes a node and is scanned again in state 1. There the first
    // subfolder adds the placeholder and stops that inner scan. The inner call never scans, so the
    // recursion is one level deep.
    bool DoFound(const std::string& path) override {
        if (!path.empty() && path.back() == '.')
            return true;
        if (listState_ == 1) {
            AddPlaceholder(folderNode_,
                           common::NameInFolder(folderNode_->Data.Path, kPlaceholderText));
            listState_ = -1;
            return false;
        }
        out_.push_back(MakeNode(path, path, 0, imgFolderClosed, imgFolderOpen));
        folderNode_ = out_.back().get();
        listState_ = 1;
        Scan(path);
        listState_ = 0;
        return true;
    }

private:
    NodeList& out_;
    FolderNode* folderNode_ = nullptr;
    int listState_ = 0; // 0 listing, 1 probing a new folder, -1 the probe found one
};

// With an empty new list only the removal happens and no insert is told. The old nodes are
// destroyed between ChildrenRemoving and ChildrenRemoved.
void FolderTree::ReplaceChildren(FolderNode* parent, NodeList children) {
    if (!parent->Children.empty()) {
        if (view_)
            view_->ChildrenRemoving(parent, static_cast<int>(parent->Children.size()));
        parent->Children.clear();
        if (view_)
            view_->ChildrenRemoved(parent);
    }
    if (children.empty())
        return;
    if (view_)
        view_->ChildrenInserting(parent, static_cast<int>(children.size()));
    for (auto& child : children)
        Adopt(parent, std::move(child));
    if (view_)
        view_->ChildrenInserted(parent);
}

void FolderTree::SetImages(FolderNode* node, uint8_t image, uint8_t selectedImage) {
    node->ImageIndex = image;
    node->SelectedIndex = selectedImage;
    if (view_)
        view_->NodeChanged(node);
}

// Tries drive letters A to Z, leaving out CD-ROM drives unless cdAllowed_. Remote drives are
// labelled with their share, removable ones get no label, and others get their volume label. Flags
// hold the drive type times four. Each drive gets a placeholder with an empty path so it shows an
// open button before being read.
FolderTree::NodeList FolderTree::ListDrives() const {
    NodeList drives;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        const uint32_t type = pf::GetDriveType(root);
        if (type == pf::DRIVE_UNKNOWN || type == pf::DRIVE_NO_ROOT_DIR)
            continue;
        if (type == pf::DRIVE_CDROM && !cdAllowed_)
            continue;
        std::string label;
        if (type == pf::DRIVE_REMOTE) {
            if (!pf::GetNetworkShare(std::string(1, letter) + ":", label))
                label.clear();
        } else if (type != pf::DRIVE_REMOVABLE) {
            // A drive that does not answer simply has no label.
            if (!pf::GetVolumeLabel(root, label))
                label.clear();
        }
        const uint8_t image = DriveImageOf(type);
        auto drive = MakeNode(DriveNodeText(letter, label), root, static_cast<uint8_t>(type * 4),
                              image, image);
        AddPlaceholder(drive.get(), "");
        drives.push_back(std::move(drive));
    }
    return drives;
}

// The root lists drives, and any other node lists its folder; a folder node takes the open image
// for both states. The stable sort keeps scan order among texts that NodeTextLess holds equal.
void FolderTree::ListNode(FolderNode* node) {
    if (view_)
        view_->BusyCursor(true);
    node->Data.Flags |= kNodeListed;
    if (node == root_.get()) {
        ReplaceChildren(node, ListDrives());
    } else {
        if (node->IsFolder())
            SetImages(node, imgFolderOpen, imgFolderOpen);
        NodeList found;
        Lister lister(found);
        lister.Scan(node->Data.Path);
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return NodeTextLess(a->Text, b->Text);
        });
        ReplaceChildren(node, std::move(found));
    }
    node->Expanded = true;
    if (view_) {
        view_->OpenNode(node);
        view_->BusyCursor(false);
    }
}

// Clear runs first, so old nodes and startNode_ are gone before the new root is told to the view
// as one top-level row.
void FolderTree::InitTree(const std::string& rootText, bool cdAllowed,
                          const std::string& startPath) {
    Clear();
    cdAllowed_ = cdAllowed;
    startPath_ = startPath;
    hadStartPath_ = !startPath.empty();
    startNode_ = nullptr;
    if (view_)
        view_->ChildrenInserting(nullptr, 1);
    root_ = MakeNode(rootText, "My Computer", kNodeDriveTypeMask, imgRoot, imgRoot);
    if (view_)
        view_->ChildrenInserted(nullptr);
    ListNode(root_.get());
    if (hadStartPath_)
        SelectStartPath();
}

// A node already listed is only marked open and given its open image; otherwise it is listed,
// which replaces its placeholder.
void FolderTree::Expanded(FolderNode* node) {
    if (!node)
        return;
    if (node->Listed()) {
        node->Expanded = true;
        if (node->IsFolder())
            SetImages(node, imgFolderOpen, imgFolderOpen);
        return;
    }
    ListNode(node);
}

void FolderTree::Collapsed(FolderNode* node) {
    if (!node)
        return;
    node->Expanded = false;
    if (node->IsFolder())
        SetImages(node, imgFolderClosed, imgFolderOpen);
}

// Resetting root_ destroys every node, so startNode_ is cleared with it.
void FolderTree::Clear() {
    if (!root_)
        return;
    if (view_)
        view_->ChildrenRemoving(nullptr, 1);
    root_.reset();
    startNode_ = nullptr;
    if (view_)
        view_->ChildrenRemoved(nullptr);
}

// The start path is walked with case: a folder listed as WINDOWS is not D:\windows.
FolderNode* FolderTree::ChildByPath(const FolderNode* parent, const std::string& path) {
    for (const auto& child : parent->Children)
        if (child->Data.Path == path)
            return child.get();
    return nullptr;
}

// Walks the start path one backslash at a time, finding each prefix among the current node's
// children and listing it when needed. For "C:\A\B" the prefixes are "C:\" and "C:\A", and then
// "C:\A\B" itself is looked up. For "C:\" no prefix is walked and the drive node is found
// directly. A missing level clears startPath_ and leaves startNode_ null.
void FolderTree::SelectStartPath() {
    if (view_)
        view_->BusyCursor(true);
    FolderNode* current = root_.get();
    bool dropped = false;
    // A host path starts at no drive: it is kept, and nothing is selected.
    for (std::size_t i = 0; !pf::IsHostPath(startPath_) && i + 1 < startPath_.size(); ++i) {
        if (startPath_[i] != '\\')
            continue;
        // A drive root keeps its backslash.
        const std::size_t cut = i > 0 && startPath_[i - 1] == ':' ? i + 1 : i;
        FolderNode* next = ChildByPath(current, startPath_.substr(0, cut));
        if (!next) {
            dropped = true;
            break;
        }
        current = next;
        if (!current->Listed())
            ListNode(current);
    }
    if (dropped)
        startPath_.clear();
    else
        startNode_ = ChildByPath(current, startPath_);
    if (view_)
        view_->BusyCursor(false);
}

} // namespace wd::console
