#pragma once
// The programs' help (Qt part of the platform). A help file is an HTML document of our
// own; each help context number is an anchor named with the number in decimal
// (<a name="40">). ShowHelp opens the file in an in-process viewer at that anchor.
//
// ShowHelp answers, first source that applies:
//  1. WD_HELP_LOG names a file: one line per request (the help file, a tab, the context
//     in decimal) is appended to it, and no window opens (programs run by tests).
//  2. The presenter installed with SetHelpPresenter (unit tests record the requests).
//  3. The viewer window: one per process, reused; it stays usable while a modal window
//     of the program is open.
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace wd::platform {

using HelpPresenter = std::function<void(const std::string& helpFile, int32_t context)>;

// Installs a presenter (an empty one removes it) and returns the previous one.
HelpPresenter SetHelpPresenter(HelpPresenter presenter);

// Opens HelpFile (Windows-form or host path) at the topic of Context; 0, or a context
// the file has no anchor for, shows the file from its start. False, with nothing
// shown and the error number in GetLastError(), when the file cannot be read.
bool ShowHelp(const std::string& helpFile, int32_t context);

// The viewer window, null before the first ShowHelp that opened it. Its text browser
// has the object name "txtHelp".
QWidget* HelpViewer();

} // namespace wd::platform
