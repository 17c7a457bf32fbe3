#pragma once
// Memory requests: 140 reads conventional memory and 141 runs a real-mode interrupt,
// both answered from the memory image named by the settings. Without an image both
// fail, so that a memory scan can never come back clean without having looked.
#include "wd/engine/records.h"

namespace wd::outside::qrm {

int32_t ReadMemoryRequest(EngineRequest& request);
int32_t RealInterruptRequest(EngineRequest& request);

// Forgets the image read, so that the next request reads the settings again.
void ResetMemoryImage();

} // namespace wd::outside::qrm
