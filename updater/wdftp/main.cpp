// wdftp.exe, the automatic updater: wdftp [program to update].
#include <QApplication>

#include <sys/stat.h>

#include "wd/common/paths.h"
#include "wd/common/startup.h"
#include "wd/platform/window_script.h"
#include "wd/updater/dialog_frm.h"
#include "wd/updater/update_frm.h"

int main(int argc, char** argv) {
    using namespace wd::updater;
    // What the updater and its internet library make beside the target (the notice, the
    // downloads) reads the same for everyone and is written by its owner alone, whatever
    // umask the updater was started with.
    umask(022);
    wd::common::SharedUnits units(wd::common::ProgramKind::Updater);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Update");
    QApplication::setQuitOnLastWindowClosed(false);
    wd::platform::InstallWindowScript();
    // No single-instance check: two updaters may bring two programs up to date.
    TUpdateFrm form(wd::common::ProgramFileName(), argc > 1 ? argv[1] : "");
    TDialogFrm dialog;
    InstallDialogPresenter(&dialog);
    form.show();
    return app.exec();
}
