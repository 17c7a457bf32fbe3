#pragma once
// The mail-receivers dialog: a thin layer that shows AlertLogic and passes the user's
// changes to it.
#include <QDialog>

#include "wd/monitor/alert_logic.h"

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace wd::monitor {

class TFrmAlert : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAlert(QWidget* parent = nullptr);

    AlertLogic& Logic() { return logic_; }

    QGroupBox* GrpReceivers;
    QLineEdit* EdtReceiver;
    QListWidget* LstReceivers;
    QGroupBox* GrpServer;
    QLineEdit* EdtServer;
    QPushButton* BtnOK;
    QPushButton* BtnAdd;
    QPushButton* BtnDel;
    QPushButton* BtnCancel;

    // Shows the logic's state in the controls.
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class F> void Run(F&& rule);

    AlertLogic logic_;
    bool refreshing_ = false;
};

} // namespace wd::monitor
