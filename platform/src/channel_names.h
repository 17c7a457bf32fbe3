#pragma once
// Where window sockets and named-mutex lock files live: the per-user folder, and the
// file name a class or mutex name gets in it.
#include <cstddef>
#include <string>

namespace wd::platform::detail {

// The per-user folder, made with mode 0700 when missing; empty with ERROR_ACCESS_DENIED
// (or the host's error) when it belongs to someone else or is open to others.
std::string ChannelFolder();

// True when the peer of a connected Unix socket runs as this user.
bool ChannelPeerIsThisUser(int fd);

// The stem of a file named after a name: the name itself when it is made of letters,
// digits, blanks, '.', '-' and '_', does not begin with '.' and has at most maxLength
// bytes; otherwise "#" and 16 hex digits of its hash. Empty when not even that fits.
std::string ChannelStem(const std::string& name, std::size_t maxLength);

} // namespace wd::platform::detail
