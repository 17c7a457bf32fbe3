#pragma once
// The messages window_peer's served window understands.
#include <cstdint>

#include "wd/platform/window_messages.h"

namespace wd::test_peer {

using wd::platform::WM_USER;

inline constexpr uint32_t kEcho = WM_USER + 1; // answers wParam + lParam
inline constexpr uint32_t kCallBack =
    WM_USER + 2; // sends kEcho (wParam, 1) to BACK, answers its result + 1000
inline constexpr uint32_t kPostBurst =
    WM_USER + 3; // posts kNumbered 0 .. wParam-1 to BACK (and
                 // sends kEcho after each 100), answers how many went
inline constexpr uint32_t kNumbered = WM_USER + 4; // one numbered post
inline constexpr uint32_t kInOrder = WM_USER + 5;  // answers how many kNumbered came in order

} // namespace wd::test_peer
