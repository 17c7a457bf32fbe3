// Any bytes as a gateway report: split into lines and rows, saved and read again,
// filtered, sorted, queried and the queries undone, the column values listed, its first
// line as a truncation takes it; and the same bytes as the report file, read through its
// size limit and truncation with the user's answer and the file's failures taken from
// the input, then saved over after the gateway appended to it or something changed it.
//
// Input: a flags byte, the dialog's answer, a query count and that many queries (column,
// method, sort key, value length, value), then the report's text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "wd/monitor/report_file.h"
#include "wd/monitor/report_model.h"
#include "wd/monitor/text_collation.h"
#include "wd/platform/dialog.h"

using namespace wd::monitor;
namespace pf = wd::platform;

namespace {

enum Flags : uint8_t {
    kBigFile = 1,      // the text repeated past the size limit: the truncation runs
    kCopyFails = 2,    // the backup copy fails
    kReplaceFails = 4, // the rewrite fails
    kGrows = 8,        // the gateway appends lines while the file is truncated
    kReadFails = 16,   // the third read fails
    kSave = 32,        // the report read is saved again
    kAppendedTo = 64,  // the gateway appends a line before the save
    kChanged = 128,    // the report's first byte changes before the save
};

struct Query {
    std::size_t column = 0;
    int method = 0;
    int sortKey = 1;
    std::string value;
};

struct Input {
    uint8_t flags = 0;
    uint8_t answer = 0;
    std::vector<Query> queries;
    std::string_view text;
};

bool Parse(const uint8_t* data, size_t size, Input& in) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    if (end - p < 3)
        return false;
    in.flags = *p++;
    in.answer = *p++;
    const unsigned count = std::min<unsigned>(*p++, 8);
    for (unsigned i = 0; i < count; ++i) {
        if (end - p < 4)
            return false;
        Query q;
        q.column = p[0];
        q.method = p[1] % 7;
        q.sortKey = static_cast<int8_t>(p[2]);
        const std::size_t length = p[3];
        p += 4;
        if (static_cast<std::size_t>(end - p) < length)
            return false;
        q.value.assign(reinterpret_cast<const char*>(p), length);
        p += length;
        in.queries.push_back(std::move(q));
    }
    in.text = std::string_view(reinterpret_cast<const char*>(p), std::size_t(end - p));
    return true;
}

const TextCollator& Collator() {
    static const TextCollator collator("windows-1252", "C.UTF-8");
    return collator;
}

std::multiset<ReportRow> RowSet(const GatewayReport& report) {
    return {report.Rows.begin(), report.Rows.end()};
}

// The rows a query keeps, the report left as it was.
std::size_t Kept(GatewayReport& report, std::size_t column, int method, const std::string& value) {
    report.RunQuery(column, method, value, 1, Collator());
    const std::size_t kept = report.Rows.size();
    report.Undo();
    return kept;
}

void CheckQueries(GatewayReport& report, const std::vector<Query>& queries) {
    const std::multiset<ReportRow> all = RowSet(report);
    for (const Query& q : queries) {
        const std::size_t before = report.Rows.size();
        report.RunQuery(q.column, q.method, q.value, q.sortKey, Collator());
        CHECK(report.Rows.size() <= before && report.CanUndo());
        if (q.column >= report.ColumnCount() || q.method >= kQueryMethods)
            CHECK(report.Rows.size() == before);
        // Each method and its opposite part the rows between them; so do the three
        // comparisons.
        if (q.column < report.ColumnCount()) {
            const std::size_t n = report.Rows.size();
            const auto kept = [&](int method) { return Kept(report, q.column, method, q.value); };
            CHECK(kept(QUERY_EQUALS) + kept(QUERY_NOT_EQUALS) == n);
            CHECK(kept(QUERY_CONTAINS) + kept(QUERY_NOT_CONTAINS) == n);
            CHECK(kept(QUERY_EQUALS) + kept(QUERY_GREATER) + kept(QUERY_SMALLER) == n);
            CHECK(report.Rows.size() == n);
        }
    }
    while (report.CanUndo())
        report.Undo();
    CHECK(RowSet(report) == all);
}

void CheckColumnValues(const GatewayReport& report) {
    for (std::size_t column = 0; column <= report.ColumnCount(); ++column) {
        const StringList values = report.ColumnValues(column, Collator());
        if (column == report.ColumnCount()) {
            CHECK(values.empty());
            break;
        }
        CHECK(values.size() <= report.Rows.size());
        for (std::size_t i = 1; i < values.size(); ++i)
            CHECK(Collator().Compare(values[i - 1], values[i]) < 0);
        // Every row's text is among them, as the collator sees texts.
        for (std::size_t row = 0; row < report.Rows.size(); ++row) {
            const std::string_view text = report.Text(row, column);
            CHECK(std::any_of(values.begin(), values.end(), [&](const std::string& v) {
                return Collator().Compare(v, text) == 0;
            }));
        }
    }
}

