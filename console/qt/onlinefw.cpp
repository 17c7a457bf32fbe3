/*
 * Shows the real-time protection settings as a view over an OnlineLogic object. Each user action
 * is passed to a logic method through Run, which then calls Refresh to copy logic_.Controls back
 * into the widgets. While Refresh is writing, refreshing_ stops the toggled and textChanged
 * signals it triggers from reaching the logic again. Pictures are preloaded into hidden labels,
 * and their pixmaps are copied onto the visible widgets. The logic gets FormCreate once after
 * construction and FormActivate on each program-driven show. OK closes the dialog only when the
 * logic allows it, and Cancel informs the logic before closing.
 */
#include "wd/console/onlinefw.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include "wd/console/brsdir.h"
#include "wd/console/console_switches.h"
#include "wd/console/file_helpers.h"
#include "wd/console/form_setup.h"
#include "wd/console/load_picture.h"
#include "wd/console/pictures.h"
#include "wd/platform/codepage.h"
#include "wd/platform/timer.h"

namespace wd::console {

namespace {

// The mail animation period in milliseconds, before ScaledMs adjusts it.
constexpr int kMailTimerMs = 100;

// The default QRect is null, so omitting the place leaves the widget's geometry untouched.
template <class W> W* Make(QWidget* parent, const char* name, QRect place = {}) {
    auto* w = new W(parent);
    w->setObjectName(name);
    if (!place.isNull())
        w->setGeometry(place);
    return w;
}

QLabel* PictureAt(QWidget* parent, const char* name, const QString& resource, QPoint at) {
    auto* label = Make<QLabel>(parent, name);
    label->setPixmap(QPixmap(resource));
    label->move(at);
    label->resize(label->pixmap().size());
    return label;
}

// Builds a hidden label that only stores a picture. Refresh and FormCreate copy its pixmap onto
// visible widgets.
QLabel* Store(QWidget* parent, const QString& name, const QString& resource) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(QPixmap(resource));
    label->hide();
    return label;
}

// Check boxes get a fixed height of 17 and the width the caller gives.
QCheckBox* Box(QWidget* parent, const char* name, QPoint at, int width) {
    auto* box = Make<QCheckBox>(parent, name, QRect(at, QSize(width, 17)));
    return box;
}

} // namespace

