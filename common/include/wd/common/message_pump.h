#pragma once
// Lets the window system work while the program is busy (Qt part of the shared units).
class QWidget;

namespace wd::common {

// Handles every event waiting for this thread, then returns. Window handlers may run
// re-entrantly from inside the caller's work. Qt routes dialog keys (Tab, Enter, Escape)
// to the focused window itself, so Wnd needs no special handling.
void ProcessPendingMessages(QWidget* wnd = nullptr);

} // namespace wd::common
