#pragma once
// The exports of the library and its test variants: C names, default visibility.
#define WELKARO_EXPORT extern "C" __attribute__((visibility("default")))
