#pragma once
// Tests shorten the programs' timers with WD_TIMER_SCALE: at 0.01 one second of a
// program's timer lasts 10 ms.
#include <cstdint>

namespace wd::platform {

// The factor from WD_TIMER_SCALE; 1 when unset, not a number, or not above 0.
double TimerScale();

// ms times the factor, rounded; at least 1 for a non-zero ms, so that a scaled
// timer never becomes a timer of 0.
uint32_t ScaledMs(uint32_t ms);

} // namespace wd::platform
