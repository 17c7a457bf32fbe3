/*
 * Qt view over the extension-list state object state_. TfrmExt builds an edit box, a list and four
 * buttons, and passes each user action to the matching state_ handler. It then calls Refresh,
 * which copies state_'s lines, selection, edit text, enabled flags, default button and focus
 * request back into the widgets. refreshing_ silences the textChanged and selectionChanged
 * handlers while Refresh changes the widgets, so state_ is never fed its own output.
 * EditExtensions loads the extension table into lines, runs the dialog modally, and writes the
 * lines back only on OK.
 */
#include "wd/console/extlst.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>

#include "wd/console/form_setup.h"
#include "wd/console/pictures.h"
#include "wd/platform/codepage.h"

namespace wd::console {

namespace pf = wd::platform;

TfrmExt::TfrmExt(std::vector<std::string> lines, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      state_(std::move(lines)) {
    setObjectName("TfrmExt");
    setFixedSize(200, 237);
    ebxExt = new QLineEdit(this);
    ebxExt->setObjectName("ebxExt");
    ebxExt->setGeometry(12, 12, 90, 21);
    // The edit box takes at most three characters.
    ebxExt->setMaxLength(3);
    lbxExt = new QListView(this);
    lbxExt->setObjectName("lbxExt");
    lbxExt->setGeometry(12, 41, 90, 184);
    lbxExt->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbxExt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model_ = new QStringListModel(this);
    lbxExt->setModel(model_);
    btnAdd = new QPushButton(this);
    btnAdd->setObjectName("btnAdd");
    btnAdd->setGeometry(113, 10, 75, 25);
    btnRemove = new QPushButton(this);
    btnRemove->setObjectName("btnRemove");
    btnRemove->setGeometry(113, 41, 75, 25);
    btnOK = new QPushButton(this);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(113, 168, 75, 25);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(113, 200, 75, 25);
    FormCreate();

    connect(ebxExt, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Text set by Refresh itself must not go back into state_.
        if (refreshing_)
            return;
        state_.ebxExtChange(pf::ToCodePage(text));
        Refresh();
    });
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        state_.btnAddClick();
        Refresh();
    });
    connect(btnRemove, &QPushButton::clicked, this, [this] {
        state_.btnRemoveClick();
        Refresh();
    });
    connect(lbxExt->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Selection set by Refresh itself must not go back into state_ as a click.
        if (refreshing_)
            return;
        state_.lbxExtClick(ViewSelection());
        Refresh();
    });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The filter below catches the Delete key on the list.
    lbxExt->installEventFilter(this);
}

void TfrmExt::FormCreate() {
    SetInterfaceFont(this);
    setWindowTitle(MsgQ("Extensions List"));
    btnAdd->setText(MsgQ("&Add"));
    btnRemove->setText(MsgQ("&Delete"));
    btnOK->setText(MsgQ("&OK"));
    btnCancel->setText(MsgQ("&Cancel"));
    SetButtonGlyph(btnOK, Picture::GlyphOk);
    SetButtonGlyph(btnCancel, Picture::GlyphCancel);
    Refresh();
}

void TfrmExt::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    state_.FormActivate();
    Refresh();
}

bool TfrmExt::eventFilter(QObject* watched, QEvent* event) {
    // Delete is handled on key release and consumed, so the list never sees it.
    if (watched == lbxExt && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        state_.lbxExtDeleteKey();
        Refresh();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// One flag per line of state_; selected rows beyond the line count are ignored.
std::vector<bool> TfrmExt::ViewSelection() const {
    std::vector<bool> selected(state_.Lines.size(), false);
    for (const QModelIndex& i : lbxExt->selectionModel()->selectedRows())
        if (i.row() < static_cast<int>(selected.size()))
            selected[i.row()] = true;
    return selected;
}

void TfrmExt::Refresh() {
    refreshing_ = true;
    QStringList lines;
    for (const std::string& line : state_.Lines)
        lines << pf::FromCodePage(line);
    // The model is only reset when the text differs, because setStringList would also drop the
    // view's selection.
    if (model_->stringList() != lines)
        model_->setStringList(lines);
    QItemSelection selection;
    for (std::size_t i = 0; i < state_.Selected.size(); ++i)
        if (state_.Selected[i])
            selection.select(model_->index(int(i)), model_->index(int(i)));
    // The selection is only pushed when the view's differs from state_, so an unchanged selection
    // is left alone.
    if (ViewSelection() != state_.Selected)
        lbxExt->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    const QString edit = pf::FromCodePage(state_.EditText);
    if (ebxExt->text() != edit)
        ebxExt->setText(edit);
    ebxExt->setEnabled(state_.EditEnabled);
    btnAdd->setEnabled(state_.AddEnabled);
    btnRemove->setEnabled(state_.RemoveEnabled);
    btnOK->setEnabled(state_.OkEnabled);
    // Exactly one of Add and OK is the default button at any time.
    const bool addDefault = state_.Default == TExtList::DefaultButton::Add;
    btnAdd->setDefault(addDefault);
    btnOK->setDefault(!addDefault);
    // FocusEdit asks for focus once; it is cleared as soon as it is honoured.
    if (state_.FocusEdit) {
        state_.FocusEdit = false;
        ebxExt->setFocus();
    }
    refreshing_ = false;
}

bool EditExtensions(uint8_t& count, char (&entries)[kExtensionSlots][kExtensionSize]) {
    TfrmExt window(ReadExtensionTable(count, entries), QApplication::activeModalWidget());
    if (window.exec() != QDialog::Accepted)
        return false;
    // Cancel or closing returns false before this, leaving count and entries as they were.
    WriteExtensionTable(window.State().Lines, count, entries);
    return true;
}

} // namespace wd::console
