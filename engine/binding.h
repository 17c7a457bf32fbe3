#pragma once
// The outside scanning engine: bound from the library's own folder while the library is
// loaded, released when it is unloaded; and the library's exported entry points.
#include "wd/engine/records.h"

#include <cstdint>
#include <string>

namespace wd::engine {

// The attach: platform check, debug-log set-up, and the engine from ownPath's folder
// (ownPath: the host path of this library). 1 accepted, 0 refused.
int AttachLibrary(const std::string& ownPath);
void DetachLibrary();

// The engine file for a platform: "QRM95.DLL" (1), "QRMNT.DLL" (2), else empty.
const char* EngineFileName(int platform);

intptr_t CallScanEngine(EngineRequest* request, ScanBlock* block);
intptr_t CallPicEngine(EngineRequest* request, IntegrityBlock* block);
intptr_t CallHandleRequest(EngineRequest* request);
intptr_t DisableDriver(uint32_t code);

// The driver-disable value is a setting; this is its value when the setting is missing.
inline constexpr uint32_t kDefaultDriverDisableCode = 0x57444456;
inline constexpr char kDriverDisableKey[] = "software\\Brenholt\\Tessaron";
inline constexpr char kDriverDisableValue[] = "DriverDisableCode";

} // namespace wd::engine
