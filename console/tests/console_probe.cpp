// A small host of the console's windowless units for tests that need a program folder
// of their own: a test copies it as wdfw.exe into a scratch folder with the libraries it
// wants, runs it with a list of steps and reads what it prints. Message boxes go to
// WD_DIALOG_LOG and answer at once (no window). Each step is also noted in the fake
// engine's log (WD_FAKE_TESSARON_LOG), so its lines can be ordered against the steps.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "wd/common/startup.h"
#include "wd/console/config_file.h"
#include "wd/console/engine_binding.h"
#include "wd/console/file_helpers.h"
#include "wd/console/message_boxes.h"
#include "wd/console/service_control.h"

using namespace wd::console;

namespace {

void Note(const std::string& step) {
    if (const char* log = std::getenv("WD_FAKE_TESSARON_LOG"))
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "probe %s\n", step.c_str());
            std::fclose(f);
        }
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
}

std::string B(bool v) {
    return v ? "1" : "0";
}

} // namespace

int main(int argc, char** argv) {
    wd::common::SharedUnits shared(wd::common::ProgramKind::Console);
    CreateDialogFont();
    StartConfigUnit();
    StartEngineUnit();
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        Note(step);
        if (step == "names") {
            Say("product=" + ProductFolder);
            Say("cfgread=" + ConfigReadName);
            Say("cfgwrite=" + ConfigWriteName);
            Say("rcm=" + RcmFileName());
            Say("program=" + ProgramPath(""));
        } else if (step == "engine-start") {
            const bool ok = EngineStart();
            Say("engine-start=" + B(ok) + " started=" + B(EngineStarted) +
                " ready=" + B(EngineReady) + " driver=" + std::to_string(DriverHandle));
        } else if (step == "lastio") {
            Say("lastio=" + std::to_string(LastIoError));
        } else if (step == "engine-stop") {
            EngineStop();
        } else if (step == "list") {
            CallScan(0, "", wd::engine::SF_FIRST_NAME);
            while (wd::console::ScanBlock.Status == 0) {
                Say("name=" + ScanVirusName + " flags=" + std::to_string(ScanFlags));
                CallScan(0, "", wd::engine::SF_NEXT_NAME);
            }
            Say("status=" + std::to_string(wd::console::ScanBlock.Status));
        } else if (step == "tables-date") {
            Say("tables-date=" + std::to_string(TablesDate));
        } else if (step == "service-query") {
            const ServiceState state = QueryServiceState();
            Say(std::string("state=") + (state == ServiceState::On    ? "on"
                                         : state == ServiceState::Off ? "off"
                                                                      : "no answer"));
        } else if (step == "service-on") {
            ServiceCommand(FW_PROTECTION_ON);
        } else if (step == "service-off") {
            ServiceCommand(FW_PROTECTION_OFF);
        } else if (step == "service-reload") {
            ServiceCommand(FW_RELOAD_CONFIG);
        } else if (step == "suspend") {
            Say("suspend=" + B(DriverSuspend()));
        } else if (step == "resume") {
            Say("resume=" + B(DriverResume()));
        } else if (step.rfind("drive-ready=", 0) == 0) {
            const bool ready = DriveReady(step[12]);
            Say("ready=" + B(ready) + " lastio=" + std::to_string(LastIoError));
        } else if (step == "load-config") {
            const bool ok = LoadConfig();
            Say("load=" + B(ok) + " log=" + FieldText(ConfigRecord.LogFile));
        } else if (step.rfind("read-from=", 0) == 0) {
            SetConfigReadName(step.substr(10));
        } else {
            Say("unknown step " + step);
            return 2;
        }
    }
    EngineStop();
    EndConfigUnit();
    return 0;
}
