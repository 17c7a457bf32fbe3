// The options window as the program creates it.
#include <QDialog>

#include "wd/console/console_main.h"
#include "wd/console/tools.h"

namespace wd::console {

QDialog* CreateOptionsWindow(QWidget* parent) {
    return new TfrmTools(parent);
}

} // namespace wd::console
