// The options window as the program creates it.
#include <QDialog>

#include "wd/console/console_main.h"

namespace wd::console {

QDialog* CreateOptionsWindow(QWidget*) {
    return nullptr;
}

} // namespace wd::console
