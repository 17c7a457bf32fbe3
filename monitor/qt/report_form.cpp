/*
 * Shows a report as a table and lets the user choose a report, run a query built from a field, a
 * method and a value, undo it, reload, save, print or delete. ReportTableModel serves
 * logic_.Report to the QTableView, while logic_.Controls holds the state of every other control.
 * Each user action runs a rule on logic_ through Run, and Refresh then copies the controls back
 * into the widgets under the refreshing_ flag and calls ShowReport. ShowReport resets the model
 * and sizes the columns only after a new read, and otherwise just updates the rows. Reads switch
 * the table for a "please wait" label through the busy callback.
 */
#include "wd/monitor/report_form.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>

#include <algorithm>

#include "list_items.h"
#include "wd/common/message_table.h"
#include "wd/monitor/report_print.h"
#include "wd/platform/codepage.h"

namespace wd::monitor {

namespace pf = wd::platform;

namespace {

// Gap at the dialog's edges; resizeEvent keeps the same gap around the table.
constexpr int kMargin = 4;

// Looks the key up in the message table and converts the text from the suite's code page.
QString Msg(const char* key) {
    return pf::FromCodePage(common::MsgText(key));
}

QString Q(std::string_view text) {
    return pf::FromCodePage(std::string(text));
}

QStringList Texts(const StringList& list) {
    QStringList out;
    for (const std::string& s : list)
        out << Q(s);
    return out;
}

// A standard picture with a disabled look of its own, faded as well as grey: the style's
// grey of a dark picture (the list and the arrows) looks like the enabled one.
QIcon ButtonIcon(const QWidget* parent, QStyle::StandardPixmap picture) {
    // The style's disabled picture, drawn at 40% opacity onto a transparent pixmap of the same
    // size, becomes the icon's disabled state.
    const QPixmap normal = parent->style()->standardIcon(picture).pixmap(16, 16);
    QStyleOption option;
    option.initFrom(parent);
    QPixmap faded(normal.size());
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(0.4);
    painter.drawPixmap(0, 0,
                       parent->style()->generatedIconPixmap(QIcon::Disabled, normal, &option));
    painter.end();
    QIcon icon(normal);
    icon.addPixmap(faded, QIcon::Disabled);
    return icon;
}

// A 24 by 22 icon button on the top row, disabled until Refresh enables it from the controls.
QPushButton* SmallButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, int x) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setIcon(ButtonIcon(parent, icon));
    b->setGeometry(x, kMargin, 24, 22);
    b->setAutoDefault(false);
    b->setEnabled(false);
    return b;
}

} // namespace

// rows_ is the count the view was last told of, not the report's live size; a valid parent has no
// rows because the table is flat.
int ReportTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int ReportTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
    // Between a change of the report and the view hearing of it, rows may be gone.
    if (role != Qt::DisplayRole || !index.isValid() ||
        std::size_t(index.row()) >= report_.Rows.size())
        return {};
    return Q(report_.Text(std::size_t(index.row()), std::size_t(index.column())));
}

// Only horizontal display captions are given, each passed through Shown; other requests get an
// empty value.
QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        std::size_t(section) >= report_.ColumnCount())
        return {};
    return Q(Shown(report_.Captions[std::size_t(section)]));
}

// Used after a new read, when the columns may have changed as well as the rows.
void ReportTableModel::Reset() {
    beginResetModel();
    rows_ = int(report_.Rows.size());
    columns_ = int(report_.ColumnCount());
    endResetModel();
}

void ReportTableModel::RowsChanged() {
    // The same number of rows in another order: only the texts changed.
    if (rows_ == int(report_.Rows.size())) {
        if (rows_ > 0 && columns_ > 0)
            emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1), {Qt::DisplayRole});
        return;
    }
    // A different count is told to the view as removing every row and inserting the new ones:
    // going from 10 rows to 3 removes rows 0 to 9 and then inserts 0 to 2.
    if (rows_ > 0) {
        beginRemoveRows({}, 0, rows_ - 1);
        rows_ = 0;
        endRemoveRows();
    }
    if (!report_.Rows.empty()) {
        beginInsertRows({}, 0, int(report_.Rows.size()) - 1);
        rows_ = int(report_.Rows.size());
        endInsertRows();
    }
}

