#pragma once
// TUpdateFrm, the updater's window: where the update comes from, where it is saved, its
// status and progress, and the connection picture. The work is TUpdateMachine's; the
// window wires the library's messages, its timers and its buttons to it and shows its
// state.
#include <QWidget>
#include <memory>
#include <string>

#include "wd/updater/update_machine.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace wd::updater {

class TUpdateFrm : public QWidget {
    Q_OBJECT
public:
    // ProgramPath is the updater's own file (Windows form), FirstArgument its first
    // command-line argument (empty for none); LibraryName the internet library to load.
    TUpdateFrm(const std::string& programPath, const std::string& firstArgument,
               const std::string& libraryName = "WELKARO.DLL");
    ~TUpdateFrm() override;

    QLabel* LblLocation;
    QLabel* LblSaving;
    QLabel* LblStatusCaption;
    QLabel* LblRemoteFile;
    QLabel* LblLocalFile;
    QLabel* LblStatus;
    QProgressBar* ProgressBar;
    QLabel* ImgConnect;
    QPushButton* BtnHide;
    QPushButton* BtnCancel;
    QTimer* TmrConnect;
    QTimer* TmrClose;

    TUpdateMachine& Machine() { return *machine_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate(const std::string& programPath, const std::string& firstArgument,
                    const std::string& libraryName);
    void FormActivate();
    void ShowMachine();
    void SyncTimer(QTimer* timer, UpdateTimer which, uint32_t intervalMs);
    void EndProgram();

    std::unique_ptr<TUpdateMachine> machine_;
    wd::outside::NetWindow window_ = 0;
};

} // namespace wd::updater
