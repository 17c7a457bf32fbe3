/*
 * Builds the fixed-size Tools dialog: a logo strip, a tab control whose report-options page is
 * built here, and Help, OK and Cancel buttons. The widgets only mirror state_: each user signal
 * hands its change to state_ and calls Refresh, which writes every checked, enabled, text and page
 * flag back to the widgets. refreshing_ is raised while Refresh or AddPage changes widgets, so the
 * signals those changes emit are not fed back into state_. Further pages come in through AddPage
 * into fixed slots of pages_, which keeps the tabs in ToolsPage order.
 */
#include "wd/console/tools.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include "wd/console/console_switches.h"
#include "wd/console/form_setup.h"
#include "wd/console/load_picture.h"
#include "wd/console/pictures.h"
#include "wd/platform/codepage.h"

namespace wd::console {

namespace pf = wd::platform;

namespace {

// The topic that the Help button opens through OpenHelp.
constexpr int kHelpTopic = 40;

// Message keys of the page captions, indexed by ToolsPage value. Only entry 0 is read here; added
// pages bring their own caption key to AddPage.
const char* const kPageKeys[kToolsPageCount] = {"Options", "Virus List", "Password", "Internet",
                                                "Update"};

// Only places the box; its text and size are set later in FormCreate.
QCheckBox* CheckBox(QWidget* parent, const char* name, int x, int y) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(name);
    box->move(x, y);
    return box;
}

} // namespace

