// Rewriting the start of a file that another process appends to, in place.
#include "wd/platform/growing_file.h"

#include "folders.h"
#include "wd/platform/descriptor.h"
#include "wd/platform/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wd::platform {
namespace {

constexpr std::size_t kMoveChunk = 65536;
// Chunks one move takes: far more than a file the suite rewrites holds, so that only a
// writer that never stops ends a move this way.
constexpr int kMaxMoveChunks = 100000;
// Another holder of the file's lock is waited for this many times this long.
constexpr int kLockTries = 100;
constexpr useconds_t kLockPauseUs = 10000;

// The start of a file as a rewrite leaves it, with what its bytes were before: writing
// those back undoes every write it made.
class StartWriter {
public:
    explicit StartWriter(GrowingFile& file) : file_(file) {}

    // Writes bytes (no longer than end) at the start, moves what follows end down behind
    // them, with what arrives meanwhile, and cuts the file after it.
    bool Put(int64_t end, std::string_view bytes) {
        int64_t to = int64_t(bytes.size());
        if (!Keep(to) || !file_.WriteAt(0, bytes))
            return false;
        if (to == end)
            return true;
        int64_t from = end;
        for (int round = 0; round < kMaxMoveChunks; ++round) {
            std::string chunk;
            if (!file_.ReadAt(from, kMoveChunk, chunk))
                return false;
            // At the end: what arrives from now on comes after the cut.
            if (chunk.empty())
                return file_.Cut(to);
            const int64_t n = int64_t(chunk.size());
            if (!Keep(to + n) || !file_.WriteAt(to, chunk))
                return false;
            from += n;
            to += n;
        }
        return false;
    }

    bool Undo() { return before_.empty() || file_.WriteAt(0, before_); }

private:
    // Reads what [0, upTo) holds before anything is written there.
    bool Keep(int64_t upTo) {
        const int64_t have = int64_t(before_.size());
        if (upTo <= have)
            return true;
        std::string more;
        if (!file_.ReadAt(have, std::size_t(upTo - have), more) ||
            int64_t(more.size()) != upTo - have)
            return false;
        before_ += more;
        return true;
    }

    GrowingFile& file_;
    std::string before_;
};

// A longer start: room at the end first, so that nothing after it has to move.
StartRewrite GrowStart(GrowingFile& file, int64_t oldSize, std::string_view newStart) {
    // Line ends: should the room stay, the file only gains empty lines.
    const std::string room(newStart.size() - std::size_t(oldSize), '\n');
    std::size_t written = 0;
    int64_t end = 0;
    const bool appended = file.Append(room, written, end);
    if (written == 0)
        return StartRewrite::Failed;
    // The file without the room: the old start, then what was appended before the room.
    const int64_t roomStart = end - int64_t(written);
    std::string before;
    if (roomStart < oldSize || !file.ReadAt(0, std::size_t(roomStart), before) ||
        int64_t(before.size()) != roomStart)
        return StartRewrite::NotUndone;
    if (appended) {
        StartWriter writer(file);
        if (writer.Put(end, std::string(newStart) + before.substr(std::size_t(oldSize))))
            return StartRewrite::Done;
        if (!writer.Undo())
            return StartRewrite::NotUndone;
    }
    StartWriter remover(file);
    if (remover.Put(end, before))
        return StartRewrite::Failed;
    remover.Undo();
    return StartRewrite::NotUndone;
}

class HostGrowingFile final : public GrowingFile {
public:
    explicit HostGrowingFile(int fd) : fd_(fd) {}

    bool Size(int64_t& size) override {
        struct stat st {};
        if (fstat(fd_, &st) != 0)
            return false;
        size = st.st_size;
        return true;
    }

    bool ReadAt(int64_t offset, std::size_t count, std::string& out) override {
        out.resize(count);
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n =
                pread(fd_, out.data() + done, count - done, off_t(offset) + off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            done += std::size_t(n);
        }
        out.resize(done);
        return true;
    }

    bool WriteAt(int64_t offset, std::string_view bytes) override {
        std::size_t done = 0;
        while (!appending_ && done < bytes.size()) {
            const ssize_t n =
                pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset) + off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = ENOSPC;
                return false;
            }
            done += std::size_t(n);
        }
        return !appending_;
    }

    bool Append(std::string_view bytes, std::size_t& written, int64_t& end) override {
        written = 0;
        const int flags = fcntl(fd_, F_GETFL);
        if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_APPEND) != 0)
            return false;
        ssize_t n;
        do
            n = write(fd_, bytes.data(), bytes.size());
        while (n < 0 && errno == EINTR);
        const off_t at = n > 0 ? lseek(fd_, 0, SEEK_CUR) : 0;
        // A descriptor left appending would append every later write too.
        appending_ = fcntl(fd_, F_SETFL, flags) != 0;
        if (n > 0) {
            written = std::size_t(n);
            end = at;
        }
        return n == ssize_t(bytes.size()) && at > 0 && !appending_;
    }

    bool Cut(int64_t size) override { return ftruncate(fd_, off_t(size)) == 0; }

