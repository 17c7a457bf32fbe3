#pragma once
// The standard message box (Qt part of the platform): the window that answers the boxes of
// the dialog seam in a program that has no message window of its own (the monitor). It is
// modal over the program's active window. The kind gives the icon (a custom box has none),
// the buttons keep the request's bits, the default button is the request's or else the
// first shown, closing the box or Escape answers the close answer when it is a shown
// button, and a time-out answers the time-out answer.
//
// The window is named "MessageBox" and its buttons "Yes", "No", "OK", "Cancel", "Abort",
// "Retry", "Ignore", "All" and "Never". No program that uses it gives help: a Help bit
// is not shown.
#include "wd/platform/dialog.h"

namespace wd::platform {

// Shows the box modally and answers the button pressed.
uint32_t ShowMessageBox(const DialogRequest& request);

// Makes ShowMessageBox the presenter of the dialog seam for the rest of the run.
void InstallMessageBoxPresenter();

} // namespace wd::platform