TfrmTools::TfrmTools(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("TfrmTools");
    setFixedSize(420, 420);
    bmpLogo = new QLabel(this);
    bmpLogo->setObjectName("bmpLogo");
    bmpLogo->setGeometry(8, 8, 404, 60);
    bmpLogo->setScaledContents(true);
    pag1 = new QTabWidget(this);
    pag1->setObjectName("pag1");
    pag1->setGeometry(8, 74, 404, 300);

    // Created without a parent; addTab reparents it into the tab widget.
    tabOptions = new QWidget;
    tabOptions->setObjectName("tabOptions");
    grpReport = new QGroupBox(tabOptions);
    grpReport->setObjectName("grpReport");
    grpReport->setGeometry(8, 8, 380, 120);
    cbxReport = CheckBox(grpReport, "cbxReport", 12, 24);
    grpRepType = new QGroupBox(grpReport);
    grpRepType->setObjectName("grpRepType");
    grpRepType->setGeometry(220, 14, 148, 62);
    rbtFull = new QRadioButton(grpRepType);
    rbtFull->setObjectName("rbtFull");
    rbtFull->move(12, 18);
    rbtBrief = new QRadioButton(grpRepType);
    rbtBrief->setObjectName("rbtBrief");
    rbtBrief->move(12, 38);
    // The group makes Full and Brief exclusive. Refresh turns exclusivity off briefly so that both
    // can show unchecked.
    auto* types = new QButtonGroup(this);
    types->addButton(rbtFull);
    types->addButton(rbtBrief);
    cbxLimited = CheckBox(grpReport, "cbxLimited", 12, 86);
    // The hidden label exists only so PlaceKbytes can measure the caption of cbxLimited.
    lbldmy = new QLabel(grpReport);
    lbldmy->setObjectName("lbldmy");
    lbldmy->move(31, 88);
    lbldmy->hide();
    ebxKbytes = new QLineEdit(grpReport);
    ebxKbytes->setObjectName("ebxKbytes");
    ebxKbytes->setMaxLength(7);
    ebxKbytes->setGeometry(150, 84, 56, 21);
    lblKbytes = new QLabel(grpReport);
    lblKbytes->setObjectName("lblKbytes");
    lblKbytes->move(210, 88);
    pag1->addTab(tabOptions, QString());
    pages_[0] = tabOptions;

    // Created without a parent and not shown by this window; the virus list page takes it over and
    // reparents it.
    imgList = new QLabel;
    imgList->setObjectName("imgList");
    imgList->setPixmap(BuiltInPicture(Picture::VirusList));

    btnHelp = new QPushButton(this);
    btnHelp->setObjectName("btnHelp");
    btnHelp->setGeometry(8, 384, 75, 25);
    btnHelp->setAutoDefault(false);
    btnOK = new QPushButton(this);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(256, 384, 75, 25);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(337, 384, 75, 25);
    btnCancel->setAutoDefault(false);

    // FormCreate runs before the connections below, so the widget changes made by its Refresh
    // reach no handler.
    FormCreate();

    // Report and limit can change what else is enabled, so they refresh the whole window; Full and
    // the Kbytes text only store their value.
    connect(cbxReport, &QCheckBox::toggled, this, [this](bool on) {
        if (refreshing_)
            return;
        state_.SetReport(on);
        Refresh();
    });
    connect(cbxLimited, &QCheckBox::toggled, this, [this](bool on) {
        if (refreshing_)
            return;
        state_.SetLimited(on);
        Refresh();
    });
    // A click on Brief turns Full off and arrives here as SetFull(false), so Brief needs no
    // handler of its own.
    connect(rbtFull, &QRadioButton::toggled, this, [this](bool on) {
        if (!refreshing_)
            state_.SetFull(on);
    });
    // The typed text is only stored, in code-page form; it is dealt with when focus leaves the
    // edit, in eventFilter.
    connect(ebxKbytes, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!refreshing_)
            state_.SetKbytesText(pf::ToCodePage(text));
    });
    ebxKbytes->installEventFilter(this);
    connect(pag1, &QTabWidget::currentChanged, this, [this](int index) { CurrentChanged(index); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    InstallContextHelp(this);
}

void TfrmTools::FormCreate() {
    SetInterfaceFont(this);
    setWindowTitle(MsgQ("Tools"));
    pag1->setTabText(0, MsgQ(kPageKeys[0]));
    SetButtonGlyph(btnOK, Picture::GlyphOk);
    SetButtonGlyph(btnCancel, Picture::GlyphCancel);
    SetButtonGlyph(btnHelp, Picture::GlyphHelp);
    btnOK->setText(MsgQ("&OK"));
    btnCancel->setText(MsgQ("&Cancel"));
    btnHelp->setText(MsgQ("&Help"));

    // Every caption below is looked up through MsgQ by its key, including the group title key
    // "grpReport".
    grpReport->setTitle(MsgQ("grpReport"));
    cbxReport->setText(MsgQ("Create Report File"));
    grpRepType->setTitle(MsgQ("Type"));
    rbtFull->setText(MsgQ("Full"));
    rbtBrief->setText(MsgQ("Brief"));
    cbxLimited->setText(MsgQ("Limit Report File to"));
    lblKbytes->setText(MsgQ("Kbytes"));
    // Sizes are fitted after the texts are set, so translated texts fit. PlaceKbytes then lays out
    // the row around the new caption.
    for (QWidget* w : std::initializer_list<QWidget*>{cbxReport, rbtFull, rbtBrief, lblKbytes})
        w->adjustSize();
    PlaceKbytes();
    SetHelpContext(grpReport, 19);
    SetHelpContext(cbxReport, 516);
    SetHelpContext(cbxLimited, 517);
    SetHelpContext(ebxKbytes, 517);
    SetHelpContext(rbtFull, 518);
    SetHelpContext(rbtBrief, 519);

    state_.ListLoaded = false;
    state_.ListBusy = false;
    // The drawn logo is set first, so the label already has a picture before LoadPicture is given
    // tools.bmp.
    bmpLogo->setPixmap(BuiltInPicture(Picture::ToolsLogo));
    LoadPicture(bmpLogo, "tools.bmp");
    LoadPicture(imgList, "viruslst.bmp");
    Refresh();
}

// The Kbytes edit stands right after the text of "Limit Report File to".
void TfrmTools::PlaceKbytes() {
    // If the text measures 110 pixels, the edit moves to 31+110+8 = 149, and the Kbytes label to
    // 149+56+4 = 209. The check box is cut to end where the edit starts, so its text and the edit
    // do not overlap. An empty caption leaves the edit at x 31.
    lbldmy->setText(cbxLimited->text());
    lbldmy->adjustSize();
    const int left = lbldmy->text().isEmpty() ? lbldmy->x() : lbldmy->x() + lbldmy->width() + 8;
    ebxKbytes->move(left, ebxKbytes->y());
    lblKbytes->move(ebxKbytes->x() + ebxKbytes->width() + 4, lblKbytes->y());
    cbxLimited->resize(ebxKbytes->x() - cbxLimited->x(), cbxLimited->sizeHint().height());
}

// Slot 0 is the Options page built by the constructor. A slot out of range or already filled is
// ignored without notice.
void TfrmTools::AddPage(ToolsPage page, QWidget* widget, const std::string& captionKey,
                        TToolsPageHooks* hooks) {
    const int slot = static_cast<int>(page);
    if (slot <= 0 || slot >= kToolsPageCount || pages_[slot])
        return;
    // The tab index counts the filled slots below this one. With only slots 0 and 4 filled, a page
    // for slot 3 goes in at index 1, ahead of slot 4's tab.
    int index = 0;
    for (int i = 0; i < slot; ++i)
        if (pages_[i])
            ++index;
    // insertTab can emit currentChanged; the raised flag makes CurrentChanged ignore it.
    refreshing_ = true;
    pages_[slot] = widget;
    pag1->insertTab(index, widget, MsgQ(captionKey));
    refreshing_ = false;
    state_.SetPageHooks(page, hooks);
    InstallContextHelp(widget);
    Refresh();
}

// A widget in no slot, including the null from an index of -1, maps to Options. The null check
// keeps empty slots from matching that null.
ToolsPage TfrmTools::PageAt(int index) const {
    QWidget* widget = pag1->widget(index);
    for (int i = 0; i < kToolsPageCount; ++i)
        if (pages_[i] && pages_[i] == widget)
            return static_cast<ToolsPage>(i);
    return ToolsPage::Options;
}

// Gives -1 for a slot that has no page yet.
int TfrmTools::IndexOf(ToolsPage page) const {
    QWidget* widget = pages_[static_cast<int>(page)];
    return widget ? pag1->indexOf(widget) : -1;
}

// Only the state changes here; Refresh then brings the page's tab to the front.
void TfrmTools::ShowPage(ToolsPage page) {
    state_.ActivePage = page;
    Refresh();
}

// The page control has no veto of its own: a change that pag1Changing refuses is undone
// before anything is drawn.
void TfrmTools::CurrentChanged(int index) {
    if (refreshing_ || index < 0)
        return;
    const ToolsPage now = PageAt(index);
    if (now == state_.ActivePage) {
        shownIndex_ = index;
        return;
    }
    if (!state_.pag1Changing()) {
        Refresh();
        return;
    }
    shownIndex_ = index;
    state_.pag1Change(now);
    pag1->setFocus();
    Refresh();
}

void TfrmTools::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// Runs on every show, not only the first.
void TfrmTools::FormActivate() {
    state_.FormActivate();
    Refresh();
}

// A focus-out caused by Refresh's own changes is ignored too, and the event is always passed on
// rather than consumed.
bool TfrmTools::eventFilter(QObject* watched, QEvent* event) {
    // Only a move to another control of this window counts as leaving the edit.
    if (watched == ebxKbytes && event->type() == QEvent::FocusOut && !refreshing_ &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        state_.ebxKbytesExit();
        Refresh();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmTools::Refresh() {
    refreshing_ = true;
    const TToolsOptions& s = state_;
    cbxReport->setChecked(s.cbxReport.Checked);
    cbxReport->setEnabled(s.cbxReport.Enabled);
    // Neither type may be selected (a mode the window does not know).
    rbtFull->group()->setExclusive(false);
    rbtFull->setChecked(s.rbtFull.Checked);
    rbtBrief->setChecked(s.rbtBrief.Checked);
    rbtFull->group()->setExclusive(true);
    rbtFull->setEnabled(s.rbtFull.Enabled);
    rbtBrief->setEnabled(s.rbtBrief.Enabled);
    cbxLimited->setChecked(s.cbxLimited.Checked);
    cbxLimited->setEnabled(s.cbxLimited.Enabled);
    // The text is set only when it differs, so a refresh during typing leaves the caret where it
    // was and raises no textChanged.
    const QString kbytes = pf::FromCodePage(s.ebxKbytes);
    if (ebxKbytes->text() != kbytes)
        ebxKbytes->setText(kbytes);
    ebxKbytes->setEnabled(s.ebxKbytesEnabled);
    lblKbytes->setEnabled(s.lblKbytesEnabled);
    // This starts at 1 because the Options tab always exists. Pages not yet added have no index
    // and are skipped.
    for (int i = 1; i < kToolsPageCount; ++i) {
        const auto page = static_cast<ToolsPage>(i);
        const int index = IndexOf(page);
        if (index < 0)
            continue;
        pag1->setTabVisible(index, s.PageVisible(page));
        pag1->setTabEnabled(index, s.PageEnabled(page));
    }
    // If the active page has no tab, the current tab is left as it is.
    const int active = IndexOf(s.ActivePage);
    if (active >= 0 && pag1->currentIndex() != active)
        pag1->setCurrentIndex(active);
    shownIndex_ = pag1->currentIndex();
    refreshing_ = false;
    // The focus request is one-shot. It is cleared before use and acted on only while Options is
    // in front, so on any other page it is dropped.
    if (state_.FocusKbytes) {
        state_.FocusKbytes = false;
        if (s.ActivePage == ToolsPage::Options)
            ebxKbytes->setFocus();
    }
}

// Refresh runs before accept, so any change the state made while handling OK is shown; the dialog
// closes only when the state says so.
void TfrmTools::btnOKClick() {
    const bool close = state_.btnOKClick();
    Refresh();
    if (close)
        accept();
}

void TfrmTools::btnHelpClick() {
    OpenHelp(kHelpTopic);
}

} // namespace wd::console
