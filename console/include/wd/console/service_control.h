#pragma once
// The protection service, reached through MERIDVAL.DLL (loaded, called and freed for
// every command), and the protection driver, reached through its handle from the engine.
#include <cstdint>
#include <optional>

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

// What a state query learnt.
enum class ServiceState {
    Off,      // the service answered off, or there is no library (or export) to ask
    On,       // the service answered on
    NoAnswer, // the library was there but the service did not answer
};

// One exchange: load MERIDVAL.DLL from the program folder, call ControlFirewallService
// when it has it, free it. The library's result (0: the service did it); nothing when
// the library or its export is missing, which then does nothing.
std::optional<int32_t> CallFirewallService(int32_t command, uint32_t* out);
// FW_QUERY_STATE. A query the service did not answer is no answer of off.
ServiceState QueryServiceState();
// The protection is on; false also when nothing answered.
bool ServiceIsOn();
// True when the service took the command; false when there is no library, no export, or
// no service that took it.
bool ServiceCommand(int32_t command);

// DriverHandle is 1 or more.
bool DriverPresent();
// The driver did it; false without any call when there is no driver.
bool DriverSuspend();
bool DriverResume();

} // namespace wd::console
