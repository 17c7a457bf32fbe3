#pragma once
// The library's fixed limits. The time limits make sure that every started transfer
// or mail ends with NET_DONE: a caller waits for it and never gives up by itself.
#include <cstdint>

namespace wd::outside::welkaro {

// Largest download; a bigger file fails without leaving anything behind.
inline constexpr int64_t kMaxDownloadBytes = 64 * 1024 * 1024;

inline constexpr long kConnectTimeoutMs = 30'000;
// A transfer slower than this many bytes a second for this long is given up.
inline constexpr long kLowSpeedBytes = 64;
inline constexpr long kLowSpeedSeconds = 60;
// A server that leaves a command unanswered this long (FTP, SMTP).
inline constexpr long kServerResponseSeconds = 60;
inline constexpr long kTransferTimeoutMs = 60L * 60 * 1000;
inline constexpr long kMailTimeoutMs = 5L * 60 * 1000;

// How long a wait inside the library sleeps at most before it looks for an abort
// that could not wake it.
inline constexpr int kPollMs = 1000;

} // namespace wd::outside::welkaro
