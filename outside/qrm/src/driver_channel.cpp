#include "driver_channel.h"

namespace wd::outside::qrm {

int32_t DriverChannelHandle() {
    return 0;
}

} // namespace wd::outside::qrm
