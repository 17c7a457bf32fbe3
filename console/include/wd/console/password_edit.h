#pragma once
// The edits that take a password: the prompt's and the options window's three.
class QLineEdit;

namespace wd::console {

// At most kPasswordMaxLength characters, each shown as "*"; a character that is not
// printable ASCII is refused as it is typed. With UpperCase, a to z become upper case as
// they are typed (the prompt); otherwise the case stays as typed.
void SetPasswordEdit(QLineEdit* edit, bool upperCase);

} // namespace wd::console
