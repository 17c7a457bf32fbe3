/*
 * Keeps one file per host folder of NAME=buildtime lines, closed by a sum line holding the SHA-256
 * hex of every byte before it. ReadMarkFile checks the folder, then the file's type, owner, mode
 * and size, before ParseUpdateMarks checks the sum and each line; any doubt is reported as damage
 * rather than as a missing mark. ReadUpdateMark looks up one program's key, made by UpdateMarkKey,
 * in that file. RaiseUpdateMark rereads the file under an UpdateMarkLock and rewrites it whole
 * only when the new build time is greater, so a recorded time never falls.
 */
#include "wd/common/update_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "wd/common/strings.h"
#include "wd/platform/descriptor.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/timer.h"
#include "wd/platform/whole_file.h"
#include "wd/tables/table_signature.h"

namespace wd::common {
namespace {

namespace pf = wd::platform;
using pf::Descriptor;

// The last line holds the SHA-256 of every byte before it: a file cut short or changed
// by a fault is damaged, never a file with one mark less.
constexpr std::string_view kSumTag = "sum=";

std::string SumOf(std::string_view body) {
    return tables::ToHex(
        tables::Sha256Of(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size())));
}

// Accepts space and every byte above it except DEL and '='. Bytes 0x80 and up pass. '=' splits
// name from value, and '\n' ends a line, so neither may sit in a name.
bool IsNameByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7F && c != '=';
}

struct MarkFile {
    bool damaged = false;
    UpdateMarks marks;
};

// The whole mark file of a host folder. Missing is no mark; anything that could be a
// mark someone else set or a mark cut short is damaged.
MarkFile ReadMarkFile(const std::string& hostFolder) {
    MarkFile file;
    struct stat folder {};
    // An unusable folder is damage, not "no mark". The folder's owner from this stat is used below
    // as one of the accepted file owners.
    if (hostFolder.empty() || stat(hostFolder.c_str(), &folder) != 0) {
        file.damaged = true;
        return file;
    }
    const std::string path = hostFolder + "/" + kUpdateMarkFile;
    // O_NOFOLLOW refuses a symlink as the last component. O_NONBLOCK keeps open from waiting on a
    // FIFO, which the S_ISREG check then refuses.
    Descriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        // Only ENOENT means there is no mark. Any other failure, such as a refused symlink, counts
        // as damaged.
        file.damaged = errno != ENOENT;
        return file;
    }
    struct stat st {};
    // Accepts only a regular file that neither group nor others may write, owned by root, this
    // process's effective user or the folder's owner, and no larger than kMaxUpdateMarkSize.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) ||
        (st.st_uid != 0 && st.st_uid != geteuid() && st.st_uid != folder.st_uid) ||
        st.st_size > static_cast<off_t>(kMaxUpdateMarkSize)) {
        file.damaged = true;
        return file;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // The cap is checked again while reading, because the file may have grown since fstat.
        if (n < 0 || text.size() + size_t(n) > kMaxUpdateMarkSize) {
            file.damaged = true;
            return file;
        }
        if (n == 0)
            break;
        text.append(buf, size_t(n));
    }
    auto marks = ParseUpdateMarks(text);
    file.damaged = !marks;
    if (marks)
        file.marks = std::move(*marks);
    return file;
}

} // namespace

std::optional<UpdateMarks> ParseUpdateMarks(std::string_view text) {
    // The last "sum=" in the text is taken as the sum line, and it must start a line.
    const size_t sumAt = text.rfind(kSumTag);
    if (sumAt == std::string_view::npos || (sumAt != 0 && text[sumAt - 1] != '\n'))
        return std::nullopt;
    const std::string_view body = text.substr(0, sumAt);
    // The sum line must be exactly tag, hex sum of the body and one newline. A missing newline or
    // any byte after it rejects the file.
    if (text.substr(sumAt) != std::string(kSumTag) + SumOf(body) + "\n")
        return std::nullopt;
    UpdateMarks marks;
    // The body is either empty or ends in '\n', because the sum tag starts a line. So find always
    // finds a newline here, and end is never npos.
    for (size_t at = 0; at < body.size();) {
        const size_t end = body.find('\n', at);
        const std::string_view line = body.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq == 0 || eq == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
        // Names must hold no lower-case letters, since UpdateMarkKey always upper-cases them.
        for (char c : name)
            if (!IsNameByte(c) || (c >= 'a' && c <= 'z'))
                return std::nullopt;
        int64_t time = 0;
        const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), time);
        // The value must be a whole decimal integer; from_chars also takes a leading '-'. A name
        // seen twice rejects the file. Example: "WD.EXE=1700\n" gives key WD.EXE with time 1700.
        if (value.empty() || ec != std::errc() || p != value.data() + value.size() ||
            !marks.emplace(name, time).second)
            return std::nullopt;
    }
    return marks;
}

