#pragma once
// The console's side of the engine shell: the libraries and their entry points, the
// request record and scan block passed with every call, the error callback, the
// protection driver's handle and the date of the virus tables.
#include <cstdint>
#include <ctime>
#include <string>

#include "wd/engine/records.h"

namespace wd::console {

// Passed with every CALLSCANENGINE call; its HostCallback is EngineErrorCallback.
extern EngineRequest ScanRequest;
// Passed with every CALLSCANENGINE call; refilled by CallScan. (The type is ::ScanBlock.)
extern ::ScanBlock ScanBlock;
// The virus name and flags of the last call.
extern std::string ScanVirusName;
extern uint32_t ScanFlags;
// The protection driver; -1 until GetDriverHandle sets it.
extern int32_t DriverHandle;
// The libraries were loaded by EngineStart.
extern bool EngineStarted;
// The tables are loaded and the driver handle was asked for.
extern bool EngineReady;
// Last write of the first virus-table file (seconds since 1970, to two seconds); 0 when
// it cannot be read.
extern std::time_t TablesDate;

// Loads TESSARON.DLL and WDZIP.DLL from the program folder and resolves their entry
// points; shows what failed and frees what was loaded.
bool LoadEngineLibraries();
void FreeEngineLibraries();

// Fills ScanBlock for Function and calls CALLSCANENGINE; the caller reads ScanBlock's
// Status, ScanVirusName and ScanFlags afterwards. Without an engine the status is
// "not initialised" and there is no name.
void CallScan(int32_t handle, const std::string& name, uint32_t function);

// The engine is loaded and its tables are ready; otherwise the reason has been shown.
bool EngineStart();
// Releases the tables and the libraries when EngineStart loaded them.
void EngineStop();

// Request 120 through CALLHANDLEREQUEST: true when the handle is 1 or more.
bool GetDriverHandle(int32_t& handle);

// The host callback of ScanRequest: records an engine failure when ScanRequest's Error
// is set.
intptr_t EngineErrorCallback(EngineRequest* request);
// Keeps the request's error in LastIoError (1 becomes ENGINE_ERROR_MARK) and sets the
// request's error to 1; sector errors 5 and host requests are left alone.
void EngineError(EngineRequest* request);

void ReadTablesDate();

// The engine-binding unit's start step: the callback, the tables' date and the shortcut
// boxes' time-out.
void StartEngineUnit();

} // namespace wd::console