TfrmOnline::TfrmOnline(OnlineServices services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint |
                          Qt::WindowCloseButtonHint),
      logic_(std::move(services)) {
    setObjectName("TfrmOnline");
    setFixedSize(438, 354);

    imgLogo = Make<QLabel>(this, "imgLogo", {22, 2, 395, 70});
    imgLogo->setScaledContents(true);
    imgLogo->setPixmap(QPixmap(":/console/online.png"));
    btnHelp = Make<QPushButton>(this, "btnHelp", {22, 316, 63, 31});
    btnRead = Make<QPushButton>(this, "btnRead", {94, 316, 88, 31});
    btnApply = Make<QPushButton>(this, "btnApply", {190, 316, 88, 31});
    btnOK = Make<QPushButton>(this, "btnOK", {283, 316, 65, 31});
    btnCancel = Make<QPushButton>(this, "btnCancel", {352, 316, 65, 31});
    // Only OK is default, and the other buttons never become default on focus, so Enter always
    // triggers OK.
    for (QPushButton* b : {btnHelp, btnRead, btnApply, btnCancel})
        b->setAutoDefault(false);
    btnOK->setDefault(true);

    PageControl1 = Make<QTabWidget>(this, "PageControl1", {22, 74, 395, 233});
    // The tab pages are created without a parent, and addTab then reparents them into the tab
    // widget.
    tabGeneral = Make<QWidget>(nullptr, "tabGeneral");
    tabMail = Make<QWidget>(nullptr, "tabMail");
    tabFTP = Make<QWidget>(nullptr, "tabFTP");
    PageControl1->addTab(tabGeneral, QString());
    PageControl1->addTab(tabMail, QString());
    PageControl1->addTab(tabFTP, QString());

    grpActivity = Make<QGroupBox>(tabGeneral, "grpActivity", {6, 14, 374, 81});
    btnShulter = Make<QPushButton>(grpActivity, "btnShulter", {16, 24, 49, 49});
    btnShulter->setIconSize(QSize(45, 45));
    btnShulter->setAutoDefault(false);
    for (int i = 0; i < 3; ++i) {
        const QString name = QString("lblShulterStory%1").arg(i + 1);
        // The three story lines sit 16 pixels apart: at 24, 40 and 56.
        lblShulterStory[i] =
            Make<QLabel>(grpActivity, qPrintable(name), {70, 24 + 16 * i, 300, 13});
    }
    grpExt = Make<QGroupBox>(tabGeneral, "grpExt", {6, 110, 374, 65});
    imgExt = PictureAt(grpExt, "imgExt", ":/console/ext.png", {16, 16});
    lblExt = Make<QLabel>(grpExt, "lblExt", {80, 22, 212, 32});
    lblExt->setWordWrap(true);
    btnExt = Make<QPushButton>(grpExt, "btnExt", {298, 25, 66, 25});
    btnExt->setAutoDefault(false);

    imgMailAni = Make<QLabel>(tabMail, "imgMailAni", {140, 16, 110, 56});
    grpOnVirus = Make<QGroupBox>(tabMail, "grpOnVirus", {21, 80, 345, 92});
    cbxDelFile = Box(grpOnVirus, "cbxDelFile", {16, 20}, 240);
    cbxAddMsg = Box(grpOnVirus, "cbxAddMsg", {16, 40}, 240);
    cbxDelAtt = Box(grpOnVirus, "cbxDelAtt", {16, 60}, 240);
    imgMailFile = Make<QLabel>(grpOnVirus, "imgMailFile", {264, 16, 72, 56});

    grpReaction = Make<QGroupBox>(tabFTP, "grpReaction", {6, 22, 374, 155});
    lblEvent = Make<QLabel>(grpReaction, "lblEvent", {16, 28, 217, 13});
    cobEvent = Make<QComboBox>(grpReaction, "cobEvent", {16, 44, 217, 21});
    grpAction = Make<QGroupBox>(grpReaction, "grpAction", {240, 23, 121, 82});
    cbxReturn = Box(grpAction, "cbxReturn", {8, 24}, 110);
    cbxRemove = Box(grpAction, "cbxRemove", {8, 50}, 110);
    cbxBackup = Box(grpReaction, "cbxBackup", {16, 128}, 180);
    ebxBackupDir = Make<QLineEdit>(grpReaction, "ebxBackupDir", {200, 124, 129, 21});
    ebxBackupDir->setMaxLength(int(kFolderNameLength));
    btnBrowseBu = Make<QPushButton>(grpReaction, "btnBrowseBu", {334, 122, 23, 23});
    btnBrowseBu->setText("...");
    btnBrowseBu->setAutoDefault(false);

    tmrMail = new QTimer(this);
    tmrMail->setObjectName("tmrMail");
    tmrMail->setInterval(int(platform::ScaledMs(kMailTimerMs)));

    // ShulterPicture uses index 0 for Off and index 1 for On.
    imgShulter = {Store(this, "imgShulter0", ":/console/shulter0.png"),
                  Store(this, "imgShulter1", ":/console/shulter1.png")};
    imgShulterUnknown = Store(this, "imgShulterUnknown", ":/console/shulter_unknown.png");
    for (int i = 0; i < kMailPictures; ++i)
        imgMail[i] = Store(this, QString("imgMail%1").arg(i + 1),
                           QString(":/console/mail%1.png").arg(i + 1));
    // Frame numbers are zero-padded to two digits, so frame 1 is imgMailAni01 and loads
    // mailani01.png.
    for (int i = 0; i < kMailFrames; ++i)
        imgMailAniFrames[i] =
            Store(this, QString("imgMailAni%1").arg(i + 1, 2, 10, QChar('0')),
                  QString(":/console/mailani%1.png").arg(i + 1, 2, 10, QChar('0')));

    connect(btnHelp, &QPushButton::clicked, this, [] { OpenHelp(23); });
    connect(btnRead, &QPushButton::clicked, this,
            [this] { Run([this] { logic_.btnReadClick(); }); });
    connect(btnApply, &QPushButton::clicked, this,
            [this] { Run([this] { logic_.btnApplyClick(); }); });
    connect(btnOK, &QPushButton::clicked, this, &TfrmOnline::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmOnline::reject);
    connect(btnShulter, &QPushButton::clicked, this,
            [this] { Run([this] { logic_.btnShulterClick(); }); });
    connect(btnExt, &QPushButton::clicked, this, [this] { Run([this] { logic_.btnExtClick(); }); });
    connect(btnBrowseBu, &QPushButton::clicked, this, [this] {
        Run([this] { logic_.btnBrowseBuClick(platform::ToCodePage(cbxBackup->text())); });
    });
    // activated fires only on user choice, so the setCurrentIndex call in Refresh does not feed
    // back into the logic.
    connect(cobEvent, &QComboBox::activated, this,
            [this](int line) { Run([this, line] { logic_.cobEventChange(line); }); });
    // toggled also fires when Refresh calls setChecked, which is why each handler checks
    // refreshing_ before passing the value on.
    const std::pair<QCheckBox*, void (OnlineLogic::*)(bool)> boxes[] = {
        {cbxReturn, &OnlineLogic::SetReturnFile}, {cbxRemove, &OnlineLogic::SetRemoveVirus},
        {cbxBackup, &OnlineLogic::SetBackup},     {cbxDelFile, &OnlineLogic::SetDelFile},
        {cbxDelAtt, &OnlineLogic::SetDelAtt},     {cbxAddMsg, &OnlineLogic::SetAddMsg}};
    for (const auto& [box, set] : boxes)
        connect(box, &QCheckBox::toggled, this, [this, set = set](bool on) {
            if (!refreshing_)
                Run([this, set, on] { (logic_.*set)(on); });
        });
    // Typing is stored without Run, so no Refresh rewrites the field mid-edit. The logic acts on
    // the value through ebxBackupDirExit when focus leaves.
    connect(ebxBackupDir, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!refreshing_)
            logic_.SetBackupDir(platform::ToCodePage(text));
    });
    connect(tmrMail, &QTimer::timeout, this, [this] { Run([this] { logic_.tmrMailTimer(); }); });
    // These fields report focus loss through eventFilter, which calls the logic's exit handlers.
    for (QWidget* w : {static_cast<QWidget*>(cbxReturn), static_cast<QWidget*>(cbxRemove),
                       static_cast<QWidget*>(cbxBackup), static_cast<QWidget*>(ebxBackupDir)})
        w->installEventFilter(this);

    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

