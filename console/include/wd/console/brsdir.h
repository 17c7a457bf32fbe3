#pragma once
// The folder browser window: "My Computer", its drives, and the folders of a drive
// listed as the user opens them.
#include <QAbstractItemModel>
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "wd/console/folder_tree.h"

class QFrame;
class QLabel;
class QPushButton;
class QTreeView;

namespace wd::console {

// Title of the next browser window; each caller sets it before BrowseFolder.
extern std::string BrowseCaption;

// Shows the browser from StartPath (Mode 1 also lists CD-ROM drives). True when the user
// chose a folder with OK: OutPath is then a drive root ("C:\") or a folder without a
// trailing backslash. False after Cancel or the close command, and after OK without a
// path; callers change their edit only on true.
bool BrowseFolder(const std::string& startPath, uint8_t mode, std::string& outPath);

// The tree as a Qt model: one column, the node text with its image.
class FolderTreeModel : public QAbstractItemModel, public FolderTreeView {
public:
    explicit FolderTreeModel(QObject* parent = nullptr);
    FolderTree& Tree() { return tree_; }
    FolderNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const FolderNode* node) const;
    // The node drawn with its selected image.
    void SetSelectedNode(FolderNode* node);
    // Asked to open a node (the window expands it in its view).
    std::function<void(FolderNode*)> onOpenNode;

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void ChildrenRemoving(FolderNode* parent, int count) override;
    void ChildrenRemoved(FolderNode* parent) override;
    void ChildrenInserting(FolderNode* parent, int count) override;
    void ChildrenInserted(FolderNode* parent) override;
    void NodeChanged(FolderNode* node) override;
    void OpenNode(FolderNode* node) override;
    void BusyCursor(bool on) override;

private:
    FolderTree tree_;
    FolderNode* selected_ = nullptr;
};

class TfrmBrsDir : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBrsDir(QWidget* parent = nullptr);

    QFrame* bvlTree;
    QLabel* lblPath;
    QTreeView* TreeView;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // Lists CD-ROM drives.
    uint8_t CdAllowed = 0;
    // The start path going in, the chosen path coming out.
    std::string Path;
    // Text of the root.
    std::string RootText;

    FolderTreeModel* Model() const { return model_; }
    FolderNode* SelectedNode() const;

    void FormActivate();
    void btnOKClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void InitTree();
    void TreeViewChange();
    void SelectNode(FolderNode* node);
    bool RootSelected() const;

    FolderTreeModel* model_;
    bool activated_ = false;
};

} // namespace wd::console
