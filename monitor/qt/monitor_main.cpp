#include "wd/monitor/monitor_main.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <cstdio>

#include "wd/common/startup.h"
#include "wd/monitor/alert_form.h"
#include "wd/monitor/monitor_form.h"
#include "wd/monitor/net_binding.h"
#include "wd/monitor/report_form.h"
#include "wd/monitor/text_collation.h"
#include "wd/platform/codepage.h"
#include "wd/platform/errors.h"
#include "wd/platform/local_channel.h"
#include "wd/platform/message_box.h"
#include "wd/platform/named_mutex.h"
#include "wd/platform/window_messages.h"
#include "wd/platform/window_script.h"

namespace wd::monitor {

namespace pf = wd::platform;

namespace {

MonitorServices ProgramServices(MailLibrary& mail) {
    MonitorServices s;
    s.sendToService = [](int32_t code) {
        const pf::WindowHandle service = pf::FindWindow(kServiceClass);
        if (service != 0)
            pf::SendMessage(service, WM_SERVICE_STATUS, uint32_t(code), 0);
    };
    s.startSendMail = [&mail](const AlertMail& m) {
        return mail.StartSendMail(m.server, m.sender, m.receivers, m.subject, m.body);
    };
    s.endNetSession = [&mail] { mail.EndNetSession(); };
    s.now = LocalNow;
    // The locale's month names, in the code page of the suite's texts.
    s.monthName = [](int month) {
        return pf::ToCodePage(QLocale::system().monthName(month, QLocale::ShortFormat));
    };
    return s;
}

} // namespace

int MonitorMain(int argc, char** argv) {
    common::SharedUnits shared(common::ProgramKind::Monitor);
    // One monitor per user: a second one ends before any window, without a word. One
    // that cannot take the lock at all ends the same way, but says why.
    const pf::MutexOutcome mutex = pf::CreateNamedMutex(kMutexName);
    if (mutex == pf::MutexOutcome::Failed) {
        const uint32_t error = pf::GetLastError();
        std::string why = pf::PerUserFolderRefusal();
        if (why.empty())
            why = "the lock " + std::string(kMutexName) + " cannot be taken (error " +
                  std::to_string(error) + ")";
        std::fprintf(stderr, "Pelroam.exe: not started: %s\n", why.c_str());
    }
    if (mutex != pf::MutexOutcome::Owned)
        return 0;
    MailLibrary mail;
    QApplication app(argc, argv);
    // Closing the main window only minimises it; the monitor runs until it is stopped.
    QApplication::setQuitOnLastWindowClosed(false);
    // The application's title names the program, but Qt would append a display name to
    // every window's caption.
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setWindowIcon(QIcon(":/monitor/gateway.png"));
    pf::InstallMessageBoxPresenter();
    pf::InstallWindowScript();

    const TextCollator collator(pf::CodePage());
    TOrvelRemoteServer mainForm(ProgramServices(mail));
    TReportFrm report(HostReportFiles(), collator, &mainForm);
    TFrmAlert alert(&mainForm);
    mainForm.SetWindows(&report, &alert);
    mainForm.show();
    return app.exec();
}

} // namespace wd::monitor
