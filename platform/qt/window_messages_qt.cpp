/*
 * Connects the window-message layer to the Qt event loop. A socket notifier on the layer's event
 * descriptor runs one dispatch batch each time the descriptor becomes readable.
 * RegisterWidgetWindow registers a widget as a window, either reachable by other programs or
 * local, with the widget's title as its caption. It then makes sure that delivery is running, and
 * unregisters the window when the widget is destroyed.
 */
#include "wd/platform/qt_window_messages.h"

#include "wd/platform/codepage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

namespace wd::platform {

bool DeliverMessagesInQt() {
    // The application owns the notifier. The QPointer empties if the notifier is deleted, and a
    // later call then makes a new one.
    static QPointer<QSocketNotifier> notifier;
    if (notifier)
        return true;
    const int fd = MessageEventHandle();
    if (fd < 0 || !QCoreApplication::instance())
        return false;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    // The descriptor stays readable while work is left, so one batch per activation
    // keeps Qt's own events flowing between them.
    QObject::connect(notifier, &QSocketNotifier::activated, [] { DispatchMessages(0); });
    return true;
}

WindowHandle RegisterWidgetWindow(QWidget* widget, const std::string& className,
                                  MessageHandler handler, bool reachable) {
    if (!widget) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string caption = ToCodePage(widget->windowTitle());
    const WindowHandle window = reachable
                                    ? RegisterWindow(className, caption, std::move(handler))
                                    : RegisterLocalWindow(className, caption, std::move(handler));
    if (!window)
        return 0;
    // Without Qt delivery nothing would ever handle the new window's messages, so the registration
    // is taken back.
    if (!DeliverMessagesInQt()) {
        UnregisterWindow(window);
        return 0;
    }
    QObject::connect(widget, &QObject::destroyed, [window] { UnregisterWindow(window); });
    return window;
}

} // namespace wd::platform
