#pragma once
// TDialogFrm, the updater's message dialog: a picture for the kind of message, a
// word-wrapped text and a row of buttons chosen by a bit set. It presents every box the
// updater shows through the platform's dialog seam (InstallDialogPresenter), so that
// WD_DIALOG_SCRIPT and WD_DIALOG_LOG hold for the updater too.
#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "wd/platform/dialog.h"
#include "wd/updater/message_dialog.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace wd::updater {

class TDialogFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDialogFrm(QWidget* parent = nullptr);

    QPushButton* YesBtn;
    QPushButton* OKBtn;
    QPushButton* NoBtn;
    QPushButton* CancelBtn;
    QPushButton* AllBtn;
    QPushButton* AbortBtn;
    QPushButton* RetryBtn;
    QPushButton* IgnoreBtn;
    QPushButton* HelpBtn;
    QLabel* MainLbl;
    // Holds MainLbl; it scrolls a text taller than the screen allows.
    QScrollArea* MainScroll;
    // One picture a kind, 48 x 48: warning, error, information, confirmation.
    std::array<QLabel*, 4> Pictures{};
    // Closes a box that has a time-out with its time-out answer.
    QTimer* TmrDialog;

    // Shows the box through the dialog seam; the result it closed with (mrOk ...).
    uint16_t ShowDialog(const std::string& text, uint8_t type, uint16_t buttons, int32_t help);
    // Lays the dialog out for a text (the buttons shown must already be visible).
    void ArrangeButtons(const QString& text);
    // The steps before the dialog is shown: buttons and picture by the request, then the
    // layout. Present runs these and shows the dialog modally.
    void Prepare(const wd::platform::DialogRequest& request);
    // The answer as a button bit of the seam; 0 when closed without one.
    uint32_t Present(const wd::platform::DialogRequest& request);

    // The default button of the last layout; null when none.
    QPushButton* DefaultButton() const { return default_; }

private:
    void FormCreate();
    void Answer(uint16_t result);

    std::array<QPushButton*, kDialogButtons.size()> row_{};
    QPushButton* default_ = nullptr;
    uint32_t timeoutResult_ = 0;
};

// Makes Dialog the presenter of the platform's dialog seam for the rest of the run.
void InstallDialogPresenter(TDialogFrm* dialog);

} // namespace wd::updater
