#include "wd/console/service_control.h"

#include "wd/console/config_file.h"
#include "wd/console/engine_binding.h"
#include "wd/outside/rtpd_channel.h"
#include "wd/platform/module.h"

namespace wd::console {

namespace pf = wd::platform;

namespace {

using ControlFirewallServiceFn = int32_t (*)(int32_t, uint32_t*);

bool DriverControl(uint32_t code) {
    return DriverPresent() && outside::DriverIoControl(DriverHandle, code);
}

} // namespace

void CallFirewallService(int32_t command, uint32_t* out) {
    pf::ModuleHandle library = pf::LoadLibrary(ProgramPath("MERIDVAL.DLL"));
    if (!library)
        return;
    if (auto fn = reinterpret_cast<ControlFirewallServiceFn>(
            pf::GetProcAddress(library, "ControlFirewallService")))
        fn(command, out);
    pf::FreeLibrary(library);
}

bool ServiceIsOn() {
    uint32_t cell = 0;
    CallFirewallService(FW_QUERY_STATE, &cell);
    return (cell & 0xFF) != 0;
}

void ServiceCommand(int32_t command) {
    uint32_t cell = 0;
    CallFirewallService(command, &cell);
}

bool DriverPresent() {
    return DriverHandle >= 1;
}

bool DriverSuspend() {
    return DriverControl(DRIVER_SUSPEND);
}

bool DriverResume() {
    return DriverControl(DRIVER_RESUME);
}

} // namespace wd::console
