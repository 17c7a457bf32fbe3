/*
 * Shows the virus list page of the Tools window on top of TToolsVirusList, the window's state seen
 * through list_. TVirusListModel exposes the first KnownCount master entries as rows,
 * TVirusTypeProxy keeps those that list_.Listed accepts, and the page's widgets show the
 * selection, search text, entry flags and table counts. Once registered through SetHooks, the list
 * calls back into the page as entries are read, through LinesCleared, LinesAdded, BusyCursor and
 * StartTimer. User signals go to list_ and are followed by Refresh, with refreshing_ blocking the
 * echoes of Refresh's own changes.
 */
#include "wd/console/virus_list_page.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <algorithm>

#include "wd/common/message_pump.h"
#include "wd/console/form_setup.h"
#include "wd/console/tools.h"
#include "wd/platform/codepage.h"
#include "wd/platform/timer.h"

namespace wd::console {

namespace pf = wd::platform;

// The names of MasterList, as many rows as the list has entries so far.
class TVirusListModel : public QAbstractListModel {
public:
    // Keeps a reference to the list, which must outlive the model.
    TVirusListModel(const TToolsVirusList& list, QObject* parent)
        : QAbstractListModel(parent), list_(list) {}

    // The list is flat, so a valid parent index has no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : rows_;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_)
            return {};
        return pf::FromCodePage(std::string(list_.Master(uint16_t(index.row())).Name()));
    }
    // Takes in the entries read since the last call, or starts again after a new read.
    void Sync() {
        // A smaller count means the list is being read again from the start, so the view is reset.
        // A larger one only appends, so going from 100 to 150 inserts rows 100 to 149.
        const int known = list_.KnownCount;
        if (known < rows_) {
            beginResetModel();
            rows_ = known;
            endResetModel();
        } else if (known > rows_) {
            beginInsertRows({}, rows_, known - 1);
            rows_ = known;
            endInsertRows();
        }
    }

private:
    const TToolsVirusList& list_;
    int rows_ = 0;
};

// The lines of the list box: the entries the list's rules have listed for the type.
class TVirusTypeProxy : public QSortFilterProxyModel {
public:
    TVirusTypeProxy(const TToolsVirusList& list, QObject* parent)
        : QSortFilterProxyModel(parent), list_(list) {}
    // Re-runs the filter only when the number of accepted rows differs from ViewCount.
    void Sync() {
        if (rowCount() != list_.ViewCount)
            invalidateFilter();
    }

protected:
    // The row is a source row, that is, an index into the master list.
    bool filterAcceptsRow(int row, const QModelIndex&) const override {
        return list_.Listed(uint16_t(row));
    }

private:
    const TToolsVirusList& list_;
};

namespace {

// The list timer's interval in milliseconds, before ScaledMs adjusts it.
constexpr int kTimerMs = 1000;

// Binds each check box member to its flag bit, so the constructor and Refresh both loop over one
// table.
struct FlagBox {
    QCheckBox* TVirusListPage::*box;
    const char* name;
    const char* captionKey;
    int32_t helpContext;
    uint32_t bit;
};

// The first four entries go in Virus Infects and the other six in Virus Type.
const FlagBox kFlagBoxes[] = {
    {&TVirusListPage::cbxCOM, "cbxCOM", "COM Files", 538, virus_flags::kCom},
    {&TVirusListPage::cbxEXE, "cbxEXE", "EXE Files", 540, virus_flags::kExe},
    {&TVirusListPage::cbxMBR, "cbxMBR", "Master Boot", 541, virus_flags::kMasterBoot},
    {&TVirusListPage::cbxDOS, "cbxDOS", "DOS Boot", 542, virus_flags::kDosBoot},
    {&TVirusListPage::cbxDestructive, "cbxDestructive", "Destructive", 544,
     virus_flags::kDestructive},
    {&TVirusListPage::cbxTroj, "cbxTroj", "Trojan", 543, virus_flags::kTrojan},
    {&TVirusListPage::cbxStealth, "cbxStealth", "Stealth", 539, virus_flags::kStealth},
    {&TVirusListPage::cbxResident, "cbxResident", "Resident", 545, virus_flags::kResident},
    {&TVirusListPage::cbxEncrypted, "cbxEncrypted", "Encrypted", 546, virus_flags::kEncrypted},
    {&TVirusListPage::cbxCommon, "cbxCommon", "Common", 547, virus_flags::kCommon},
};

QGroupBox* Group(QWidget* parent, const char* name, const char* captionKey, int32_t help,
                 const QRect& place) {
    auto* group = Named(new QGroupBox(MsgQ(captionKey), parent), name);
    group->setGeometry(place);
    SetHelpContext(group, help);
    return group;
}

} // namespace

