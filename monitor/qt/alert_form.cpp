/*
 * Edits a mail server name and a list of mail receivers held in logic_, which owns all the state
 * and rules. Each widget signal hands its value or event to logic_, mostly through Run, and Run
 * follows the rule with Refresh, which copies logic_ back into the widgets. The refreshing_ flag
 * marks those writes so the signals they raise are not fed back into logic_. A caller fills
 * logic_, calls Refresh and then exec; showing the dialog runs FormActivate first.
 */
#include "wd/monitor/alert_form.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include "list_items.h"
#include "wd/platform/codepage.h"

namespace wd::monitor {

TFrmAlert::TFrmAlert(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("TFrmAlert");
    setWindowTitle("Alert");
    setFixedSize(330, 262);

    GrpReceivers = new QGroupBox("Mail Receivers", this);
    GrpReceivers->setObjectName("GrpReceivers");
    GrpReceivers->setGeometry(8, 8, 224, 184);
    EdtReceiver = new QLineEdit(GrpReceivers);
    EdtReceiver->setObjectName("EdtReceiver");
    EdtReceiver->setGeometry(10, 22, 204, 22);
    LstReceivers = new QListWidget(GrpReceivers);
    LstReceivers->setObjectName("LstReceivers");
    LstReceivers->setGeometry(10, 50, 204, 124);

    GrpServer = new QGroupBox("SMTP Server (e.g. mail.example.com)", this);
    GrpServer->setObjectName("GrpServer");
    GrpServer->setGeometry(8, 198, 314, 56);
    EdtServer = new QLineEdit(GrpServer);
    EdtServer->setObjectName("EdtServer");
    EdtServer->setGeometry(10, 24, 294, 22);

    // Each entry pairs the member to fill with its object name and caption; the loop stacks them
    // at x 242 in 36-pixel steps, so OK lands at y 16, Add at 52, Delete at 88 and Cancel at 124.
    const std::pair<QPushButton**, std::pair<const char*, const char*>> buttons[] = {
        {&BtnOK, {"BtnOK", "&OK"}},
        {&BtnAdd, {"BtnAdd", "&Add"}},
        {&BtnDel, {"BtnDel", "&Delete"}},
        {&BtnCancel, {"BtnCancel", "&Cancel"}},
    };
    int y = 16;
    for (const auto& [slot, names] : buttons) {
        *slot = new QPushButton(names.second, this);
        (*slot)->setObjectName(names.first);
        (*slot)->setGeometry(242, y, 80, 27);
        (*slot)->setAutoDefault(false);
        y += 36;
    }
    // Auto-default is off for every button, so Enter presses OK whichever button has focus.
    BtnOK->setDefault(true);
    // Both start disabled; from then on Refresh sets them from AddEnabled and DelEnabled.
    BtnAdd->setEnabled(false);
    BtnDel->setEnabled(false);

    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Typing goes through Run so the logic can change the Add state and Refresh shows it; the
    // guard skips the textChanged that Refresh's own setText raises.
    connect(EdtReceiver, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!refreshing_)
            Run([&] { logic_.EdtReceiverChange(platform::ToCodePage(text)); });
    });
    // Server and selection are stored straight into logic_ with no Refresh.
    connect(EdtServer, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!refreshing_)
            logic_.Server = platform::ToCodePage(text);
    });
    connect(LstReceivers, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!refreshing_)
            logic_.Selected = row;
    });
    // A click on an item runs the same rule as the list gaining focus, which also covers a click
    // on a list that already has focus.
    connect(LstReceivers, &QListWidget::itemClicked, this,
            [this] { Run([this] { logic_.LstReceiversEnter(); }); });
    connect(BtnAdd, &QPushButton::clicked, this, [this] { Run([this] { logic_.BtnAddClick(); }); });
    connect(BtnDel, &QPushButton::clicked, this, [this] { Run([this] { logic_.BtnDelClick(); }); });
    // Sends the list's focus-in and focus-out events to eventFilter.
    LstReceivers->installEventFilter(this);

    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

template <class F> void TFrmAlert::Run(F&& rule) {
    rule();
    Refresh();
}

void TFrmAlert::Refresh() {
    refreshing_ = true;
    const QString receiver = platform::FromCodePage(logic_.Receiver);
    // An unchanged text is not set again, so a setText cannot move the caret while the user types.
    if (EdtReceiver->text() != receiver)
        EdtReceiver->setText(receiver);
    const QString server = platform::FromCodePage(logic_.Server);
    if (EdtServer->text() != server)
        EdtServer->setText(server);
    ShowListItems(LstReceivers, logic_.Receivers);
    LstReceivers->setCurrentRow(logic_.Selected);
    BtnAdd->setEnabled(logic_.AddEnabled);
    BtnDel->setEnabled(logic_.DelEnabled);
    // Cleared before the focus change below, so signals raised by moving focus are handled
    // normally.
    refreshing_ = false;
    // The flag is used once: it is reset here before focus moves to the receiver field.
    if (logic_.FocusReceiver) {
        logic_.FocusReceiver = false;
        EdtReceiver->setFocus();
    }
}

void TFrmAlert::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Run([this] { logic_.FormActivate(); });
}

bool TFrmAlert::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LstReceivers) {
        if (event->type() == QEvent::FocusIn)
            Run([this] { logic_.LstReceiversEnter(); });
        else if (event->type() == QEvent::FocusOut)
            Run([this] { logic_.LstReceiversExit(); });
    }
    // Nothing is swallowed; the list still handles its own focus events.
    return QDialog::eventFilter(watched, event);
}

} // namespace wd::monitor
