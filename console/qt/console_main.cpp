#include "wd/console/console_main.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <memory>

#include "wd/common/startup.h"
#include "wd/console/aviopen.h"
#include "wd/console/brsdir.h"
#include "wd/console/config_file.h"
#include "wd/console/console_switches.h"
#include "wd/console/engine_binding.h"
#include "wd/console/extlst.h"
#include "wd/console/getpass.h"
#include "wd/console/message_boxes.h"
#include "wd/console/msgdlg.h"
#include "wd/console/onlinefw.h"
#include "wd/console/update_runner.h"
#include "wd/console/wdfwu.h"
#include "wd/platform/window_script.h"

namespace wd::console {

namespace {

// The units of the program after the shared ones, ended in reverse order.
class ConsoleUnits {
public:
    ConsoleUnits() {
        StartMsgDlgUnit();
        CreateDialogFont();
        StartConfigUnit();
        StartEngineUnit();
        StartSwitchUnit();
        StartEnvironmentUnit();
    }
    ~ConsoleUnits() { EndConfigUnit(); }
    ConsoleUnits(const ConsoleUnits&) = delete;
    ConsoleUnits& operator=(const ConsoleUnits&) = delete;
};

} // namespace

OnlineServices ConsoleOnlineServices() {
    OnlineServices s = OnlineServices::Real();
    s.editExtensions = [](TConfigRecord& r) {
        return EditExtensions(r.RtExtCount, r.RtExtensions);
    };
    s.browseFolder = [](const std::string& title, const std::string& start, std::string& out) {
        BrowseCaption = title;
        return BrowseFolder(start, 0, out);
    };
    return s;
}

bool ConsoleStartupPassword() {
    if (!SwitchCONFIGFILE)
        return StartupPassword();
    TConfigRecord own{};
    const TConfigRecord& guard = ReadConfigFile(ConfigWriteName, own) ? own : ConfigRecord;
    if (guard.PasswordRequired == 0)
        return true;
    std::string entry;
    return AskPassword(PasswordVerifier(guard.Password), entry, 255, 1);
}

int ConsoleMain(int argc, char** argv) {
    QApplication app(argc, argv);
    // The main window's closing ends the loop; a hidden main window behind a modal one
    // must not.
    QApplication::setQuitOnLastWindowClosed(false);
    common::SharedUnits shared(common::ProgramKind::Console);
    ConsoleUnits units;
    InstallMsgDlgPresenter();
    platform::InstallWindowScript(HandCursor());

    // Qt would append a display name to every window's caption.
    QApplication::setApplicationName("Wardmere Firewall");
    QApplication::setWindowIcon(QIcon(":/console/da95dod.png"));

    if (SwitchCONFIGFILE)
        SetConfigReadName(ConfigFileArg);
    if (!SwitchCONFIGFILE && !EngineStart())
        return kExitFailed;

    TMainForm mainForm;
    const bool loaded = LoadConfig();
    if (!ConsoleStartupPassword())
        return kExitFailed;
    // The defaults would otherwise be saved over the settings in use.
    if (SwitchCONFIGFILE && !loaded)
        FallBackFromChosenFile();
    // Private copies of update programs that earlier runs started and that have ended.
    RemoveEndedUpdateCopies(UpdateCopyPlaces());

    std::unique_ptr<TfrmAviOpen> clip;
    if (!SwitchCONFIGFILE && !SwitchCONFIG && !SwitchONLINE && !SwitchSET && !SwitchNOAVI) {
        auto window = std::make_unique<TfrmAviOpen>(CreateClipPlayer());
        if (window->Playable) {
            window->show();
            clip = std::move(window);
        }
    }
    std::unique_ptr<QDialog> tools;
    if (!SwitchONLINE)
        tools.reset(CreateOptionsWindow(nullptr));
    TfrmOnline online(ConsoleOnlineServices());
    mainForm.SetWindows(&online, tools.get());
    if (clip)
        clip->FormHide();

    bool exitedDirectly = false;
    if (SwitchONLINE) {
        // Also with CONFIG: the options window does not exist in this mode.
        online.exec();
    } else if (SwitchCONFIG) {
        if (tools)
            tools->exec();
    } else {
        // Exit ends the program without releasing the engine; the process does that.
        mainForm.SetExit([&] {
            exitedDirectly = true;
            QCoreApplication::exit(kExitNormal);
        });
        QObject::connect(&mainForm, &TMainForm::Closed, &app, [] { QCoreApplication::exit(0); });
        mainForm.show();
        app.exec();
    }
    if (!exitedDirectly)
        EngineStop();
    return kExitNormal;
}

} // namespace wd::console
