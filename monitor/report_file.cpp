#include "wd/monitor/report_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wd/common/message_table.h"
#include "wd/platform/dialog.h"
#include "wd/platform/drives.h"
#include "wd/platform/files.h"
#include "wd/platform/whole_file.h"

namespace wd::monitor {

namespace pf = wd::platform;

namespace {

class HostFiles final : public ReportFiles {
public:
    ReportFileState Stat(const std::string& name) override {
        ReportFileState state;
        const std::string host = pf::ResolvePath(name);
        struct stat st {};
        if (host.empty() || lstat(host.c_str(), &st) != 0)
            return state;
        // A link is not read or rewritten: what it leads to is not the report's own file.
        state.kind = S_ISREG(st.st_mode) ? ReportFileState::REGULAR : ReportFileState::OTHER;
        const uint32_t attributes = pf::GetFileAttributes(name);
        state.readOnly = attributes != pf::INVALID_FILE_ATTRIBUTES &&
                         (attributes & pf::FILE_ATTRIBUTE_READONLY) != 0;
        state.size = st.st_size;
        return state;
    }

    bool Read(const std::string& name, int64_t offset, std::size_t count,
              std::string& out) override {
        out.clear();
        const std::string host = pf::ResolvePath(name);
        if (host.empty())
            return false;
        // A FIFO or device in the report's place must not hang the window, and a link
        // put there since it was looked at is not followed.
        const int fd = pf::OpenRegularFile(host, O_RDONLY | O_NOFOLLOW);
        if (fd < 0)
            return false;
        struct stat st {};
        bool ok = fstat(fd, &st) == 0;
        if (ok && offset < st.st_size) {
            out.resize(std::min<std::size_t>(count, std::size_t(st.st_size - offset)));
            std::size_t done = 0;
            while (ok && done < out.size()) {
                const ssize_t n =
                    pread(fd, out.data() + done, out.size() - done, off_t(offset + int64_t(done)));
                if (n < 0 && errno == EINTR)
                    continue;
                ok = n >= 0;
                if (n <= 0)
                    break;
                done += std::size_t(n);
            }
            out.resize(done);
        }
        close(fd);
        return ok;
    }

    bool CopyNew(const std::string& from, const std::string& to) override {
        return pf::CopyFile(from, to, true);
    }

    pf::StartRewriteResult Rewrite(const std::string& name, int64_t oldSize,
                                   const std::string* expected, const std::string& bytes) override {
        // In place: the gateway may hold the report open for appending, and its folder
        // may be closed to the user who may write the report itself.
        const std::string host = pf::ResolvePath(name);
        if (host.empty())
            return {};
        pf::StartRewriteResult result = pf::RewriteFileStart(
            host, oldSize, bytes,
            expected ? std::optional<std::string_view>(*expected) : std::nullopt);
        if (!result.keptCopy.empty())
            result.keptCopy = pf::ToWindowsPath(result.keptCopy);
        return result;
    }

