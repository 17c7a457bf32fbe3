#pragma once
// What every console window does at creation: captions from the message table, the
// interface font, and help contexts opened from F1 and the caption bar's help button.
#include <QString>
#include <cstdint>
#include <string>

class QLabel;
class QWidget;

namespace wd::console {

// MsgText of Key as a Qt text.
QString MsgQ(const std::string& key);

// A control given its object name, the name a window script and the tests find it by.
template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// A label at X,Y sized to its caption (the message-table text of CaptionKey; none when null).
QLabel* Label(QWidget* parent, const char* name, const char* captionKey, int x, int y);

// The window font: InterfaceFont, 10 points when InterfaceJapanese, else 8.
void SetInterfaceFont(QWidget* window);

// The console's help file: the program's path with the extension HLP.
std::string ConsoleHelpFile();
// Opens the console's help file at a context (the Help buttons).
void OpenHelp(int32_t context);

// A control's help context; 0 where none is set. HelpContextOf looks from the control
// outwards to its window for the first one that is set.
void SetHelpContext(QWidget* control, int32_t context);
int32_t HelpContextOf(const QWidget* control);

// F1 in Window, and a control clicked in the caption bar's help mode, open the help
// context of that control (OpenHelp); a control without one opens nothing.
void InstallContextHelp(QWidget* window);

} // namespace wd::console
