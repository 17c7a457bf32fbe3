#pragma once
// The console program wdfw as a whole: its units in their start order, the engine, the
// windows of the chosen mode, and the exit code.
#include "wd/console/online_logic.h"

class QDialog;
class QWidget;

namespace wd::console {

// Exit codes.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailed = 1; // no engine, or no start-up password

// Runs the program; its exit code.
int ConsoleMain(int argc, char** argv);

// The real-time protection window's outside parts as the program uses them: the
// protection service, the extension-list editor and the folder browser.
OnlineServices ConsoleOnlineServices();

// The options window, created once at start.
QDialog* CreateOptionsWindow(QWidget* parent);

// The start-up password. With CONFIGFILE the password of the default configuration file
// is asked when that file is valid, so a file of the user's choice cannot lift it.
bool ConsoleStartupPassword();

} // namespace wd::console