    std::vector<std::string> KeptCopies(const std::string& name) override {
        const std::string host = pf::ResolvePath(name);
        std::vector<std::string> copies;
        if (!host.empty())
            for (const std::string& copy : pf::KeptCopiesOf(host))
                copies.push_back(pf::ToWindowsPath(copy));
        return copies;
    }
};

// Where the folder part of a Windows-form or host path ends.
std::size_t FolderEnd(const std::string& name) {
    const std::size_t end = name.find_last_of("\\/:");
    return end == std::string::npos ? 0 : end + 1;
}

std::string TooBigText(int64_t size, const std::string& backup) {
    return "File Size is Too Big ! (" + std::to_string(size) + " bytes)\nChoose 'Yes' to " +
           "truncate the file to " + std::to_string(kReportKeptBytes) + " bytes,\nand backup to '" +
           backup.substr(FolderEnd(backup)) + "'\nor 'No' to skip the backup.";
}

// The first name for a backup that no file has yet.
std::string FreeBackupName(ReportFiles& files, const std::string& name, const LocalTime& today) {
    std::string backup;
    for (int attempt = 1;; ++attempt) {
        backup = BackupName(name, today, attempt);
        if (files.Stat(backup).kind == ReportFileState::MISSING)
            return backup;
    }
}

// The first line of the file's first bytes: a report that is one long line keeps no
// more of it than the truncation promises.
bool ReadHeader(ReportFiles& files, const std::string& name, std::string& header) {
    std::string head;
    if (!files.Read(name, 0, kReportHeaderBytes, head))
        return false;
    std::string_view line;
    FirstLine(head, line);
    header = std::string(line);
    return true;
}

bool ReadWhole(ReportFiles& files, const std::string& name, LoadedReport& out) {
    const ReportFileState state = files.Stat(name);
    if (state.kind != ReportFileState::REGULAR)
        return false;
    return files.Read(name, 0, std::size_t(state.size), out.bytes);
}

LoadResult Truncate(ReportFiles& files, const std::string& name, const ReportFileState& state,
                    const LocalTime& today, LoadedReport& out) {
    const std::string backup = FreeBackupName(files, name, today);
    pf::DialogRequest box;
    box.kind = pf::DIALOG_INFORMATION;
    box.title = "Information";
    box.text = TooBigText(state.size, backup);
    box.buttons = pf::DIALOG_YES | pf::DIALOG_NO | pf::DIALOG_CANCEL;
    box.closeResult = pf::DIALOG_CANCEL;
    const uint32_t answer = pf::ShowDialog(box);
    if (answer != pf::DIALOG_YES && answer != pf::DIALOG_NO)
        return LoadResult::NotLoaded;

    std::string header, block;
    if (!ReadHeader(files, name, header) ||
        !files.Read(name, state.size - kReportKeptBytes, std::size_t(kReportKeptBytes), block))
        return LoadResult::ReadError;
    if (answer == pf::DIALOG_YES && !files.CopyNew(name, backup))
        return LoadResult::NotLoaded;
    // A read-only report is not rewritten.
    if (files.Stat(name).readOnly) {
        ShowReportError(WriteFailedText(name));
        return LoadResult::NotLoaded;
    }
    std::string text = header + "\r\n";
    text.append(block, TailStart(block));
    // Lines the gateway appended since the file was measured, or appends meanwhile, stay
    // behind the kept ones.
    const pf::StartRewriteResult rewrite = files.Rewrite(name, state.size, nullptr, text);
    switch (rewrite.outcome) {
    case pf::StartRewrite::Done:
        break;
    case pf::StartRewrite::Changed:
        ShowReportError(ChangedText(name));
        return LoadResult::NotLoaded;
    case pf::StartRewrite::Failed:
    case pf::StartRewrite::NotUndone:
        ShowReportError(WriteFailedText(name, rewrite.keptCopy));
        return LoadResult::NotLoaded;
    }
    return ReadWhole(files, name, out) ? LoadResult::Loaded : LoadResult::ReadError;
}

constexpr const char* kKeptInKey =
    "The report may be damaged. Its contents before the write are kept in:";

} // namespace

ReportFiles& HostReportFiles() {
    static HostFiles files;
    return files;
}

std::string BackupName(const std::string& name, const LocalTime& day, int attempt) {
    const std::size_t folderEnd = FolderEnd(name);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < folderEnd)
        dot = name.size();
    std::string date =
        std::to_string(day.Year) + "-" + TwoDigits(day.Month) + "-" + TwoDigits(day.Day);
    if (attempt > 1)
        date += "-" + std::to_string(attempt);
    // The old extension keeps its dot: wdfw.rep gives wdfw.DATE..rep.
    return name.substr(0, dot) + "." + date + "." + name.substr(dot);
}

