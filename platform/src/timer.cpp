/*
 * Stretches or shrinks millisecond waits by the positive finite factor in WD_TIMER_SCALE, and by
 * 1.0 otherwise.
 */
#include "wd/platform/timer.h"

#include "folders.h"

#include <cmath>
#include <cstdlib>

namespace wd::platform {

double TimerScale() {
    std::string text = detail::EnvText("WD_TIMER_SCALE");
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0 || !std::isfinite(v) || v <= 0)
        return 1.0;
    return v;
}

uint32_t ScaledMs(uint32_t ms) {
    if (ms == 0)
        return 0;
    double scaled = std::round(double(ms) * TimerScale());
    // A nonzero wait never rounds to zero: 3 ms at scale 0.1 gives 0.3, which rounds to 0 and is
    // returned as 1.
    if (scaled < 1)
        return 1;
    return scaled > 4294967295.0 ? 0xFFFFFFFF : uint32_t(scaled);
}

} // namespace wd::platform
