// The options window as the program creates it.
#include <QDialog>

#include "wd/console/console_main.h"
#include "wd/console/password_page.h"
#include "wd/console/tools.h"
#include "wd/console/update_pages.h"
#include "wd/console/virus_list_page.h"

namespace wd::console {

QDialog* CreateOptionsWindow(QWidget* parent) {
    auto* window = new TfrmTools(parent);
    AddVirusListPage(*window);
    AddPasswordPage(*window);
    AddUpdatePages(*window);
    return window;
}

} // namespace wd::console
