#pragma once
// The protection driver as the stand-in sees it. The driver's stand-in will serve a
// channel over a Unix socket; until it does there is no driver, and request 120 answers
// handle 0.
#include <cstdint>

namespace wd::outside::qrm {

// The handle of the protection driver's channel, 0 when there is no driver.
int32_t DriverChannelHandle();

} // namespace wd::outside::qrm