std::size_t FirstLine(std::string_view buffer, std::string_view& line) {
    auto control = [&](std::size_t i) { return static_cast<unsigned char>(buffer[i]) < 32; };
    std::size_t i = 0;
    while (i < buffer.size() && !control(i))
        ++i;
    line = buffer.substr(0, i);
    while (i < buffer.size() && control(i))
        ++i;
    return i;
}

std::size_t WholeLinesEnd(std::string_view bytes) {
    const std::size_t end = bytes.find_last_of("\r\n");
    return end == std::string_view::npos ? 0 : end + 1;
}

std::size_t TailStart(std::string_view block) {
    std::size_t end = block.find_first_of("\r\n");
    if (end == std::string_view::npos)
        return block.size();
    if (block[end] == '\r' && end + 1 < block.size() && block[end + 1] == '\n')
        ++end;
    return end + 1;
}

LoadResult LoadReportFile(ReportFiles& files, const std::string& name, const LocalTime& today,
                          LoadedReport& out) {
    out = {};
    const ReportFileState state = files.Stat(name);
    if (state.kind == ReportFileState::MISSING)
        return LoadResult::NotLoaded;
    if (state.kind != ReportFileState::REGULAR)
        return LoadResult::ReadError;
    if (state.size > kReportSizeLimit)
        return Truncate(files, name, state, today, out);
    return files.Read(name, 0, std::size_t(state.size), out.bytes) ? LoadResult::Loaded
                                                                   : LoadResult::ReadError;
}

SaveResult SaveReportFile(ReportFiles& files, const std::string& name, const std::string& text,
                          const std::string& seen, std::string* keptCopy) {
    const ReportFileState state = files.Stat(name);
    if (state.kind != ReportFileState::REGULAR || state.readOnly)
        return SaveResult::Failed;
    if (text.empty())
        return SaveResult::NoColumns;
    // The lines appended since the reading were never shown, so none of them was removed:
    // they stay after the saved ones, behind a line that was read before it was finished.
    const std::string whole = seen.substr(0, WholeLinesEnd(seen));
    // Only a first line being written was read: none is the window's to write.
    if (whole.empty())
        return SaveResult::Saved;
    // What was read may end in the CR of a CR LF whose LF follows: the saved lines then
    // end in a CR too, and the two are one line end again.
    std::string start = text;
    if (whole.back() == '\r' && start.ends_with("\r\n"))
        start.pop_back();
    const pf::StartRewriteResult rewrite =
        files.Rewrite(name, int64_t(whole.size()), &whole, start);
    switch (rewrite.outcome) {
    case pf::StartRewrite::Done:
        return SaveResult::Saved;
    case pf::StartRewrite::Changed:
        return SaveResult::Changed;
    case pf::StartRewrite::Failed:
        return SaveResult::Failed;
    case pf::StartRewrite::NotUndone:
        break;
    }
    if (keptCopy)
        *keptCopy = rewrite.keptCopy;
    return SaveResult::NotUndone;
}

void ShowReportError(const std::string& text) {
    pf::DialogRequest box;
    box.kind = pf::DIALOG_ERROR;
    box.title = "Error";
    box.text = text;
    pf::ShowDialog(box);
}

std::string WriteFailedText(const std::string& name, const std::string& keptCopy) {
    std::string text = "Failed to write report file:\r\n" + name;
    if (!keptCopy.empty())
        text += "\r\n" + common::MsgText(kKeptInKey) + "\r\n" + keptCopy;
    return text;
}

std::string CutShortText(const std::string& name, const std::vector<std::string>& keptCopies) {
    std::string text = common::MsgText("A write of the report file did not finish:") + "\r\n" +
                       name + "\r\n" + common::MsgText(kKeptInKey);
    for (const std::string& copy : keptCopies)
        text += "\r\n" + copy;
    return text + "\r\n" + common::MsgText("This is shown until the copy is removed.");
}

std::string ChangedText(const std::string& name) {
    return WriteFailedText(name) + "\r\n" +
           common::MsgText("The report has changed since it was read.");
}

} // namespace wd::monitor