TVirusListPage::TVirusListPage(TfrmTools& window)
    : window_(window), list_(window.State()), model_(new TVirusListModel(list_, this)),
      proxy_(new TVirusTypeProxy(list_, this)) {
    setObjectName("tabList");
    // The hooks are set before anything else, and the destructor removes them.
    list_.SetHooks(this);

    lblVirusType = Label(this, "lblVirusType", "Virus &Type", 8, 6);
    cobVirusType = Named(new QComboBox(this), "cobVirusType");
    cobVirusType->setGeometry(8, 22, 150, 22);
    // The combo's line order follows kVirusTypeKeys, which is what the combo's line number in
    // cobVirusType and cobVirusTypeChange refers to.
    for (const char* key : kVirusTypeKeys)
        cobVirusType->addItem(MsgQ(key));
    SetHelpContext(cobVirusType, 521);
    lblVirusType->setBuddy(cobVirusType);

    lblList = Label(this, "lblList", "&List", 8, 50);
    proxy_->setSourceModel(model_);
    lbxListNames = Named(new QListView(this), "lbxListNames");
    lbxListNames->setGeometry(8, 66, 150, 116);
    lbxListNames->setUniformItemSizes(true);
    lbxListNames->setSelectionMode(QAbstractItemView::SingleSelection);
    lbxListNames->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbxListNames->setModel(proxy_);
    SetHelpContext(lbxListNames, 537);
    lblList->setBuddy(lbxListNames);

    lblSearch = Label(this, "lblSearch", "&Search", 8, 186);
    ebxSearch = Named(new QLineEdit(this), "ebxSearch");
    ebxSearch->setGeometry(8, 202, 150, 21);
    SetHelpContext(ebxSearch, 536);
    lblSearch->setBuddy(ebxSearch);
    // Plain text keeps entry names from being read as rich text.
    lblVirusName = Label(this, "lblVirusName", nullptr, 8, 228);
    lblVirusName->setTextFormat(Qt::PlainText);
    lblVirusName->resize(150, 16);

    // This takes over the picture label the Tools window created.
    imgList = window.imgList;
    imgList->setParent(this);
    imgList->setGeometry(164, 8, 64, 64);

    grpGeneral = Group(this, "grpGeneral", "General", 524, QRect(234, 0, 158, 80));
    struct Row {
        QLabel* TVirusListPage::*title;
        QLabel* TVirusListPage::*value;
        const char* titleName;
        const char* valueName;
        const char* key;
    } rows[] = {
        {&TVirusListPage::lblTableVersionT, &TVirusListPage::lblTableVersion, "lblTableVersionT",
         "lblTableVersion", "Table Version"},
        {&TVirusListPage::lblNumOfVirusesT, &TVirusListPage::lblNumOfViruses, "lblNumOfVirusesT",
         "lblNumOfViruses", "Known Viruses"},
        {&TVirusListPage::lblMutationsT, &TVirusListPage::lblMutations, "lblMutationsT",
         "lblMutations", "Mutations"},
        {&TVirusListPage::lblTotalT, &TVirusListPage::lblTotal, "lblTotalT", "lblTotal",
         "Total Viruses"},
    };
    // The values stand after the widest title.
    int y = 18, titles = 0;
    // Two passes: the first finds the widest title, and the second puts all values after it.
    // Titles up to 84 pixels wide put the values at x 98, each 158-98-4 = 56 pixels wide.
    for (const Row& row : rows) {
        this->*row.title = Label(grpGeneral, row.titleName, row.key, 8, y);
        titles = std::max(titles, (this->*row.title)->width());
        y += 15;
    }
    for (const Row& row : rows) {
        const int x = 8 + titles + 6;
        QLabel* value = Label(grpGeneral, row.valueName, nullptr, x, (this->*row.title)->y());
        value->resize(grpGeneral->width() - x - 4, (this->*row.title)->height());
        this->*row.value = value;
    }

    grpVirusInfects = Group(this, "grpVirusInfects", "Virus Infects", 96, QRect(166, 84, 104, 104));
    grpVirusType = Group(this, "grpVirusType", "Virus Type", 101, QRect(276, 84, 116, 144));
    int row = 0;
    for (const FlagBox& f : kFlagBoxes) {
        QGroupBox* group = row < 4 ? grpVirusInfects : grpVirusType;
        auto* box = Named(new QCheckBox(MsgQ(f.captionKey), group), f.name);
        // Each box sits 20 pixels below the last, starting again at y 20 in the second group.
        box->move(10, 20 + 20 * (row < 4 ? row : row - 4));
        box->adjustSize();
        SetHelpContext(box, f.helpContext);
        this->*f.box = box;
        // The boxes only show: a click runs the list's click rule, which shows the entry's
        // flags again.
        connect(box, &QCheckBox::toggled, this, [this] {
            if (refreshing_)
                return;
            list_.lbxListNamesClick();
            Refresh();
        });
        ++row;
    }
    cbxCOM->setFocusPolicy(Qt::ClickFocus);

    tmrList = Named(new QTimer(this), "tmrList");
    tmrList->setInterval(int(pf::ScaledMs(kTimerMs)));
    connect(tmrList, &QTimer::timeout, this, [this] {
        // The timer is one-shot in use: it stops before running the list's step, and StartTimer
        // starts it again.
        tmrList->stop();
        list_.tmrListTimer();
        Refresh();
    });

    // activated fires only on a user choice, so the setCurrentIndex in Refresh does not come back
    // here.
    connect(cobVirusType, &QComboBox::activated, this, [this](int line) {
        list_.cobVirusTypeChange(line);
        Refresh();
    });
    // Clicks and current-row moves (such as arrow keys) both lead to the list's choice. The row is
    // a line of the filtered list.
    connect(lbxListNames, &QListView::clicked, this,
            [this](const QModelIndex& index) { LineClicked(index.row()); });
    connect(lbxListNames->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (!refreshing_)
                    LineClicked(now.isValid() ? now.row() : -1);
            });
    connect(ebxSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (refreshing_)
            return;
        list_.ebxSearchChange(pf::ToCodePage(text));
        Refresh();
    });
    ebxSearch->installEventFilter(this);
    // Watches focus changes in the whole application; FocusChanged keeps only those that enter
    // this page.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
    Refresh();
}

