#pragma once
// File requests of the stand-in: open, create, read, write, seek, size, times, name,
// attributes and close. Each returns 0 or a Windows error and writes its results
// into the request; it runs under the engine lock.
#include "engine_state.h"
#include "wd/engine/records.h"

namespace wd::outside::qrm {

int32_t OpenFileRequest(EngineState& state, EngineRequest& request);
int32_t ReadFileRequest(EngineState& state, EngineRequest& request, int32_t shortCount);
int32_t WriteFileRequest(EngineState& state, EngineRequest& request);
int32_t SeekFileRequest(EngineState& state, EngineRequest& request);
int32_t FileSizeRequest(EngineState& state, EngineRequest& request);
int32_t GetFileTimeRequest(EngineState& state, EngineRequest& request);
int32_t SetFileTimeRequest(EngineState& state, EngineRequest& request);
int32_t HandleNameRequest(EngineState& state, EngineRequest& request);
int32_t SetAttributesRequest(EngineState& state, EngineRequest& request);
int32_t CloseFileRequest(EngineState& state, EngineRequest& request);

// Forgets what every handle read ahead, before a request that may change a file's bytes.
void SettleReadAhead(EngineState& state);

} // namespace wd::outside::qrm
