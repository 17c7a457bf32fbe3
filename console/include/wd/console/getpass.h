#pragma once
// The start-up password prompt.
#include <QDialog>
#include <cstdint>
#include <string>

#include "wd/console/password.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace wd::console {

class TfrmGetPass : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGetPass(QWidget* parent = nullptr);

    QLabel* lblPass;
    QLineEdit* ebxPass;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// Asks for the password until it matches Expected, the user cancels, or the user gives
// up after a mismatch (Retries further attempts are offered). An empty Expected takes any
// entry. Entry gets the last text typed, cut to MaxLen characters.
bool AskPassword(const PasswordVerifier& expected, std::string& entry, int maxLen, uint8_t retries);

// True when no password is required or the right one was given.
bool StartupPassword();

} // namespace wd::console
