#pragma once
// The protection driver as the stand-in sees it: the driver channel of the protection
// service stand-in, a Unix socket in the per-user folder.
#include <cstdint>

namespace wd::outside::qrm {

// A connected driver channel as a handle of 1 or more, 0 while no service runs.
int32_t DriverChannelHandle();

} // namespace wd::outside::qrm
