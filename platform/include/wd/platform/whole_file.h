#pragma once
// Whole files by host path (ResolvePath turns a Windows-form path into one): reading a
// file that comes from outside the suite, and rewriting a file without losing it or
// what it is.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace wd::platform {

// Opens a host file that must be a regular file, and never blocks doing so: a FIFO, a
// device, a folder or a socket in its place fails with errno EACCES, so callers report
// it as they report an unreadable file (Windows error 5). flags and mode are open(2)'s;
// close-on-exec is added. The descriptor, or -1 with errno set.
int OpenRegularFile(const std::string& hostPath, int flags, mode_t mode = 0);

// The bytes of a regular file (OpenRegularFile), at most limit of them. Nothing, with
// errno set (ENOENT for a missing file), when it cannot be opened or read.
std::optional<std::string>
ReadWholeFile(const std::string& hostPath,
              std::size_t limit = std::numeric_limits<std::size_t>::max());

enum class InPlaceFallback { Allowed, Refused };
enum class LinkAtPath { Followed, Replaced };

struct WholeFileOptions {
    // Whether a file that cannot be replaced is written in place instead (see below).
    InPlaceFallback inPlace = InPlaceFallback::Allowed;
    // The mode of a file that does not exist yet, before the umask.
    mode_t newFileMode = 0666;
    // When set, the mode the new file gets whatever the umask and whatever mode the file
    // it replaces had (its owner and group are still kept); a write in place leaves the
    // file's mode as it was.
    std::optional<mode_t> fixedMode = std::nullopt;
    // Whether a symbolic link at hostPath is followed (see below) or gives way to the
    // new file, which is then written as a file that did not exist.
    LinkAtPath link = LinkAtPath::Followed;
};

// Makes hostPath hold exactly bytes. 0, or a Windows error number (5 when the path
// names something else than a regular file, or nothing may be written there).
//
// - A symbolic link is followed: its final target is rewritten and the link stays.
//   With LinkAtPath::Replaced the link itself is replaced and nothing it points at is
//   touched; there is then no in-place fallback for it.
// - The bytes go to a new file beside the target (".NAME.wdsave-XXXXXX"), which is
//   given the target's owner, group, mode and extended attributes (hidden, system,
//   access lists), flushed to disk and renamed over the target: a reader, or a crash,
//   sees the old file or the new one, never half of one. Such files left behind by a
//   write that was killed are removed by the next write of the same target (a live
//   writer holds a lock on its own).
// - When the folder is not writable, or the owner or group could not be given back to
//   the new file, the target is written in place instead: the bytes are written over
//   it, every one of them checked, and the file cut to their length. That write is not
//   atomic: a crash in the middle leaves a damaged file. InPlaceFallback::Refused turns
//   it off; the error of the replacement is then returned.
// - A file with several hard links: replacing it gives this name a new file and the
//   other names keep the old bytes; only the in-place fallback writes the one file
//   that every name shares.
uint32_t WriteWholeFile(const std::string& hostPath, std::string_view bytes,
                        const WholeFileOptions& options = {});

} // namespace wd::platform
