#pragma once
#include <cstdint>

#include "wd/outside/welkaro.h"

namespace wd::outside::welkaro {

// Queues WM_NET_NOTIFY to a window of this process from any thread; window 0 is the
// process's main window (a mail names none).
void PostNotify(NetWindow window, uint32_t code, int32_t value);

} // namespace wd::outside::welkaro