// Stops the list from calling back into a page that no longer exists.
TVirusListPage::~TVirusListPage() {
    list_.SetHooks(nullptr);
}

void TVirusListPage::LineClicked(int row) {
    if (refreshing_)
        return;
    list_.SelectLine(row);
    Refresh();
}

void TVirusListPage::Opening() {
    list_.Opening();
    Refresh();
}

void TVirusListPage::Entered() {
    list_.tabListEnter();
    Refresh();
}

// The focus coming into the page from another control of the window runs the entry step,
// once the page is the one in front; a change of active window does not.
void TVirusListPage::FocusChanged(QWidget* old, QWidget* now) {
    // Acts only when the focus lands inside the page and comes from a control outside it in the
    // same window.
    if (!now || !old || !isAncestorOf(now) || isAncestorOf(old) || old->window() != window())
        return;
    if (window_.State().ActivePage != ToolsPage::VirusList)
        return;
    Entered();
}

bool TVirusListPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ebxSearch && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter shows the entry found; it does not press the window's OK.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            list_.ebxSearchReturn();
            Refresh();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TVirusListPage::SyncModels() {
    // The flag is saved and restored, not cleared, because these calls can come while a refresh is
    // under way. The model's insert and reset signals can move the current row, and the raised
    // flag makes the page ignore that.
    const bool was = refreshing_;
    refreshing_ = true;
    model_->Sync();
    proxy_->Sync();
    refreshing_ = was;
}

void TVirusListPage::LinesCleared() {
    SyncModels();
}

// The pump lets the window repaint and handle input while a long read keeps adding lines.
void TVirusListPage::LinesAdded(bool pump) {
    SyncModels();
    Refresh();
    if (pump)
        common::ProcessPendingMessages(window());
}

// Override cursors stack in Qt, so each call with true must be matched by one with false.
void TVirusListPage::BusyCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        common::ProcessPendingMessages(window());
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void TVirusListPage::StartTimer() {
    tmrList->start();
}

void TVirusListPage::Refresh() {
    refreshing_ = true;
    const TToolsVirusList& s = list_;
    cobVirusType->setCurrentIndex(s.cobVirusType);
    QItemSelectionModel* selection = lbxListNames->selectionModel();
    // Selected is a line of the filtered list; a value out of range clears the selection.
    if (s.Selected >= 0 && s.Selected < proxy_->rowCount()) {
        const QModelIndex index = proxy_->index(s.Selected, 0);
        // The selection is set and scrolled to only when it differs, so a refresh does not scroll
        // the list needlessly.
        if (selection->currentIndex() != index || !selection->isSelected(index)) {
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            lbxListNames->scrollTo(index);
        }
    } else if (selection->hasSelection() || selection->currentIndex().isValid()) {
        selection->clear();
    }
    const QString search = pf::FromCodePage(s.ebxSearch);
    if (ebxSearch->text() != search)
        ebxSearch->setText(search);
    lblVirusName->setText(pf::FromCodePage(s.lblVirusName));
    for (const FlagBox& f : kFlagBoxes)
        (this->*f.box)->setChecked((s.ShownFlags & f.bit) != 0);
    lblTableVersion->setText(pf::FromCodePage(s.lblTableVersion));
    lblNumOfViruses->setText(pf::FromCodePage(s.lblNumOfViruses));
    lblMutations->setText(pf::FromCodePage(s.lblMutations));
    lblTotal->setText(pf::FromCodePage(s.lblTotal));
    refreshing_ = false;

    // The focus request is read and cleared before acting and after refreshing_ drops. A focus
    // move that enters the page runs Entered and refreshes again without repeating the request.
    const ListFocus focus = s.Focus;
    list_.Focus = ListFocus::None;
    switch (focus) {
    case ListFocus::Selector:
        cobVirusType->setFocus();
        break;
    case ListFocus::List:
        lbxListNames->setFocus();
        break;
    case ListFocus::Search:
        ebxSearch->setFocus();
        break;
    case ListFocus::None:
        break;
    }
}

// The new page is created without a parent and goes to the tab control through AddPage, where it
// also serves as the page's hooks.
TVirusListPage* AddVirusListPage(TfrmTools& window) {
    auto* page = new TVirusListPage(window);
    window.AddPage(ToolsPage::VirusList, page, "Virus List", page);
    return page;
}

} // namespace wd::console
