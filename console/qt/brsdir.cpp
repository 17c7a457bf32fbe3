/*
 * Lets the user pick a folder from a tree. FolderTreeModel shows a FolderTree (tree_) to a
 * QTreeView as a one-column model with a single top-level row, the root, and stores each
 * FolderNode pointer in its index. Its Children*, NodeChanged, OpenNode and BusyCursor members
 * turn tree changes into Qt model notifications. TfrmBrsDir builds the tree on first show and
 * passes view expansion on to the tree. It tracks the selected node to show its path and enable
 * OK, and clears the tree on OK or Cancel. BrowseFolder runs the dialog modally and hands back the
 * chosen path.
 */
#include "wd/console/brsdir.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include "wd/common/message_pump.h"
#include "wd/common/message_table.h"
#include "wd/console/form_setup.h"
#include "wd/console/pictures.h"
#include "wd/platform/codepage.h"

namespace wd::console {

// Window title read by BrowseFolder, so it must be set before each call.
std::string BrowseCaption;

// ---- model ----

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent), tree_(this) {}

// An invalid index maps to null, which stands for the invisible parent of the root.
FolderNode* FolderTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<FolderNode*>(index.internalPointer()) : nullptr;
}

QModelIndex FolderTreeModel::IndexOf(const FolderNode* node) const {
    if (!node)
        return {};
    // The row comes from the node's RowIndex, so RowIndex must equal the node's position in its
    // parent's Children.
    return createIndex(node->RowIndex, 0, const_cast<FolderNode*>(node));
}

