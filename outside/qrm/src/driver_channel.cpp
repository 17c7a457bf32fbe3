/*
 * Passes the driver channel request on to the shared service channel code.
 */
#include "driver_channel.h"

#include "wd/outside/rtpd_channel.h"

namespace wd::outside::qrm {

int32_t DriverChannelHandle() {
    return wd::outside::OpenDriverChannel();
}

} // namespace wd::outside::qrm
