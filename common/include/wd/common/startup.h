#pragma once
// Start and end of the shared units. Every program calls StartSharedUnits before its own
// units and before any window, and StopSharedUnits after them (or keeps a SharedUnits).
//
// In order: the switch parser (console and monitor: Switches created); the message table
// (console and monitor: ReadMsgExtension, then LoadMessageTable with fallback to MSG;
// updater: its MSG table only); the interface settings (console: InterfaceFont from
// GLOBAL.INI and the table, InterfaceJapanese, InterfaceHebrew; updater: InterfaceFont from
// the table; monitor: none). The end runs in reverse order.
namespace wd::common {

enum class ProgramKind {
    Console, // wdfw
    Monitor, // Pelroam: switch values cut at 255 characters
    Updater, // wdftp: no switch parser
};

void StartSharedUnits(ProgramKind kind);
void StopSharedUnits();

class SharedUnits {
public:
    explicit SharedUnits(ProgramKind kind) { StartSharedUnits(kind); }
    ~SharedUnits() { StopSharedUnits(); }
    SharedUnits(const SharedUnits&) = delete;
    SharedUnits& operator=(const SharedUnits&) = delete;
};

} // namespace wd::common