// Produces the exact form that ParseUpdateMarks checks: each mark as a line, then the sum over
// those lines.
std::string FormatUpdateMarks(const UpdateMarks& marks) {
    std::string body;
    for (const auto& [name, time] : marks)
        body += name + "=" + std::to_string(time) + "\n";
    return body + std::string(kSumTag) + SumOf(body) + "\n";
}

std::string UpdateMarkKey(std::string_view program) {
    // Upper-cases the part of the name from pf::NameStart on, then turns every byte IsNameByte
    // refuses into '_'. Example: a name part wd=x becomes "WD_X".
    std::string name = UpCaseAscii(program.substr(pf::NameStart(program)));
    for (char& c : name)
        if (!IsNameByte(c))
            c = '_';
    return name;
}

// Damage and build time are reported separately. A damaged file yields no marks, so buildTime
// stays empty.
UpdateMark ReadUpdateMark(const std::string& folder, const std::string& program) {
    const MarkFile file = ReadMarkFile(pf::ResolvePath(folder));
    UpdateMark mark;
    mark.damaged = file.damaged;
    if (const auto it = file.marks.find(UpdateMarkKey(program)); it != file.marks.end())
        mark.buildTime = it->second;
    return mark;
}

std::chrono::milliseconds UpdateLockWait() {
    return std::chrono::milliseconds(pf::ScaledMs(kUpdateLockWaitMs));
}

// The resolve error is taken only when ResolvePath returned nothing. lock_ is still built, even on
// an empty host.
UpdateMarkLock::UpdateMarkLock(const std::string& folder)
    : host_(pf::ResolvePath(folder)), resolveError_(host_.empty() ? pf::GetLastError() : 0),
      lock_(host_, UpdateLockWait()) {}

// Checked in this order: resolve failure, then a lock that stayed busy for the wait (timeout),
// then whether the lock is held; otherwise the lock's errno is translated.
uint32_t UpdateMarkLock::Error() const {
    if (host_.empty())
        return resolveError_;
    if (lock_.Busy())
        return pf::ERROR_WAIT_TIMEOUT;
    return lock_.Held() ? 0 : pf::WinErrorFromErrno(lock_.Error());
}

// Takes a lock just for this one raise and reports a lock failure before touching the file.
uint32_t RaiseUpdateMark(const std::string& folder, const std::string& program, int64_t buildTime) {
    const UpdateMarkLock lock(folder);
    return lock.Error() != 0 ? lock.Error() : RaiseUpdateMark(lock, program, buildTime);
}

// The file is reread under the lock, so a raise made by another process since an earlier read is
// kept. A damaged file is refused, not overwritten. Example: with 200 stored, raising to 150
// succeeds without writing; raising to 250 rewrites the file with 250.
uint32_t RaiseUpdateMark(const UpdateMarkLock& lock, const std::string& program,
                         int64_t buildTime) {
    if (lock.Error() != 0)
        return lock.Error();
    const std::string& host = lock.HostFolder();
    MarkFile file = ReadMarkFile(host);
    if (file.damaged)
        return pf::ERROR_INVALID_DATA;
    const std::string key = UpdateMarkKey(program);
    if (const auto it = file.marks.find(key); it != file.marks.end() && it->second >= buildTime)
        return pf::ERROR_SUCCESS;
    file.marks[key] = buildTime;
    // The fixed 0644 mode passes ReadMarkFile's own check, which refuses group- or other-writable
    // files.
    return pf::WriteWholeFile(host + "/" + kUpdateMarkFile, FormatUpdateMarks(file.marks),
                              {.inPlace = pf::InPlaceFallback::Refused,
                               .fixedMode = 0644,
                               .link = pf::LinkAtPath::Replaced});
}

} // namespace wd::common
