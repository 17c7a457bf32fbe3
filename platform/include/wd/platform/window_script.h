#pragma once
// A test hook of the windowed programs (Qt part of the platform): WD_WINDOW_SCRIPT names a
// file of steps that the program runs against its own windows, so that a test can drive
// the real program headless without ever blocking; WD_WINDOW_LOG names a file that gets
// one line per window shown or hidden and per step that reports something. Without
// WD_WINDOW_SCRIPT nothing is installed. A named window's minimising and restoring are
// logged as "state NAME minimized=0|1" when they happen.
//
// Steps, one a line ('#' begins a comment); NAME is an object name:
//   wait NAME          until the window NAME is visible (it becomes the current window)
//   click NAME         clicks the control NAME of the current window (a label gets a
//                      left press and release)
//   key SEQUENCE       a key press to the current window, e.g. Alt+P, Return, Escape
//   dblclick NAME [N]  selects line N of the list NAME and double-clicks it, or
//                      without N the control's centre
//   check NAME 0|1     sets a check box
//   text NAME TEXT     sets the text of an edit or an editable drop-down list (the rest
//                      of the line)
//   choose NAME N      chooses line N of a drop-down list, as the user would
//   page NAME N        brings page N of a page control to the front
//   focus NAME         gives NAME the focus
//   rpress NAME        right button pressed on NAME; rrelease NAME releases it
//   move NAME [X Y]    the mouse moves over NAME (to X, Y in it; else its centre)
//   pause MS           lets the program run for MS milliseconds (not scaled)
//   waitfile PATH      until the host file PATH exists (the rest of the line): another
//                      process, or the test, says that the program may go on
//   dump NAME          logs "dump NAME" with the control's state: visible, enabled,
//                      position, and by kind: a button's check and text, an edit's
//                      text, a label's picture size and text, a drop-down list's index,
//                      a progress bar's value, a window's minimised state and title. A
//                      list or table logs its rows, columns and current row, then a
//                      line "dump NAME header" with each column's title:width and a
//                      line "dump NAME row=N" per row, the cells separated by tabs
//   watch NAME         logs "watch NAME text=..." now and at every change of the
//                      control's text from then on
//   cursor             logs "cursor hand", "cursor other" or "cursor default"
//   grab FILE          saves a picture of the current window as FILE (PNG)
//   close              closes the current window
// Every step waits until the current window is the active modal window (when one is
// open). After WD_WINDOW_DEADLINE milliseconds (default 20000) the log gets "deadline
// STEP" and every window is closed, whether steps are left or not, and so is every
// window shown after that.
#include <QCursor>
#include <optional>

namespace wd::platform {

// Installs the hook when WD_WINDOW_SCRIPT is set. handCursor is the program's own hand
// cursor, which the cursor step tells apart from other cursors.
void InstallWindowScript(std::optional<QCursor> handCursor = std::nullopt);

} // namespace wd::platform