// The report file in memory, with failures on request.
class MemoryFiles final : public ReportFiles {
public:
    std::map<std::string, std::string> files;
    std::string grown; // appended to the report after its first look
    std::string report;
    uint8_t flags = 0;
    int stats = 0, reads = 0, rewrites = 0;

    ReportFileState Stat(const std::string& name) override {
        if (name == report && ++stats == 2 && (flags & kGrows))
            files[name] += grown;
        ReportFileState state;
        auto it = files.find(name);
        if (it == files.end())
            return state;
        state.kind = ReportFileState::REGULAR;
        state.size = int64_t(it->second.size());
        return state;
    }
    bool Read(const std::string& name, int64_t offset, std::size_t count,
              std::string& out) override {
        out.clear();
        auto it = files.find(name);
        if (it == files.end() || (++reads == 3 && (flags & kReadFails)))
            return false;
        if (offset < int64_t(it->second.size()))
            out = it->second.substr(std::size_t(offset), count);
        return true;
    }
    bool CopyNew(const std::string& from, const std::string& to) override {
        if ((flags & kCopyFails) || files.count(to) || !files.count(from))
            return false;
        files[to] = files[from];
        return true;
    }
    // What the platform's rewrite does, on a file in memory.
    pf::StartRewriteResult Rewrite(const std::string& name, int64_t oldSize,
                                   const std::string* expected, const std::string& bytes) override {
        ++rewrites;
        std::string& file = files[name];
        if (int64_t(file.size()) < oldSize ||
            (expected && file.compare(0, std::size_t(oldSize), *expected) != 0))
            return {pf::StartRewrite::Changed, {}};
        if (flags & kReplaceFails)
            return {};
        file = bytes + file.substr(std::size_t(oldSize));
        return {pf::StartRewrite::Done, {}};
    }
    std::vector<std::string> KeptCopies(const std::string&) override { return {}; }
};

// The report as it was read, saved as the window shows it whole: a last line without
// its line end (a record the gateway may be writing) and what the gateway appended since
// follow the saved lines, untouched, and the file reads back as the rows shown; a report
// changed otherwise is refused and left alone.
void CheckSave(MemoryFiles& files, const std::string& name, const std::string& read) {
    GatewayReport report;
    std::vector<std::string_view> dataLines;
    report.Load(SplitLines(read), &dataLines);
    const std::size_t whole = WholeLinesEnd(read);
    const bool unfinished =
        whole < read.size() && !dataLines.empty() && dataLines.back().data() == read.data() + whole;
    const std::string saved =
        unfinished ? report.SaveTextBefore(report.Rows.back(), true) : report.SaveText();
    files.flags &= uint8_t(~kGrows); // the gateway's appending is kAppendedTo here
    std::string& file = files.files[name];
    // Also the rest of a record that was read in part.
    const std::string late = "late;line\r\n";
    if (files.flags & kAppendedTo)
        file += late;
    const bool changed = (files.flags & kChanged) && whole > 0;
    if (changed)
        file[0] = char(file[0] ^ 1);
    const std::string before = file;
    const SaveResult result = SaveReportFile(files, name, saved, read);
    const std::string& now = files.files[name];
    if (saved.empty())
        CHECK(result == SaveResult::NoColumns && now == before);
    else if (whole == 0)
        CHECK(result == SaveResult::Saved && now == before);
    else if (changed)
        CHECK(result == SaveResult::Changed && now == before);
    else if (files.flags & kReplaceFails)
        CHECK(result == SaveResult::Failed && now == before);
    else {
        // A CR that ended what was read may be half a CR LF: the saved lines end in a CR.
        std::string start = saved;
        if (read[whole - 1] == '\r')
            start.pop_back();
        const std::string kept = read.substr(whole);
        CHECK(result == SaveResult::Saved &&
              now == start + kept + ((files.flags & kAppendedTo) ? late : ""));
        GatewayReport again;
        again.Load(SplitLines(start + kept));
        CHECK(again.Captions == report.Captions && again.Rows == report.Rows);
    }
}