private:
    int fd_;
    bool appending_ = false;
};

bool LockForRewrite(int fd) {
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        usleep(kLockPauseUs);
    }
    return false;
}

std::string KeptFolder() {
    return detail::DataFolder() + "/kept";
}

// A copy is named for the file's name, to be found by a reader, then for its device and
// inode, which a rewrite in place keeps: the file it was made of under any of its names,
// and no other file of that name.
std::string KeptId(const struct stat& st) {
    return "-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-";
}

constexpr char kPartSuffix[] = ".part";
constexpr std::size_t kUniqueChars = 6; // the XXXXXX of mkostemps

// A copy of the file as it is, flushed to disk, in the user's folder: its host path, or
// nothing when it could not be made. It gets its name only once it is whole, so that a
// copy cut short is never taken for the file as it was.
std::string KeepCopy(int fd, const std::string& hostPath) {
    const std::string folder = KeptFolder();
    struct stat st {};
    if (fstat(fd, &st) != 0 || !detail::MakeFolders(folder))
        return {};
    const std::string path = folder + "/" + detail::LastComponent(hostPath) + KeptId(st) +
                             std::string(kUniqueChars, 'X');
    std::string part = path + kPartSuffix;
    Descriptor copy(mkostemps(part.data(), int(sizeof kPartSuffix - 1), O_CLOEXEC));
    if (copy.get() < 0)
        return {};
    const std::string kept = part.substr(0, path.size());
    HostGrowingFile from(fd), to(copy.get());
    bool ok = true;
    for (int64_t at = 0;;) {
        std::string chunk;
        ok = from.ReadAt(at, kMoveChunk, chunk) && to.WriteAt(at, chunk);
        if (!ok || chunk.empty())
            break;
        at += int64_t(chunk.size());
    }
    // A link, not a rename: it never replaces a file of that name.
    ok = ok && fsync(copy.get()) == 0 && link(part.c_str(), kept.c_str()) == 0;
    unlink(part.c_str());
    if (!ok)
        return {};
    detail::SyncFolder(detail::ParentFolder(kept));
    return kept;
}

} // namespace

StartRewrite RewriteStart(GrowingFile& file, int64_t oldSize, std::string_view newStart,
                          std::optional<std::string_view> expected,
                          const std::function<bool()>& beforeWrite) {
    int64_t size = 0;
    if (oldSize < 0 || !file.Size(size))
        return StartRewrite::Failed;
    if (size < oldSize)
        return StartRewrite::Changed;
    if (expected) {
        std::string start;
        if (!file.ReadAt(0, std::size_t(oldSize), start))
            return StartRewrite::Failed;
        if (start != *expected)
            return StartRewrite::Changed;
    }
    if (!beforeWrite())
        return StartRewrite::Failed;
    if (int64_t(newStart.size()) > oldSize)
        return GrowStart(file, oldSize, newStart);
    // What followed the old start follows the new one.
    std::string rest;
    if (!file.ReadAt(oldSize, std::size_t(size - oldSize), rest) ||
        int64_t(rest.size()) != size - oldSize)
        return StartRewrite::Failed;
    StartWriter writer(file);
    if (writer.Put(size, std::string(newStart) + rest))
        return StartRewrite::Done;
    return writer.Undo() ? StartRewrite::Failed : StartRewrite::NotUndone;
}

StartRewriteResult RewriteFileStart(const std::string& hostPath, int64_t oldSize,
                                    std::string_view newStart,
                                    std::optional<std::string_view> expected) {
    StartRewriteResult result;
    Descriptor fd(OpenRegularFile(hostPath, O_RDWR | O_NOFOLLOW));
    if (fd.get() < 0 || !LockForRewrite(fd.get()))
        return result;
    HostGrowingFile file(fd.get());
    std::string kept;
    result.outcome = RewriteStart(file, oldSize, newStart, expected, [&] {
        kept = KeepCopy(fd.get(), hostPath);
        return !kept.empty();
    });
    // Done, or undone, only once it is on the disk.
    const bool wrote = !kept.empty();
    if (wrote && result.outcome != StartRewrite::Changed && fsync(fd.get()) != 0)
        result.outcome = StartRewrite::NotUndone;
    if (result.outcome == StartRewrite::NotUndone)
        result.keptCopy = kept;
    else if (wrote)
        unlink(kept.c_str());
    return result;
}

std::vector<std::string> KeptCopiesOf(const std::string& hostPath) {
    std::vector<std::string> copies;
    const std::string folder = KeptFolder();
    struct stat st {};
    if (lstat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return copies;
    const std::string id = KeptId(st);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return copies;
    while (const dirent* entry = readdir(dir)) {
        // A name with more after the id's random end is a copy that was cut short.
        const std::string_view name = entry->d_name;
        if (name.size() > id.size() + kUniqueChars &&
            name.substr(name.size() - kUniqueChars - id.size(), id.size()) == id)
            copies.push_back(folder + "/" + std::string(name));
    }
    closedir(dir);
    std::sort(copies.begin(), copies.end());
    return copies;
}

} // namespace wd::platform
