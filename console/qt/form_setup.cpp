/*
 * Shared helpers for console windows: translated captions converted from the code page, labels,
 * the interface font, and context help. Help context numbers are stored as a dynamic property on
 * widgets. HelpContextOf finds the nearest non-zero one, walking up to the enclosing window. The
 * ContextHelpFilter that InstallContextHelp puts on a window and its children opens that help for
 * F1 or for a What's This click.
 */
#include "wd/console/form_setup.h"

#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QVariant>
#include <QWidget>

#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/settings.h"
#include "wd/platform/codepage.h"
#include "wd/platform/help.h"

namespace wd::console {

namespace {

// Property name shared by SetHelpContext and HelpContextOf, so both read and write the same slot.
constexpr const char* kHelpProperty = "wdHelpContext";

// Opens the help of the control under F1 or under the help-mode click.
class ContextHelpFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
            // The filter's parent is the window given to InstallContextHelp; F1 goes to the
            // focused widget, or to the window when nothing has focus.
            auto* window = static_cast<QWidget*>(parent());
            QWidget* focus = window->focusWidget();
            OpenFor(focus ? focus : window);
            return true;
        }
        if (event->type() == QEvent::WhatsThis && watched->isWidgetType()) {
            OpenFor(static_cast<QWidget*>(watched));
            return true;
        }
        return false;
    }

private:
    static void OpenFor(const QWidget* control) {
        // A context of 0 means no help, and nothing is opened.
        if (const int32_t context = HelpContextOf(control))
            OpenHelp(context);
    }
};

} // namespace

QString MsgQ(const std::string& key) {
    return platform::FromCodePage(common::MsgText(key));
}

QLabel* Label(QWidget* parent, const char* name, const char* captionKey, int x, int y) {
    // A null captionKey leaves the label empty; adjustSize runs after the text is set so the label
    // fits its caption.
    auto* label = Named(new QLabel(parent), name);
    if (captionKey)
        label->setText(MsgQ(captionKey));
    label->move(x, y);
    label->adjustSize();
    return label;
}

void SetInterfaceFont(QWidget* window) {
    QFont font(QString::fromStdString(common::InterfaceFont));
    // Japanese interfaces get 10 points, all others 8.
    font.setPointSize(common::InterfaceJapanese ? 10 : 8);
    window->setFont(font);
}

std::string ConsoleHelpFile() {
    return common::ExeWithExt("HLP");
}

void OpenHelp(int32_t context) {
    platform::ShowHelp(ConsoleHelpFile(), context);
}

void SetHelpContext(QWidget* control, int32_t context) {
    control->setProperty(kHelpProperty, context);
    // The caption bar's help mode sends its click to widgets that have a text for it.
    control->setWhatsThis(context ? QString::number(context) : QString());
}

int32_t HelpContextOf(const QWidget* control) {
    // The first non-zero context on the way up wins: a button without one inside a panel set to
    // 120 gives 120. The walk stops at the first window, so a dialog never inherits its owner's
    // context.
    for (const QWidget* w = control; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QVariant v = w->property(kHelpProperty);
        if (v.isValid() && v.toInt() != 0)
            return v.toInt();
    }
    return 0;
}

void InstallContextHelp(QWidget* window) {
    auto* filter = new ContextHelpFilter(window);
    window->installEventFilter(filter);
    // Only children that exist at this call get the filter; widgets added later are not covered.
    for (QWidget* child : window->findChildren<QWidget*>())
        child->installEventFilter(filter);
}

} // namespace wd::console
