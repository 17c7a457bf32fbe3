#pragma once
// The two ways the file functions return: false with the error as the thread's last
// error, or true with the last error cleared.
#include <cstdint>

#include "wd/platform/errors.h"

namespace wd::platform::detail {

inline bool Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

inline bool Succeed() {
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace wd::platform::detail