// Returns null when the dialog is not accepted; otherwise the caller owns the chosen printer.
std::unique_ptr<QPrinter> ChoosePrinterWithDialog(QWidget* parent) {
    auto printer = std::make_unique<QPrinter>();
    QPrintDialog dialog(printer.get(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return printer;
}

TReportFrm::TReportFrm(ReportFiles& files, const TextCollator& collator, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      logic_(files, collator) {
    setObjectName("TReportFrm");
    resize(640, 420);

    RepNameCmb = new QComboBox(this);
    RepNameCmb->setObjectName("RepNameCmb");
    RepNameCmb->setGeometry(kMargin, kMargin, 170, 22);
    // The buttons land at x 180, 206, 232, 258 and 284, and the line count label at 318.
    int x = 180;
    SaveBtn = SmallButton(this, "SaveBtn", QStyle::SP_DialogSaveButton, x);
    ReloadFullBtn = SmallButton(this, "ReloadFullBtn", QStyle::SP_BrowserReload, x += 26);
    ReloadFilterBtn =
        SmallButton(this, "ReloadFilterBtn", QStyle::SP_FileDialogContentsView, x += 26);
    PrintBtn = SmallButton(this, "PrintBtn", QStyle::SP_FileDialogDetailedView, x += 26);
    DeleteBtn = SmallButton(this, "DeleteBtn", QStyle::SP_TrashIcon, x += 26);
    LineCountLbl = new QLabel(this);
    LineCountLbl->setObjectName("LineCountLbl");
    LineCountLbl->setGeometry(x + 34, kMargin, 140, 22);

    const int y = kMargin + 28;
    QueryLbl = new QLabel(this);
    QueryLbl->setObjectName("QueryLbl");
    QueryLbl->setGeometry(kMargin, y, 44, 22);
    FieldCmb = new QComboBox(this);
    FieldCmb->setObjectName("FieldCmb");
    FieldCmb->setGeometry(52, y, 130, 22);
    ActionCmb = new QComboBox(this);
    ActionCmb->setObjectName("ActionCmb");
    ActionCmb->setGeometry(186, y, 110, 22);
    ValueCmb = new QComboBox(this);
    ValueCmb->setObjectName("ValueCmb");
    ValueCmb->setGeometry(300, y, 170, 22);
    // Typed text is never added as an item, so the value list comes only from logic_.
    ValueCmb->setInsertPolicy(QComboBox::NoInsert);
    // SmallButton places buttons on the top row, so the query buttons are moved down to the query
    // row at y 32.
    FilterBtn = SmallButton(this, "FilterBtn", QStyle::SP_ArrowRight, 474);
    FilterBtn->move(474, y);
    UndoBtn = SmallButton(this, "UndoBtn", QStyle::SP_ArrowBack, 500);
    UndoBtn->move(500, y);

    LblPleaseWait = new QLabel("Reading report...", this);
    LblPleaseWait->setObjectName("LblPleaseWait");
    LblPleaseWait->setAlignment(Qt::AlignCenter);
    // The model reads logic_.Report on every call, so logic_ must outlive it.
    model_ = new ReportTableModel(logic_.Report, this);
    // A table laid out as a report list: rows of one fixed height, so that neither a
    // change of the rows nor a sort measures the cells of every column again.
    ReportVew = new QTableView(this);
    ReportVew->setObjectName("ReportVew");
    ReportVew->setShowGrid(false);
    ReportVew->setWordWrap(false);
    ReportVew->setSelectionBehavior(QAbstractItemView::SelectRows);
    ReportVew->setSelectionMode(QAbstractItemView::SingleSelection);
    ReportVew->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ReportVew->setFont(QFont("Arial"));
    ReportVew->setModel(model_);
    QHeaderView* rows = ReportVew->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // One fixed row height, the font's height plus 4.
    rows->setDefaultSectionSize(ReportVew->fontMetrics().height() + 4);
    QHeaderView* columns = ReportVew->horizontalHeader();
    // A header click reaches ReportVewColumnClick.
    columns->setSectionsClickable(true);
    columns->setHighlightSections(false);
    columns->setSectionsMovable(false);
    columns->setStretchLastSection(false);
    // A minimum of 0 keeps narrow widths measured in ShowReport from being raised.
    columns->setMinimumSectionSize(0);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Only positioned here; resizeEvent gives the table its size.
    ReportVew->move(kMargin, y + 28);

    // These two are hidden here and never shown; Refresh still fills them from the filter texts
    // and report files.
    FilterLst = new QListWidget(this);
    FilterLst->setObjectName("FilterLst");
    FilterLst->hide();
    RepFileCmb = new QComboBox(this);
    RepFileCmb->setObjectName("RepFileCmb");
    RepFileCmb->hide();

    // logic_ calls this around its reads.
    logic_.busy = [this](bool on) { Busy(on); };

    // activated fires only on a user's choice, so setCurrentIndex in Refresh does not run the rule
    // again.
    connect(RepNameCmb, &QComboBox::activated, this, [this](int i) {
        Run([this, i] {
            logic_.Controls.repIndex = i;
            logic_.RepNameCmbChange();
        });
    });
    connect(ReloadFullBtn, &QPushButton::clicked, this,
            [this] { Run([this] { logic_.ReloadFullBtnClick(); }); });
    connect(ReloadFilterBtn, &QPushButton::clicked, this,
            [this] { Run([this] { logic_.ReloadFilterBtnClick(); }); });
    connect(SaveBtn, &QPushButton::clicked, this,
            [this] { Run([this] { logic_.SaveBtnClick(); }); });
    connect(DeleteBtn, &QPushButton::clicked, this,
            [this] { Run([this] { logic_.DeleteBtnClick(); }); });
    connect(PrintBtn, &QPushButton::clicked, this, &TReportFrm::PrintBtnClick);
    connect(columns, &QHeaderView::sectionClicked, this,
            [this](int c) { Run([this, c] { logic_.ReportVewColumnClick(c); }); });
    connect(FieldCmb, &QComboBox::activated, this, [this](int i) {
        Run([this, i] {
            logic_.Controls.fieldIndex = i;
            logic_.FieldCmbChange();
        });
    });
    connect(ActionCmb, &QComboBox::activated, this, [this](int i) {
        Run([this, i] {
            logic_.Controls.methodIndex = i;
            logic_.ActionCmbChange();
        });
    });
    // A value chosen from the list is stored as text and then runs the same rule as a change of
    // method.
    connect(ValueCmb, &QComboBox::activated, this, [this](int i) {
        Run([this, i] {
            logic_.Controls.valueText = pf::ToCodePage(ValueCmb->itemText(i));
            logic_.ActionCmbChange();
        });
    });
    // editTextChanged also fires from Refresh's clear, addItems and setEditText, hence the guard;
    // a box that is not editable is ignored.
    connect(ValueCmb, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (refreshing_ || !ValueCmb->isEditable())
            return;
        Run([this, text] {
            logic_.Controls.valueText = pf::ToCodePage(text);
            logic_.ActionCmbChange();
        });
    });
    connect(FilterBtn, &QPushButton::clicked, this,
            [this] { Run([this] { logic_.FilterBtnClick(); }); });
    connect(UndoBtn, &QPushButton::clicked, this,
            [this] { Run([this] { logic_.UndoBtnClick(); }); });

    // Centred on the primary screen, or left where it is when there is none.
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TReportFrm::~TReportFrm() {
    // The list must not ask the model for rows of a report that is gone.
    ReportVew->setModel(nullptr);
}

// Each tooltip and the query label come from the message table by key, before the first Refresh.
void TReportFrm::FormCreate() {
    const std::pair<QWidget*, const char*> hints[] = {
        {SaveBtn, "Save Report"},
        {ReloadFullBtn, "Reload Full Report"},
        {ReloadFilterBtn, "Reload Report +Query"},
        {PrintBtn, "Print Report"},
        {DeleteBtn, "Delete Report"},
        {FilterBtn, "Run Query"},
        {UndoBtn, "Undo"},
        {RepNameCmb, "Report Name"},
        {FieldCmb, "Query Field"},
        {ActionCmb, "Query Method"},
        {ValueCmb, "Query Value"},
    };
    for (const auto& [control, key] : hints)
        control->setToolTip(Msg(key));
    QueryLbl->setText(Msg("Query:"));
    logic_.FormCreate();
    Refresh();
}

// Every rule is followed by a full Refresh, so the widgets always show logic_'s state after the
// rule.
template <class F> void TReportFrm::Run(F&& rule) {
    rule();
    Refresh();
}

void TReportFrm::Refresh() {
    refreshing_ = true;
    const ReportControls& c = logic_.Controls;
    setWindowTitle(Q(c.caption));
    SetItems(RepNameCmb, c.repNames, c.repIndex);
    SetItems(RepFileCmb, c.repFiles, c.repIndex);
    ShowListItems(FilterLst, c.filter);
    SaveBtn->setEnabled(c.saveEnabled);
    ReloadFullBtn->setEnabled(c.reloadFullEnabled);
    ReloadFilterBtn->setEnabled(c.reloadFilterEnabled);
    PrintBtn->setEnabled(c.printEnabled);
    DeleteBtn->setEnabled(c.deleteEnabled);
    LineCountLbl->setText(Q(c.lineCount));
    SetItems(FieldCmb, c.fields, c.fieldIndex);
    FieldCmb->setEnabled(c.fieldEnabled);
    SetItems(ActionCmb, c.methods, c.methodIndex);
    ActionCmb->setEnabled(c.methodEnabled);
    // The editable state is set only when it changes, since changing it replaces the box's line
    // edit.
    if (ValueCmb->isEditable() != c.valueEditable)
        ValueCmb->setEditable(c.valueEditable);
    // Selects the item equal to valueText, or none when valueText is not one of the values.
    const auto value = std::find(c.values.begin(), c.values.end(), c.valueText);
    SetItems(ValueCmb, c.values, value == c.values.end() ? -1 : int(value - c.values.begin()));
    // An editable box also shows a typed value that is not in the list.
    if (c.valueEditable)
        ValueCmb->setEditText(Q(c.valueText));
    ValueCmb->setEnabled(c.valueEnabled);
    FilterBtn->setEnabled(c.filterEnabled);
    UndoBtn->setEnabled(c.undoEnabled);
    ShowReport();
    // Cleared before the focus change, so signals raised by moving focus are handled normally.
    refreshing_ = false;
    // The flag is used once: it is reset here before focus moves to the field box.
    if (logic_.Controls.focusField) {
        logic_.Controls.focusField = false;
        FieldCmb->setFocus();
    }
}

// shownItems_ keeps, per box, the list last shown, and the box is rebuilt only when the list or
// the box's count differs. An index past the end shows no current item.
void TReportFrm::SetItems(QComboBox* box, const StringList& items, int index) {
    // Compared as the logic gave them: a report of many columns has a long field list.
    StringList& shown = shownItems_[box];
    if (shown != items || box->count() != int(items.size())) {
        box->clear();
        box->addItems(Texts(items));
        shown = items;
    }
    box->setCurrentIndex(index < box->count() ? index : -1);
}

void TReportFrm::ShowReport() {
    // The list's columns keep their widths until the next read.
    if (logic_.Reads == shownReads_) {
        model_->RowsChanged();
        return;
    }
    shownReads_ = logic_.Reads;
    model_->Reset();
    // A read's columns get the width that fits their caption, all in one pass: sized one
    // at a time with the header and the list told of each, a report of many thousand
    // columns would take minutes.
    QHeaderView* header = ReportVew->horizontalHeader();
    const QFontMetrics metrics(header->font());
    // Each distinct caption is measured once: 3000 columns that share 10 captions need 10
    // measurements. The keys view text in Report.Captions, which stays in place for the loop.
    std::map<std::string_view, int> widths;
    // With updates off and the header's signals blocked, no resize is painted or announced one
    // column at a time; doItemsLayout then lays out the table once.
    header->setUpdatesEnabled(false);
    {
        const QSignalBlocker quiet(header);
        for (std::size_t i = 0; i < logic_.Report.ColumnCount(); ++i) {
            const std::string_view caption = Shown(logic_.Report.Captions[i]);
            auto width = widths.find(caption);
            if (width == widths.end())
                width = widths.emplace(caption, metrics.horizontalAdvance(Q(caption)) + 16).first;
            header->resizeSection(int(i), width->second);
        }
    }
    header->setUpdatesEnabled(true);
    ReportVew->doItemsLayout();
}

// Turning busy on hides the table and uncovers LblPleaseWait, which shares its geometry. The label
// is painted at once because the read runs before control returns to the event loop. Calls come in
// on/off pairs, since each pushes or pops the override cursor.
void TReportFrm::Busy(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ReportVew->hide();
        LblPleaseWait->repaint();
    } else {
        ReportVew->show();
        QApplication::restoreOverrideCursor();
    }
}

void TReportFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each opening reads the report again (the window is shown modally).
    if (!event->spontaneous())
        Run([this] { logic_.FormActivate(); });
}

void TReportFrm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int left = ReportVew->x();
    // The table fills the dialog with the same gap on the left, right and bottom: with a left edge
    // of 4, it is the width minus 8 and the height minus its top minus 4.
    ReportVew->resize(width() - 2 * left, height() - ReportVew->y() - left);
    LblPleaseWait->setGeometry(ReportVew->geometry());
}

// Pages use the column widths shown on screen; the wait cursor is set only after a printer is
// chosen, and the count of printed pages is kept in printedPages_.
void TReportFrm::PrintBtnClick() {
    std::unique_ptr<QPrinter> printer = choosePrinter(this);
    if (!printer)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<int> widths;
    for (std::size_t c = 0; c < logic_.Report.ColumnCount(); ++c)
        widths.push_back(ReportVew->horizontalHeader()->sectionSize(int(c)));
    printedPages_ =
        PrintReport(*printer, logic_.Report, widths, PrintTitle(windowTitle()), ReportVew->font());
    QApplication::restoreOverrideCursor();
}

} // namespace wd::monitor
