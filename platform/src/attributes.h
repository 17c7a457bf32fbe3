#pragma once
// File attributes on the host: read-only is the owner-write bit; hidden, system and
// archive are kept in an extended attribute; a name beginning with "." is hidden too.
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace wd::platform::detail {

bool IsReadOnly(const struct stat& st);

// The Windows attributes of a host file whose stat is st.
uint32_t AttributesOf(const std::string& host, const struct stat& st);

// Sets read-only, hidden, system and archive; 0 or an errno value.
int StoreAttributes(const std::string& host, const struct stat& st, uint32_t attributes);

// Gives `to` the mode bits and extended attribute of `from` (a file being replaced
// by a new one keeps what it had).
void CopyAttributes(const std::string& from, const std::string& to);

} // namespace wd::platform::detail
