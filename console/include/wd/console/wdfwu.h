#pragma once
// The console's main window: a borderless picture with three texts that open the
// real-time protection window, open the options window, or end the program.
#include <QCursor>
#include <QWidget>
#include <cstdint>
#include <functional>

class QDialog;
class QLabel;
class QPushButton;
class QTimer;

namespace wd::console {

// The program's hand cursor (cursor number 2).
QCursor HandCursor();
// The cursor of the whole program: the hand, or the default one.
void SetProgramCursor(bool hand);

// A caption with its "&" accelerator as rich text: the letter after a single "&" is
// underlined, "&&" shows one "&", and the rest is escaped.
QString UnderlinedCaption(const QString& caption);

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);

    QLabel* imgMain;
    QLabel* lblOnline;
    QLabel* lblTools;
    QLabel* lblExit;
    QLabel* lblAbout;
    QPushButton* btnOnline;
    QPushButton* btnTools;
    QPushButton* btnExit;
    QTimer* tmrAbout;
    uint8_t AboutTicks = 0;

    // The windows the texts open; either may be absent (the options window in ONLINE
    // mode), and then its text does nothing.
    void SetWindows(QDialog* online, QDialog* tools);
    // What Exit does; by default it leaves the message loop with exit code 0.
    void SetExit(std::function<void()> exitProgram);

    void btnOnlineClick();
    void btnToolsClick();
    void btnExitClick();

signals:
    // The window was closed (not hidden): the message loop ends.
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void ShowModalFrom(QDialog* window);
    void tmrAboutTimer();

    QDialog* online_ = nullptr;
    QDialog* tools_ = nullptr;
    std::function<void()> exit_;
};

} // namespace wd::console
