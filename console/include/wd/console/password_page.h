#pragma once
// The options window's Password page: the start-up password set, changed or removed on
// OK. The rules are TToolsPassword's (tools_password.h); this page wires the controls to
// them.
#include <QWidget>

#include "wd/console/tools_password.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace wd::console {

class TfrmTools;

class TPasswordPage : public QWidget, public TToolsPageHooks, private TPasswordHooks {
    Q_OBJECT
public:
    explicit TPasswordPage(TfrmTools& window);
    ~TPasswordPage() override;

    QLabel* imgWarn;
    QLabel* lblWarn1;
    QLabel* lblWarn2;
    QCheckBox* cbxNeedPW;
    QGroupBox* grpPass;
    QLabel* lblOld;
    QLineEdit* ebxOld;
    QLabel* lblNew;
    QLineEdit* ebxNew;
    QLabel* lblVerify;
    QLineEdit* ebxVerify;

    TToolsPassword& Password() { return password_; }
    void Refresh();

    void Opening() override;
    bool OkStep() override;

private:
    void ToFront() override;
    void FocusEdit(PasswordEdit edit) override;
    QLineEdit* Edit(PasswordEdit edit) const;

    TfrmTools& window_;
    TToolsPassword password_;
    bool refreshing_ = false;
};

// Puts the Password page into the options window.
TPasswordPage* AddPasswordPage(TfrmTools& window);

} // namespace wd::console