// selected_ only picks which icon a node shows, so both the old and the new node announce a change
// and repaint.
void FolderTreeModel::SetSelectedNode(FolderNode* node) {
    FolderNode* before = selected_;
    selected_ = node;
    if (before)
        NodeChanged(before);
    if (node)
        NodeChanged(node);
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 && tree_.Root() ? createIndex(0, 0, tree_.Root()) : QModelIndex();
    const FolderNode* node = NodeOf(parent);
    if (row >= static_cast<int>(node->Children.size()))
        return {};
    return createIndex(row, 0, node->Children[row].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& index) const {
    const FolderNode* node = NodeOf(index);
    // The root's Parent is null, so its parent is the invalid top-level index.
    return node ? IndexOf(node->Parent) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return tree_.Root() ? 1 : 0;
    return static_cast<int>(NodeOf(parent)->Children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    const FolderNode* node = NodeOf(index);
    if (!node)
        return {};
    if (role == Qt::DisplayRole)
        return platform::FromCodePage(node->Text);
    if (role == Qt::DecorationRole)
        return DriveImage(node == selected_ ? node->SelectedIndex : node->ImageIndex);
    return {};
}

// Walks up from the selected node; if it or any ancestor is a direct child of parent, the
// selection lies among the rows about to go, so it is dropped before the view can ask for its
// icon.
void FolderTreeModel::ChildrenRemoving(FolderNode* parent, int count) {
    // A node about to go away must not stay marked as selected.
    for (FolderNode* n = selected_; n; n = n->Parent)
        if (n->Parent == parent) {
            selected_ = nullptr;
            break;
        }
    // Removed rows are always counted from row 0 of parent.
    beginRemoveRows(IndexOf(parent), 0, count - 1);
}

void FolderTreeModel::ChildrenRemoved(FolderNode*) {
    endRemoveRows();
}

// Inserted rows are likewise counted from row 0.
void FolderTreeModel::ChildrenInserting(FolderNode* parent, int count) {
    beginInsertRows(IndexOf(parent), 0, count - 1);
}

void FolderTreeModel::ChildrenInserted(FolderNode*) {
    endInsertRows();
}

void FolderTreeModel::NodeChanged(FolderNode* node) {
    const QModelIndex i = IndexOf(node);
    // Only the icon is reported changed; the text is not.
    emit dataChanged(i, i, {Qt::DecorationRole});
}

// The dialog sets onOpenNode to expand the node in the view; with no handler nothing happens.
void FolderTreeModel::OpenNode(FolderNode* node) {
    if (onOpenNode)
        onOpenNode(node);
}

// Calls must come in pairs, since each on pushes an override cursor and each off pops one.
void FolderTreeModel::BusyCursor(bool on) {
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// ---- window ----

TfrmBrsDir::TfrmBrsDir(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("TfrmBrsDir");
    setFixedSize(397, 246);
    bvlTree = new QFrame(this);
    bvlTree->setObjectName("bvlTree");
    bvlTree->setFrameShape(QFrame::Panel);
    bvlTree->setFrameShadow(QFrame::Sunken);
    bvlTree->setGeometry(6, 5, 380, 196);
    lblPath = new QLabel(this);
    lblPath->setObjectName("lblPath");
    lblPath->setGeometry(11, 12, 366, 13);
    model_ = new FolderTreeModel(this);
    TreeView = new QTreeView(this);
    TreeView->setObjectName("TreeView");
    TreeView->setGeometry(11, 32, 366, 155);
    TreeView->setHeaderHidden(true);
    TreeView->setIndentation(19);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setUniformRowHeights(true);
    TreeView->setIconSize(QSize(16, 16));
    TreeView->setModel(model_);
    btnOK = new QPushButton(this);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(223, 210, 75, 25);
    btnOK->setIcon(QIcon(BuiltInPicture(Picture::GlyphOk)));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(312, 210, 75, 25);
    btnCancel->setIcon(QIcon(BuiltInPicture(Picture::GlyphCancel)));

    // The tree opens nodes through the view, and the view's own expand and collapse are passed
    // back to the tree's Expanded and Collapsed.
    model_->onOpenNode = [this](FolderNode* node) { TreeView->expand(model_->IndexOf(node)); };
    connect(TreeView, &QTreeView::expanded, this,
            [this](const QModelIndex& i) { model_->Tree().Expanded(model_->NodeOf(i)); });
    connect(TreeView, &QTreeView::collapsed, this,
            [this](const QModelIndex& i) { model_->Tree().Collapsed(model_->NodeOf(i)); });
    connect(TreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { TreeViewChange(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

// With single selection, the first selected index is the only one.
FolderNode* TfrmBrsDir::SelectedNode() const {
    const QModelIndexList rows = TreeView->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? nullptr : model_->NodeOf(rows.front());
}

bool TfrmBrsDir::RootSelected() const {
    FolderNode* node = SelectedNode();
    return node && node == model_->Tree().Root();
}

void TfrmBrsDir::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // activated_ makes the tree get built on the first show only, not each time the dialog is
    // shown again.
    if (!activated_) {
        activated_ = true;
        FormActivate();
    }
}

void TfrmBrsDir::FormActivate() {
    lblPath->setText(platform::FromCodePage(Path));
    common::ProcessPendingMessages(this);
    InitTree();
}

void TfrmBrsDir::InitTree() {
    TreeView->setFocus();
    FolderTree& tree = model_->Tree();
    // CdAllowed becomes a flag for the tree, and Path is offered as the starting point.
    tree.InitTree(RootText, CdAllowed != 0, Path);
    // Without a start path the root is selected and the label shows the root text; otherwise Path
    // takes the tree's StartPath and its node is selected when one exists.
    if (!tree.HadStartPath()) {
        SelectNode(tree.Root());
        lblPath->setText(platform::FromCodePage(RootText));
        return;
    }
    Path = tree.StartPath();
    if (FolderNode* start = tree.StartNode())
        SelectNode(start);
    lblPath->setText(platform::FromCodePage(Path));
}

void TfrmBrsDir::SelectNode(FolderNode* node) {
    const QModelIndex i = model_->IndexOf(node);
    TreeView->scrollTo(i);
    // Setting the current index fires selectionChanged, which already runs TreeViewChange; the
    // direct call also covers an index that was already selected.
    TreeView->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    TreeViewChange();
}

void TfrmBrsDir::TreeViewChange() {
    FolderNode* node = SelectedNode();
    model_->SetSelectedNode(node);
    if (!node)
        return;
    // The root has no folder path, so OK is disabled and the label is left unchanged.
    if (node == model_->Tree().Root()) {
        btnOK->setEnabled(false);
        return;
    }
    lblPath->setText(platform::FromCodePage(node->Data.Path));
    btnOK->setEnabled(true);
}

void TfrmBrsDir::btnOKClick() {
    if (RootSelected())
        return;
    // The result is the label text, which holds the last selected folder's path or the start path.
    Path = platform::ToCodePage(lblPath->text());
    // selected_ is cleared before Clear so the model keeps no pointer to nodes being freed.
    model_->SetSelectedNode(nullptr);
    model_->Tree().Clear();
    accept();
}

void TfrmBrsDir::btnCancelClick() {
    model_->SetSelectedNode(nullptr);
    model_->Tree().Clear();
    QDialog::reject();
}

// Escape presses Cancel.
void TfrmBrsDir::reject() {
    // Escape and other rejects go through the same cleanup as the Cancel button before
    // QDialog::reject.
    btnCancelClick();
}

void TfrmBrsDir::closeEvent(QCloseEvent* event) {
    // While the root is selected, closing the window is refused.
    if (RootSelected()) {
        event->ignore();
        return;
    }
    event->accept();
    btnCancelClick();
}

// Path is cut to 255 characters on the way in; outPath always gets the final Path, but true is
// returned only for OK with a non-empty path.
bool BrowseFolder(const std::string& startPath, uint8_t mode, std::string& outPath) {
    TfrmBrsDir window(QApplication::activeModalWidget());
    SetInterfaceFont(&window);
    window.setWindowTitle(platform::FromCodePage(BrowseCaption));
    window.btnOK->setText(MsgQ("&OK"));
    window.btnCancel->setText(MsgQ("&Cancel"));
    window.RootText = common::MsgText("My Computer");
    window.Path = startPath.substr(0, 255);
    window.CdAllowed = mode;
    const int result = window.exec();
    outPath = window.Path;
    return result == QDialog::Accepted && !outPath.empty();
}

} // namespace wd::console
