#include "wd/platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "wd/platform/codepage.h"

namespace wd::platform {

namespace {

struct ButtonOfBit {
    uint32_t bit;
    QMessageBox::StandardButton button;
    const char* name;
    const char* text; // empty: Qt's own text
};
// In the order of the bits, which is the order NobodyAnswers picks a first button in.
constexpr ButtonOfBit kButtons[] = {
    {DIALOG_YES, QMessageBox::Yes, "Yes", ""},
    {DIALOG_NO, QMessageBox::No, "No", ""},
    {DIALOG_OK, QMessageBox::Ok, "OK", ""},
    {DIALOG_CANCEL, QMessageBox::Cancel, "Cancel", ""},
    {DIALOG_ABORT, QMessageBox::Abort, "Abort", ""},
    {DIALOG_RETRY, QMessageBox::Retry, "Retry", ""},
    {DIALOG_IGNORE, QMessageBox::Ignore, "Ignore", ""},
    {DIALOG_ALL, QMessageBox::YesToAll, "All", "&All"},
    {DIALOG_NEVER, QMessageBox::NoToAll, "Never", "N&ever"},
};

QMessageBox::Icon IconOf(DialogKind kind) {
    switch (kind) {
    case DIALOG_WARNING:
        return QMessageBox::Warning;
    case DIALOG_ERROR:
        return QMessageBox::Critical;
    case DIALOG_INFORMATION:
        return QMessageBox::Information;
    case DIALOG_CONFIRMATION:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// Modal over the window the user works in, so that it shows above it and centred on it.
QWidget* Owner() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

} // namespace

uint32_t ShowMessageBox(const DialogRequest& request) {
    QMessageBox box(Owner());
    box.setObjectName("MessageBox");
    box.setIcon(IconOf(request.kind));
    if (request.kind != DIALOG_CUSTOM)
        box.setWindowTitle(FromCodePage(request.title));
    // Texts come from files and the network: shown as typed, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(FromCodePage(request.text));

    QPushButton* defaultButton = nullptr;
    QPushButton* closeButton = nullptr;
    for (const ButtonOfBit& b : kButtons) {
        if (!(request.buttons & b.bit))
            continue;
        QPushButton* button = box.addButton(b.button);
        button->setObjectName(b.name);
        if (*b.text)
            button->setText(b.text);
        if (!defaultButton || request.defaultButton == b.bit)
            defaultButton = button;
        if (request.closeResult == b.bit)
            closeButton = button;
    }
    if (!defaultButton) // a box must be answerable
        defaultButton = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(defaultButton);
    // Without a close answer among the buttons, Qt picks the button that closing means.
    if (closeButton)
        box.setEscapeButton(closeButton);

    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &box, [&] {
        timedOut = true;
        box.done(0);
    });
    if (request.timeoutMs)
        timer.start(int(std::min<uint32_t>(request.timeoutMs, INT32_MAX)));
    box.exec();
    if (timedOut)
        return request.timeoutResult;
    for (const ButtonOfBit& b : kButtons)
        if (box.clickedButton() && box.clickedButton() == box.button(b.button))
            return b.bit;
    return request.closeResult;
}

void InstallMessageBoxPresenter() {
    SetDialogPresenter(ShowMessageBox);
}

} // namespace wd::platform
