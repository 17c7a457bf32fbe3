#pragma once
// Reading the report file with its size limit and truncation, and rewriting it, behind a
// small file interface (tests put failing files in). Names are Windows-form or host
// paths.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wd/monitor/local_time.h"
#include "wd/platform/growing_file.h"

namespace wd::monitor {

// What a look at the report file finds.
struct ReportFileState {
    enum Kind { MISSING, REGULAR, OTHER };
    Kind kind = MISSING;
    bool readOnly = false;
    int64_t size = 0;
};

class ReportFiles {
public:
    virtual ~ReportFiles() = default;
    virtual ReportFileState Stat(const std::string& name) = 0;
    // Up to Count bytes from Offset of a regular file (fewer at its end); false when it
    // cannot be read.
    virtual bool Read(const std::string& name, int64_t offset, std::size_t count,
                      std::string& out) = 0;
    // Copies a file to a new one; false when To exists or the copy fails.
    virtual bool CopyNew(const std::string& from, const std::string& to) = 0;
    // Replaces the file's first OldSize bytes (while they are still Expected, when that
    // is given) by Bytes in place, as platform::RewriteFileStart does: what follows them,
    // also what the gateway appends meanwhile, follows Bytes. A kept copy is named in
    // Windows form.
    virtual platform::StartRewriteResult Rewrite(const std::string& name, int64_t oldSize,
                                                 const std::string* expected,
                                                 const std::string& bytes) = 0;
    // The copies of the file that rewrites which did not finish left, in Windows form.
    virtual std::vector<std::string> KeptCopies(const std::string& name) = 0;
};

// The host's files.
ReportFiles& HostReportFiles();

// A larger report is offered for truncation to its first line and its last lines.
inline constexpr int64_t kReportSizeLimit = 200000;
inline constexpr int64_t kReportKeptBytes = 100000;
// The truncated report's first line is taken from this many bytes at the file's start.
inline constexpr std::size_t kReportHeaderBytes = 1000;

// The backup of a truncated report: "wdfw.rep" of 31 January 1999 gives
// "wdfw.1999-01-31..rep"; a second attempt "wdfw.1999-01-31-2..rep", and so on.
std::string BackupName(const std::string& name, const LocalTime& day, int attempt = 1);
// The first line of a buffer: its bytes up to the first control character (a tab ends
// it as a line end does). Answers where the next line starts: after that character and
// every control character that follows it, at most the buffer's size.
std::size_t FirstLine(std::string_view buffer, std::string_view& line);
// Where the first whole line of a block cut from a file's end begins: just after the
// first line end in it; the block's size when it holds none.
std::size_t TailStart(std::string_view block);
// Where the whole lines of bytes read from the report end: just after its last line end
// (0 when it holds none). What follows may be a record the gateway is still writing,
// which a rewrite keeps, whole, behind what it writes.
std::size_t WholeLinesEnd(std::string_view bytes);

enum class LoadResult {
    Loaded,    // Bytes holds the file
    NotLoaded, // missing, truncation refused or failed: an empty window
    ReadError, // the file is there but cannot be read
};
struct LoadedReport {
    std::string bytes; // the file as it was read
};
// Reads the report. Above the size limit the user is asked (through the dialog seam)
// whether to truncate it, with or without a backup; bytes that arrive meanwhile are
// kept. A failed rewrite is reported as a failed save is.
LoadResult LoadReportFile(ReportFiles& files, const std::string& name, const LocalTime& today,
                          LoadedReport& out);

enum class SaveResult {
    Saved,
    Failed,    // not there, not a regular file, read-only, or the write failed
    Changed,   // it no longer begins with what was read (not only appended to)
    NotUndone, // the write failed and could not be undone; the old report is kept
    NoColumns, // nothing to write
};
// Rewrites the report that began with Seen when it was read with Text (empty: the list
// has no columns): the whole lines of Seen are replaced; its last line, when it lacks
// its line end, and what the gateway appended since follow Text. Without a whole line
// read nothing is written. KeptCopy, when given, gets the name of the copy of the
// report a NotUndone save leaves.
SaveResult SaveReportFile(ReportFiles& files, const std::string& name, const std::string& text,
                          const std::string& seen, std::string* keptCopy = nullptr);

// The report viewer's error box, through the dialog seam.
void ShowReportError(const std::string& text);

// "Failed to write report file:" + CR LF + the name; after a write that could not be
// undone, also where the report as it was is kept.
std::string WriteFailedText(const std::string& name, const std::string& keptCopy = {});
// The failed write's text, then that the report changed other than by appending.
std::string ChangedText(const std::string& name);
// That a rewrite of the report did not finish (it was cut short, or failed and so did
// its undo), and where the report was kept as it was before it.
std::string CutShortText(const std::string& name, const std::vector<std::string>& keptCopies);

} // namespace wd::monitor