// Sets captions, help contexts and pictures first, then lets the logic set its state, then copies
// that state into the widgets.
void TfrmOnline::FormCreate() {
    SetInterfaceFont(this);
    setWindowTitle(MsgQ("Real-time FW"));
    const std::pair<QWidget*, const char*> captions[] = {
        {btnHelp, "&Help"},
        {btnRead, "Import"},
        {btnApply, "Apply"},
        {btnOK, "&OK"},
        {btnCancel, "&Cancel"},
        {grpActivity, "System Activity"},
        {lblShulterStory[0], "ShulterStory1"},
        {lblShulterStory[1], "ShulterStory2"},
        {lblShulterStory[2], "ShulterStory3"},
        {grpExt, "File Ext"},
        {lblExt, "File Ext Online"},
        {btnExt, "btnExt"},
        {grpOnVirus, "MailOnVirus"},
        {cbxDelFile, "MailDelFile"},
        {cbxAddMsg, "MailAddMsg"},
        {cbxDelAtt, "MailDelAtt"},
        {grpReaction, "System Reaction"},
        {lblEvent, "In case of"},
        {grpAction, "How to React?"},
        {cbxReturn, "Return File"},
        {cbxRemove, "Remove Virus"},
        {cbxBackup, "Save file no-ret"},
    };
    // Buttons and check boxes take setText, labels take setText, and group boxes take setTitle.
    // Tab captions are set separately below.
    for (const auto& [w, key] : captions) {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(MsgQ(key));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(MsgQ(key));
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(MsgQ(key));
    }
    PageControl1->setTabText(0, MsgQ("Online General"));
    PageControl1->setTabText(1, MsgQ("MailTab"));
    PageControl1->setTabText(2, MsgQ("FtpTab"));
    // Items are added in kEventKeys order, so Controls.event is an index into that order.
    for (const char* key : kEventKeys)
        cobEvent->addItem(MsgQ(key));

    // The mail and FTP tabs share context 502, and the three backup-folder controls share 514.
    const std::pair<QWidget*, int32_t> help[] = {
        {btnRead, 535},      {btnApply, 503},   {btnOK, 504},      {btnCancel, 505},
        {tabGeneral, 501},   {tabMail, 502},    {tabFTP, 502},     {grpActivity, 506},
        {grpExt, 507},       {grpOnVirus, 508}, {cbxDelFile, 509}, {cbxAddMsg, 510},
        {cbxDelAtt, 511},    {cobEvent, 512},   {grpAction, 513},  {cbxBackup, 514},
        {ebxBackupDir, 514}, {btnBrowseBu, 514}};
    for (const auto& [w, context] : help)
        SetHelpContext(w, context);
    InstallContextHelp(this);

    SetButtonGlyph(btnOK, Picture::GlyphOk);
    SetButtonGlyph(btnCancel, Picture::GlyphCancel);
    SetButtonGlyph(btnHelp, Picture::GlyphHelp);
    // The "on" picture is shown until Refresh sets the state from the logic.
    btnShulter->setIcon(imgShulter[1]->pixmap());
    imgExt->setVisible(!NoBitmaps);
    // Without bitmaps, the picture is hidden and the text moves left to x 8.
    if (NoBitmaps)
        lblExt->move(8, lblExt->y());
    // The name has no backslash, so it is looked up next to the executable. If the load fails, the
    // resource logo set in the constructor stays.
    LoadPicture(imgLogo, "online.bmp");
    logic_.FormCreate();
    Refresh();
}

