/*
 * Posts WM_NET_NOTIFY from any thread, sending to the main window when window is 0.
 */
#include "notify.h"

#include "wd/platform/window_messages.h"

namespace wd::outside::welkaro {

void PostNotify(NetWindow window, uint32_t code, int32_t value) {
    namespace wp = wd::platform;
    wp::PostFromThread(window != 0 ? window : wp::MainWindow(), WM_NET_NOTIFY, code, value);
}

} // namespace wd::outside::welkaro
