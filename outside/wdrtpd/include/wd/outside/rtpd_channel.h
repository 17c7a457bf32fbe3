#pragma once
// How the console's side reaches the protection service stand-in (wdrtpd). Two Unix
// stream sockets in the per-user folder (wd/platform/local_channel.h):
//
//   wdrtpd.control  MERIDVAL.DLL's ControlFirewallService. One connection per command:
//                   the client sends the command as a 32-bit little-endian number and
//                   reads a 32-bit answer: for command 1 the state (1 on, 0 off), for
//                   2, 3 and 4 zero when done, kAnswerRefused for anything else.
//   wdrtpd.driver   the protection driver. QRMNT.DLL's request 120 connects and hands
//                   the connected socket out as the driver handle (0 when no service
//                   runs); DeviceIoControl on that handle sends the control code (2
//                   resume, 3 suspend) and reads a 32-bit answer, zero when done.
//
// Both sides check the peer's uid (SO_PEERCRED); a peer of another user is dropped.
// Every wait on the peer is bounded by kExchangeTimeoutMs, scaled by WD_TIMER_SCALE
// (wd/platform/timer.h) but never below kMinExchangeTimeoutMs.
#include <cstdint>
#include <string>

namespace wd::outside {

inline constexpr uint32_t kAnswerDone = 0;
inline constexpr uint32_t kAnswerRefused = 0xFFFFFFFFu;
inline constexpr int kExchangeTimeoutMs = 5000;
// A busy test machine must not turn a slow answer into none.
inline constexpr int kMinExchangeTimeoutMs = 250;

// The sockets in the per-user folder (PerUserFolder).
std::string ControlSocketPath(const std::string& folder);
std::string DriverSocketPath(const std::string& folder);

// Connects to a socket of the service and checks that it runs as this user; -1 when no
// service answers there. The socket is close-on-exec and has send and receive time-outs.
int ConnectToService(const std::string& socketPath);
// One request and its answer on a connected socket; false when the peer failed.
bool Exchange(int fd, uint32_t request, uint32_t& answer);

// For QRMNT.DLL's request 120: a connected driver channel in the per-user folder as a
// handle of 1 or more, or 0 while no service runs.
int32_t OpenDriverChannel();
// DeviceIoControl without buffers on a driver handle: true when the driver did it.
bool DriverIoControl(int32_t handle, uint32_t code);

} // namespace wd::outside