// Every logic call is followed by Refresh, so the widgets match Controls after each action.
template <class F> void TfrmOnline::Run(F&& rule) {
    rule();
    Refresh();
}

void TfrmOnline::Refresh() {
    const OnlineControls& c = logic_.Controls;
    refreshing_ = true;
    btnShulter->setIcon(ShulterPicture(c.shulter)->pixmap());
    cobEvent->setCurrentIndex(c.event);
    cbxReturn->setChecked(c.returnFile);
    cbxRemove->setChecked(c.removeVirus);
    cbxRemove->setEnabled(c.removeEnabled);
    cbxBackup->setChecked(c.backup);
    ebxBackupDir->setEnabled(c.backupDirEnabled);
    btnBrowseBu->setEnabled(c.backupDirEnabled);
    const QString dir = platform::FromCodePage(c.backupDir);
    // Comparing first leaves the cursor and selection alone when the folder name has not changed.
    if (ebxBackupDir->text() != dir)
        ebxBackupDir->setText(dir);
    cbxDelFile->setChecked(c.delFile);
    cbxDelAtt->setChecked(c.delAtt);
    cbxAddMsg->setChecked(c.addMsg);
    cbxDelAtt->setEnabled(c.delAttEnabled);
    cbxAddMsg->setEnabled(c.addMsgEnabled);
    // The mail picture is clamped to 1 through kMailPictures, so 0 shows picture 1. An animation
    // frame out of range keeps the previous frame.
    imgMailFile->setPixmap(imgMail[std::clamp(c.mailPicture, 1, kMailPictures) - 1]->pixmap());
    if (c.aniFrame >= 1 && c.aniFrame <= kMailFrames)
        imgMailAni->setPixmap(imgMailAniFrames[c.aniFrame - 1]->pixmap());
    // The timer starts only when inactive, so repeated Refresh calls do not restart its countdown.
    if (c.mailTimer && !tmrMail->isActive())
        tmrMail->start();
    else if (!c.mailTimer)
        tmrMail->stop();
    refreshing_ = false;
    // The focus request is cleared before setFocus because moving focus can fire FocusOut on
    // another watched field. That re-enters Refresh through Run, and the nested call must not move
    // focus again.
    const auto focus = c.focus;
    logic_.Controls.focus = OnlineControls::Focus::None;
    if (focus == OnlineControls::Focus::Backup)
        cbxBackup->setFocus();
    else if (focus == OnlineControls::Focus::BackupDir)
        ebxBackupDir->setFocus();
}

void TfrmOnline::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show, such as a restore by the window system, does not start a new opening.
    if (!event->spontaneous()) {
        // Nobody has said yet at this opening whether the protection is on, also not while
        // a box of the opening is up.
        btnShulter->setIcon(imgShulterUnknown->pixmap());
        Run([this] { logic_.FormActivate(); });
    }
}

// Unknown, and any value not listed, shows the unknown picture.
QLabel* TfrmOnline::ShulterPicture(OnlineControls::Shulter shown) const {
    switch (shown) {
    case OnlineControls::Shulter::Off:
        return imgShulter[0];
    case OnlineControls::Shulter::On:
        return imgShulter[1];
    case OnlineControls::Shulter::Unknown:
        break;
    }
    return imgShulterUnknown;
}

bool TfrmOnline::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Only a move to another control of this window counts as leaving a field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus lost because the window deactivated or a popup opened is ignored. Return and
        // Remove share one exit rule.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == cbxReturn || watched == cbxRemove)
                Run([this] { logic_.cbxRemoveExit(); });
            else if (watched == cbxBackup)
                Run([this] { logic_.cbxBackupExit(); });
            else if (watched == ebxBackupDir)
                Run([this] { logic_.ebxBackupDirExit(); });
        }
    }
    // The event is never consumed, so the field still gets its normal focus-out handling.
    return QDialog::eventFilter(watched, event);
}

// Refresh runs even when the logic refuses, so its corrections show while the dialog stays open.
void TfrmOnline::btnOKClick() {
    bool close = false;
    Run([this, &close] { close = logic_.btnOKClick(); });
    if (close)
        accept();
}

// QDialog routes Escape and the title-bar close through reject, so the logic hears about every
// cancel.
void TfrmOnline::reject() {
    logic_.Cancel();
    QDialog::reject();
}

} // namespace wd::console
