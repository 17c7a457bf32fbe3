#pragma once
// The console's own message box. Every box of the console reaches it through the
// platform's dialog seam (InstallMsgDlgPresenter); the shortcuts of message_boxes.h
// describe the box, this window shows it.
#include <QDialog>
#include <QFont>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "wd/console/msgdlg_layout.h"

class QLabel;
class QPushButton;
class QTimer;

namespace wd::console {

struct TMsgDlgParams {
    std::string Msg; // shown as it is, 8-bit in the code page
    uint8_t Kind = 0;
    uint16_t Buttons = 0;
    uint16_t DefaultButton = 0; // 0: the first shown button
    uint16_t InitialResult = 0; // the answer when the window is closed without a button
    QFont Font;
    uint32_t TimeOut = 0; // seconds; 0 never
    uint16_t TimeOutResult = 0;
    int32_t HelpContext = 0;
};

// The box to show next; each caller sets every field it relies on.
extern TMsgDlgParams MsgDlgParams;

class TfrmMsgDlg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsgDlg(QWidget* parent = nullptr);

    QLabel* lblMessage;
    QLabel* imgIcon;
    QPushButton* btnYes;
    QPushButton* btnNo;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnAbort;
    QPushButton* btnRetry;
    QPushButton* btnIgnore;
    QPushButton* btnAll;
    QPushButton* btnNever;
    QPushButton* btnHelp;
    QTimer* Timer1;
    uint16_t Answer = 0;

    // The button of a bit, null for a bit the box does not know.
    QPushButton* ButtonOf(uint16_t bit) const;
    // Lays the window out for MsgDlgParams (steps of ShowMsgDlg before it is shown).
    void Prepare();
    const MsgDlgLayout& Layout() const { return layout_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void Answered(uint16_t bit);
    void btnHelpClick();
    void Timer1Timer();

    MsgDlgLayout layout_;
    std::array<QPushButton*, 10> buttons_{}; // by bit number
    QPushButton* focusButton_ = nullptr;
};

// Shows the box MsgDlgParams describes, modally; the pressed button's bit, the time-out
// result, or the initial result when the window was closed otherwise.
uint16_t ShowMsgDlg();

// Opens the program's help at a context; the Help button calls it.
void SetMsgDlgHelp(std::function<void(int32_t)> openHelp);

// The message-box unit's start step: MsgDlgParams cleared.
void StartMsgDlgUnit();

// Makes this window the presenter of the platform's dialog seam.
void InstallMsgDlgPresenter();

} // namespace wd::console
