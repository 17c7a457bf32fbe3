#pragma once
// Rewriting the start of a file that another process keeps appending to (a gateway's
// report) in place: the writer's open file, the file's links, owner, group, mode and
// attributes stay, and what it appends meanwhile follows the new start.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wd::platform {

enum class StartRewrite {
    Done,      // the file is the new start, then every byte that followed the old one
    Changed,   // shorter than the old start, or no longer beginning with it: untouched
    Failed,    // the file is as it was, with what was appended meanwhile
    NotUndone, // a write failed and so did its undo: the file may be damaged
};

struct StartRewriteResult {
    StartRewrite outcome = StartRewrite::Failed;
    std::string keptCopy; // NotUndone: host path of the copy of the file as it was
};

// Replaces the first oldSize bytes of the regular file hostPath by newStart, and only
// while they are still expected, when that is given. A symbolic link there fails as a
// FIFO or a folder does.
//
// - The file is locked (flock, exclusive) while it is rewritten; a writer that takes
//   the lock for each record it appends is never touched by the rewrite.
// - Before anything is written, the file as it is is copied to a new file in the user's
//   folder ($XDG_DATA_HOME/wardmere/kept, mode 0600) and flushed. It goes once the
//   rewrite is done or undone, and stays, named in the result, when the undo failed
//   too (or where the program was killed or the machine stopped in the middle: then
//   KeptCopiesOf finds it).
// - A new start no longer than the old one is written over it, what followed is moved
//   down behind it together with what arrives meanwhile, and the file is cut. A writer
//   that takes no lock and appends in the moment between the read that finds the file's
//   end and the cut loses that record; no other moment is unsafe.
// - A longer one first appends the room it needs (line ends) at the file's end in one
//   write, then writes the new start and what followed the old one over everything up
//   to that room's end: records appended after the room follow it untouched.
// - A failed write is undone from the bytes it overwrote, which are read before.
StartRewriteResult RewriteFileStart(const std::string& hostPath, int64_t oldSize,
                                    std::string_view newStart,
                                    std::optional<std::string_view> expected = std::nullopt);

// The host paths of the copies that rewrites of the regular file hostPath left in the
// user's folder, by the file and not its name: of it under any of its links, and none of
// another file of that name. A copy cut short while it was made is not among them (the
// file was not yet written then).
std::vector<std::string> KeptCopiesOf(const std::string& hostPath);

// The calls the rewrite makes on the file; the host file, or one of the tests.
class GrowingFile {
public:
    virtual ~GrowingFile() = default;
    virtual bool Size(int64_t& size) = 0;
    // Up to count bytes from offset (fewer at the end).
    virtual bool ReadAt(int64_t offset, std::size_t count, std::string& out) = 0;
    virtual bool WriteAt(int64_t offset, std::string_view bytes) = 0;
    // Writes bytes at the file's end in one write, as an appending writer does: how many
    // were written and where they end (a short write fails, its bytes in the file).
    virtual bool Append(std::string_view bytes, std::size_t& written, int64_t& end) = 0;
    virtual bool Cut(int64_t size) = 0;
};

// The rewrite itself, on any file; beforeWrite runs once the start is found as expected,
// before the first write, and refuses the rewrite (Failed) by answering false.
StartRewrite RewriteStart(GrowingFile& file, int64_t oldSize, std::string_view newStart,
                          std::optional<std::string_view> expected,
                          const std::function<bool()>& beforeWrite);

} // namespace wd::platform
