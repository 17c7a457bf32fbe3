#pragma once
// Where window sockets and named-mutex lock files live: the per-user folder, and the
// file name a class or mutex name gets in it.
#include <cstddef>
#include <string>

namespace wd::platform::detail {

// PerUserFolder (local_channel.h), or empty with ERROR_ACCESS_DENIED when it is refused.
std::string ChannelFolder();

// The stem of a file named after a name: the name itself when it is made of letters,
// digits, blanks, '.', '-' and '_', does not begin with '.' and has at most maxLength
// bytes; otherwise "#" and 16 hex digits of its hash. Empty when not even that fits.
std::string ChannelStem(const std::string& name, std::size_t maxLength);

} // namespace wd::platform::detail
