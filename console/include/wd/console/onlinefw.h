#pragma once
// The real-time protection window: a thin layer that shows OnlineLogic's controls and
// passes the user's changes to it.
#include <QDialog>
#include <array>

#include "wd/console/online_logic.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace wd::console {

class TfrmOnline : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOnline(OnlineServices services, QWidget* parent = nullptr);

    OnlineLogic& Logic() { return logic_; }

    QLabel* imgLogo;
    QPushButton* btnHelp;
    QPushButton* btnRead;
    QPushButton* btnApply;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QTabWidget* PageControl1;
    QWidget* tabGeneral;
    QWidget* tabMail;
    QWidget* tabFTP;
    QGroupBox* grpActivity;
    QPushButton* btnShulter;
    std::array<QLabel*, 3> lblShulterStory;
    QGroupBox* grpExt;
    QLabel* imgExt;
    QLabel* lblExt;
    QPushButton* btnExt;
    QLabel* imgMailAni;
    QGroupBox* grpOnVirus;
    QCheckBox* cbxDelFile;
    QCheckBox* cbxAddMsg;
    QCheckBox* cbxDelAtt;
    QLabel* imgMailFile;
    QGroupBox* grpReaction;
    QLabel* lblEvent;
    QComboBox* cobEvent;
    QGroupBox* grpAction;
    QCheckBox* cbxReturn;
    QCheckBox* cbxRemove;
    QCheckBox* cbxBackup;
    QLineEdit* ebxBackupDir;
    QPushButton* btnBrowseBu;
    QTimer* tmrMail;
    // Hidden picture stores.
    std::array<QLabel*, 2> imgShulter;
    QLabel* imgShulterUnknown;
    std::array<QLabel*, kMailPictures> imgMail;
    std::array<QLabel*, kMailFrames> imgMailAniFrames;

    // Shows the logic's state in the controls.
    void Refresh();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    // The picture store of what the switch shows.
    QLabel* ShulterPicture(OnlineControls::Shulter shown) const;
    // Runs a rule of the logic, then shows the outcome.
    template <class F> void Run(F&& rule);
    void btnOKClick();

    OnlineLogic logic_;
    bool refreshing_ = false;
};

} // namespace wd::console
