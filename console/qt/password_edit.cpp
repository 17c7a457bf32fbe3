/*
 * Prepares a line edit for password entry: a length limit, masked echo, and a validator. The
 * validator refuses any character outside printable ASCII 0x20 to 0x7E and can rewrite the text
 * through PasswordUpper.
 */
#include "wd/console/password_edit.h"

#include <QLineEdit>
#include <QValidator>
#include <string>

#include "wd/console/password.h"

namespace wd::console {

namespace {

class PasswordValidator : public QValidator {
public:
    PasswordValidator(QObject* parent, bool upperCase) : QValidator(parent), upper_(upperCase) {}
    // Returning Invalid makes the edit refuse the keystroke or paste. Otherwise the text is
    // upper-cased in place when asked, then accepted.
    State validate(QString& input, int&) const override {
        for (const QChar c : input)
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                return Invalid;
        if (upper_) {
            const std::string upper = PasswordUpper(input.toStdString());
            input = QString::fromLatin1(upper.data(), qsizetype(upper.size()));
        }
        return Acceptable;
    }

private:
    bool upper_;
};

} // namespace

void SetPasswordEdit(QLineEdit* edit, bool upperCase) {
    edit->setMaxLength(kPasswordMaxLength);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet("lineedit-password-character: 42");
    edit->setValidator(new PasswordValidator(edit, upperCase));
}

} // namespace wd::console