void CheckReportFile(const Input& in) {
    const std::string name = "C:\\R\\wdfw.rep";
    const LocalTime today{1999, 1, 31, 10, 0, 0};
    MemoryFiles files;
    files.report = name;
    files.flags = in.flags;
    std::string original(in.text);
    if (in.flags & kBigFile) {
        const std::string piece = original.empty() ? std::string("x") : original;
        while (int64_t(original.size()) <= kReportSizeLimit)
            original += piece;
    }
    files.files[name] = original;
    files.grown = "appended;line\r\n";
    const uint32_t answers[] = {pf::DIALOG_YES, pf::DIALOG_NO, pf::DIALOG_CANCEL, 0};
    const uint32_t answer = answers[in.answer % 4];
    pf::DialogPresenter previous = pf::SetDialogPresenter(
        [&](const pf::DialogRequest& r) { return answer ? answer : r.closeResult; });

    LoadedReport loaded;
    const LoadResult result = LoadReportFile(files, name, today, loaded);
    pf::SetDialogPresenter(previous);
    const std::string now = files.files[name];
    const int rewrites = files.rewrites;
    if (result == LoadResult::Loaded)
        CHECK(loaded.bytes == now);
    if (result == LoadResult::Loaded && (in.flags & kSave))
        CheckSave(files, name, loaded.bytes);
    if (int64_t(original.size()) <= kReportSizeLimit) {
        CHECK(rewrites == 0 && now == original);
        return;
    }
    const bool truncated = rewrites > 0 && !(in.flags & kReplaceFails);
    if (!truncated) {
        // Refused or failed: the report is as it was, with what the gateway added.
        CHECK(now == original || now == original + files.grown);
        return;
    }
    // The first line (or its start), then whole lines from the end of the old bytes.
    std::string_view header;
    FirstLine(original, header);
    const std::size_t headerEnd = now.find("\r\n");
    CHECK(headerEnd != std::string::npos && headerEnd <= header.size());
    CHECK(header.substr(0, headerEnd) == std::string_view(now).substr(0, headerEnd));
    const std::string tail = now.substr(headerEnd + 2);
    const std::string whole = original + ((in.flags & kGrows) ? files.grown : "");
    CHECK(tail.size() <= whole.size() &&
          whole.compare(whole.size() - tail.size(), tail.size(), tail) == 0);
    CHECK(tail.size() <= std::size_t(kReportKeptBytes) + files.grown.size());
    // The backup, when asked for, holds the report as it was read.
    const std::string backup = BackupName(name, today);
    if (answer == pf::DIALOG_YES)
        CHECK(files.files.count(backup) && files.files[backup].size() >= original.size());
    else
        CHECK(!files.files.count(backup));
}

void CheckFileHelpers(std::string_view text) {
    const std::size_t start = TailStart(text);
    CHECK(start <= text.size());
    const std::size_t end = text.find_first_of("\r\n");
    CHECK(start == text.size() || (end != std::string_view::npos && start > end));
    if (end != std::string_view::npos)
        CHECK(start == end + 1 || (start == end + 2 && text.substr(end, 2) == "\r\n"));
    // The first line ends at the first control character; the next begins after every
    // control character that follows it.
    std::string_view header;
    const std::size_t next = FirstLine(text, header);
    CHECK(next <= text.size() && header.size() <= next && text.substr(0, header.size()) == header);
    CHECK(next == text.size() || static_cast<unsigned char>(text[next]) >= 32);
    for (unsigned char c : header)
        CHECK(c >= 32);
    // A backup keeps the report's folder and differs from every other attempt's.
    const std::string name(text.substr(0, std::min<std::size_t>(text.size(), 40)));
    const std::string first = BackupName(name, {2000, 2, 29, 0, 0, 0}, 1);
    const std::string second = BackupName(name, {2000, 2, 29, 0, 0, 0}, 2);
    CHECK(first != name && first != second);
    const std::size_t folder = name.find_last_of("\\/:") + 1;
    CHECK(first.compare(0, folder, name, 0, folder) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in;
    if (!Parse(data, size, in))
        return 0;
    std::vector<std::string_view> dataLines;
    GatewayReport report;
    report.Load(SplitLines(in.text), &dataLines);
    CHECK(report.Rows.size() == dataLines.size());
    // Every column shows a piece of the row's field, or nothing where it has none.
    for (std::size_t i = 0; i < report.Rows.size(); ++i)
        for (std::size_t c = 0; c < report.ColumnCount(); ++c) {
            const std::string_view shown = report.Text(i, c);
            CHECK(shown.size() <= kMaxItemLength);
            CHECK(c < report.Rows[i].size() ? report.Rows[i][c].rfind(shown, 0) == 0
                                            : shown.empty());
        }
    // What a save writes reads back as the same columns, rows and separator line.
    const std::string saved = report.SaveText();
    if (report.ColumnCount() > 0) {
        GatewayReport again;
        again.Load(SplitLines(saved));
        CHECK(again.Captions == report.Captions && again.Rows == report.Rows);
        CHECK(report.Rows.empty() || report.Separator.empty() ||
              again.Separator == report.Separator);
    }
    report.ApplyKeywordFilter(dataLines, {".CLASS", "HTTP"});
    for (int key : {1, -1, 2, -3}) {
        report.Sort(key);
        const std::size_t column = std::size_t(key >= 1 ? key - 1 : -key - 1);
        for (std::size_t i = 1; column < report.ColumnCount() && i < report.Rows.size(); ++i) {
            const int c = CompareText(report.Text(i - 1, column), report.Text(i, column));
            CHECK(key > 0 ? c <= 0 : c >= 0);
        }
    }
    CheckQueries(report, in.queries);
    CheckColumnValues(report);
    CheckFileHelpers(in.text);
    CheckReportFile(in);
    return 0;
}
