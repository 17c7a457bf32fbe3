/*
 * Reaches the firewall service through the ControlFirewallService export of MERIDVAL.DLL, and the
 * driver through IO control on DriverHandle. Every service call loads the library, looks up the
 * export, calls it and frees the library again, so no handle is kept between calls. The state
 * query and commands are thin readings of that call's result and its output cell, while driver
 * calls first check that a driver handle exists.
 */
#include "wd/console/service_control.h"

#include "wd/console/config_file.h"
#include "wd/console/engine_binding.h"
#include "wd/outside/rtpd_channel.h"
#include "wd/platform/module.h"

namespace wd::console {

namespace pf = wd::platform;

namespace {

using ControlFirewallServiceFn = int32_t (*)(int32_t, uint32_t*);

// Without a driver no IO control is attempted and the result is false.
bool DriverControl(uint32_t code) {
    return DriverPresent() && outside::DriverIoControl(DriverHandle, code);
}

} // namespace

// Returns nullopt when the library or its export cannot be found; otherwise it returns the
// export's own return value. The library is freed right after the call, so results must come back
// through out.
std::optional<int32_t> CallFirewallService(int32_t command, uint32_t* out) {
    pf::ModuleHandle library = pf::LoadLibrary(ProgramPath("MERIDVAL.DLL"));
    if (!library)
        return std::nullopt;
    std::optional<int32_t> result;
    if (auto fn = reinterpret_cast<ControlFirewallServiceFn>(
            pf::GetProcAddress(library, "ControlFirewallService")))
        result = fn(command, out);
    pf::FreeLibrary(library);
    return result;
}

ServiceState QueryServiceState() {
    uint32_t cell = 0;
    const std::optional<int32_t> result = CallFirewallService(FW_QUERY_STATE, &cell);
    // Only a nonzero return means NoAnswer. A missing library or export leaves cell at 0 and reads
    // as Off.
    if (result && *result != 0)
        return ServiceState::NoAnswer;
    // Only the low byte is tested, so a cell of 0x100 reads as Off.
    return (cell & 0xFF) != 0 ? ServiceState::On : ServiceState::Off;
}

bool ServiceIsOn() {
    return QueryServiceState() == ServiceState::On;
}

bool ServiceCommand(int32_t command) {
    uint32_t cell = 0;
    // nullopt compares unequal to 0, so a missing library or export makes the command fail.
    return CallFirewallService(command, &cell) == 0;
}

bool DriverPresent() {
    // Handles of 0 or below mean no driver.
    return DriverHandle >= 1;
}

bool DriverSuspend() {
    return DriverControl(DRIVER_SUSPEND);
}

bool DriverResume() {
    return DriverControl(DRIVER_RESUME);
}

} // namespace wd::console
