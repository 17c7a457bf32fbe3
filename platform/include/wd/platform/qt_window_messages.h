#pragma once
// Window messages delivered in the Qt event loop (Qt part of the platform, wdplat_qt).
// A socket notifier watches MessageEventHandle() and runs DispatchMessages, so every
// handler runs on the main thread, one at a time, between Qt's own events.
#include <string>

#include "wd/platform/window_messages.h"

class QWidget;

namespace wd::platform {

// Starts the delivery in the event loop of the running QApplication; later calls do
// nothing. False when this process cannot wait for messages.
bool DeliverMessagesInQt();

// RegisterWindow (or RegisterLocalWindow when reachable is false) for a widget: the
// widget's title is the caption, the delivery is started, and the window is
// unregistered when the widget is destroyed. 0 on failure, as RegisterWindow.
WindowHandle RegisterWidgetWindow(QWidget* widget, const std::string& className,
                                  MessageHandler handler, bool reachable = true);

} // namespace wd::platform
