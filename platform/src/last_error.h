#pragma once
// How the layer's functions return: each sets the thread's last error on its way out.
#include <cstdint>

#include "wd/platform/errors.h"

namespace wd::platform::detail {

// For functions that answer with the error itself (registry, find).
inline uint32_t ReturnLastError(uint32_t error) {
    SetLastError(error);
    return error;
}

// For functions that answer true or false (files).
inline bool FalseWithLastError(uint32_t error) {
    SetLastError(error);
    return false;
}

inline bool TrueWithLastErrorCleared() {
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace wd::platform::detail
