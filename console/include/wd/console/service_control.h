#pragma once
// The protection service, reached through MERIDVAL.DLL (loaded, called and freed for
// every command), and the protection driver, reached through its handle from the engine.
#include <cstdint>

namespace wd::console {

enum FirewallServiceCommand : int32_t {
    FW_QUERY_STATE = 1,
    FW_PROTECTION_ON = 2,
    FW_PROTECTION_OFF = 3,
    FW_RELOAD_CONFIG = 4,
};

enum DriverControlCode : uint32_t {
    DRIVER_RESUME = 2,
    DRIVER_SUSPEND = 3,
};

// One exchange: load MERIDVAL.DLL from the program folder, call ControlFirewallService
// when it has it, free it. A missing library or export does nothing.
void CallFirewallService(int32_t command, uint32_t* out);
// The protection is on; false also when nothing answered.
bool ServiceIsOn();
void ServiceCommand(int32_t command);

// DriverHandle is 1 or more.
bool DriverPresent();
// The driver did it; false without any call when there is no driver.
bool DriverSuspend();
bool DriverResume();

} // namespace wd::console
