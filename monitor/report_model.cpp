/*
 * Parses report text into a GatewayReport. The first line gives the captions, an optional
 * separator line may follow, and every later line is split on ';' into a row. The rows can be
 * sorted by a signed column key, filtered by keywords or by a column query, and listed by a
 * column's distinct values; the model also builds the text written back. Each query pushes one
 * undo step holding the rows it removed and the sort key then in force; Undo puts those rows back
 * and sorts again.
 */
#include "wd/monitor/report_model.h"

#include <algorithm>
#include <iterator>
#include <numeric>

#include "wd/common/strings.h"
#include "wd/monitor/text_collation.h"

namespace wd::monitor {

namespace {

ReportRow RowOf(std::string_view line) {
    std::vector<std::string_view> fields;
    SplitFields(line, ';', fields);
    return ReportRow(fields.begin(), fields.end());
}

// The first character marks a separator line: '-', '=' or '~'; an empty line is not one.
bool IsSeparatorLine(std::string_view line) {
    return !line.empty() && (line[0] == '-' || line[0] == '=' || line[0] == '~');
}

// Equals, not equals, greater and smaller go through the collator; contains and not contains are
// plain byte-wise substring searches that keep case. An unknown method keeps the row.
bool Keeps(int method, std::string_view field, std::string_view value,
           const TextCollator& collator) {
    switch (method) {
    case QUERY_EQUALS:
        return collator.Compare(field, value) == 0;
    case QUERY_NOT_EQUALS:
        return collator.Compare(field, value) != 0;
    case QUERY_CONTAINS:
        return field.find(value) != std::string_view::npos;
    case QUERY_NOT_CONTAINS:
        return field.find(value) == std::string_view::npos;
    case QUERY_GREATER:
        return collator.Compare(field, value) > 0;
    case QUERY_SMALLER:
        return collator.Compare(field, value) < 0;
    default:
        return true;
    }
}

} // namespace

// CR, LF and CR LF each end one line: "a\r\nb\n\nc" gives a, b, "" and c. A final line end adds no
// empty line, and a last line without one is kept as it is.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

// With no keywords every line matches; the keywords must already be upper-case, since only the
// line is converted.
bool HasKeyword(std::string_view line, const StringList& keywords) {
    if (keywords.empty())
        return true;
    const std::string upper = common::UpCaseAscii(line);
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](const std::string& k) { return upper.find(k) != std::string::npos; });
}

// Only ASCII letters fold to upper case; other bytes compare as unsigned. "abc" against "ABD" is
// negative, and a prefix sorts first: "ab" before "abc".
int CompareText(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return int(x) - int(y);
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void GatewayReport::Clear() {
    Captions.clear();
    Rows.clear();
    Separator.clear();
    undo_.clear();
}

// dataLines receives each row's raw line in the same order, so index j matches Rows[j];
// ApplyKeywordFilter relies on this.
void GatewayReport::Load(const std::vector<std::string_view>& lines,
                         std::vector<std::string_view>* dataLines) {
    Clear();
    if (lines.empty())
        return;
    std::vector<std::string_view> captions;
    SplitFields(lines[0], ';', captions);
    Captions.assign(captions.begin(), captions.end());
    std::size_t first = 1;
    // Only the line right after the captions can be the separator; a later '-' line becomes a row.
    if (first < lines.size() && IsSeparatorLine(lines[first]))
        Separator = std::string(lines[first++]);
    Rows.reserve(lines.size() - std::min(first, lines.size()));
    for (std::size_t i = first; i < lines.size(); ++i) {
        Rows.push_back(RowOf(lines[i]));
        if (dataLines)
            dataLines->push_back(lines[i]);
    }
}

// Keywords are searched in the raw line, so this must run while Rows still has Load's order,
// before any sort or query. A row without a line is tested as an empty line.
void GatewayReport::ApplyKeywordFilter(const std::vector<std::string_view>& dataLines,
                                       const StringList& keywords) {
    if (keywords.empty())
        return;
    std::vector<ReportRow> kept;
    kept.reserve(Rows.size());
    for (std::size_t j = 0; j < Rows.size(); ++j)
        if (HasKeyword(j < dataLines.size() ? dataLines[j] : "", keywords))
            kept.push_back(std::move(Rows[j]));
    Rows = std::move(kept);
}

void GatewayReport::Sort(int key) {
    // Key 0 stands for the first column descending, as -1 does.
    const bool descending = key <= 0;
    // Key k above 0 sorts column k-1 ascending, and -k sorts it descending: 3 gives column 2
    // ascending, and -2 gives column 1 descending.
    const std::size_t column =
        key >= 1 ? std::size_t(key - 1) : (key == 0 ? 0 : std::size_t(-key - 1));
    // A key beyond the columns leaves the order unchanged.
    if (column >= ColumnCount())
        return;
    // The order is found on the column's texts and the rows moved once: a click on a
    // report of many rows sorts them at once.
    std::vector<std::string_view> keys(Rows.size());
    for (std::size_t i = 0; i < Rows.size(); ++i)
        keys[i] = FieldText(Rows[i], column);
    std::vector<std::size_t> order(Rows.size());
    std::iota(order.begin(), order.end(), 0);
    // The sort is stable, so rows with equal texts keep their present order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = CompareText(keys[a], keys[b]);
        return descending ? c > 0 : c < 0;
    });
    std::vector<ReportRow> sorted;
    sorted.reserve(Rows.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(Rows[i]));
    Rows = std::move(sorted);
}

void GatewayReport::RunQuery(std::size_t column, int method, std::string_view value, int sortKey,
                             const TextCollator& collator) {
    UndoStep step;
    step.sortKey = sortKey;
    // An invalid column or method leaves the rows as they are, but a step is still pushed, so
    // every query pairs with one Undo.
    if (column < ColumnCount() && method >= 0 && method < kQueryMethods) {
        std::vector<ReportRow> kept;
        kept.reserve(Rows.size());
        // The rows leave from the last to the first.
        for (std::size_t i = Rows.size(); i-- > 0;) {
            if (Keeps(method, Text(i, column), value, collator))
                kept.push_back(std::move(Rows[i]));
            else
                step.rows.push_back(std::move(Rows[i]));
        }
        // Kept rows were gathered last to first, so reversing them restores their order.
        std::reverse(kept.begin(), kept.end());
        Rows = std::move(kept);
    }
    undo_.push_back(std::move(step));
}

void GatewayReport::Undo() {
    if (undo_.empty())
        return;
    UndoStep step = std::move(undo_.back());
    undo_.pop_back();
    // The last removed row comes back first, so the rows return in their old order.
    for (auto it = step.rows.rbegin(); it != step.rows.rend(); ++it)
        Rows.push_back(std::move(*it));
    // Restored rows were appended at the end; sorting by the key in force at the query moves them
    // back into place.
    Sort(step.sortKey);
}

StringList GatewayReport::ColumnValues(std::size_t column, const TextCollator& collator) const {
    StringList values;
    if (column >= ColumnCount())
        return values;
    // One collation key per row; values whose keys are equal appear once, shown with the text of
    // the first such row in row order.
    std::vector<std::wstring> keys(Rows.size());
    for (std::size_t i = 0; i < Rows.size(); ++i)
        keys[i] = collator.Key(Text(i, column));
    std::vector<std::size_t> order(Rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && keys[order[k]] == keys[order[k - 1]])
            continue;
        values.emplace_back(Text(order[k], column));
    }
    return values;
}

std::string GatewayReport::SaveText() const {
    return StartText(Rows, nullptr);
}

// The unfinished row is removed, from the end, only if it was shown, and is not written as a whole
// line, because the file keeps it after the rewritten part.
std::string GatewayReport::SaveTextBefore(const ReportRow& last, bool shown) const {
    std::vector<ReportRow> rows = Rows;
    const auto it = std::find(rows.rbegin(), rows.rend(), last);
    if (shown && it != rows.rend())
        rows.erase(std::next(it).base());
    return StartText(rows, &last);
}

std::string GatewayReport::StartText(const std::vector<ReportRow>& rows,
                                     const ReportRow* last) const {
    std::string out;
    // No captions give an empty text, which SaveReportFile answers with NoColumns.
    if (Captions.empty())
        return out;
    auto appendLine = [&out](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out += ';';
            out += fields[i];
        }
        // A last field that is empty needs its separator, or it is gone when the file
        // is read again.
        if (!fields.empty() && fields.back().empty())
            out += ';';
        out += "\r\n";
    };
    appendLine(Captions);
    // The file's separator line goes back above its rows. Without one, a first row that
    // looks like a separator line would be skipped when the file is read again: one goes
    // before it.
    const ReportRow* first = !rows.empty() ? &rows.front() : last;
    if (first && !Separator.empty())
        out += Separator + "\r\n";
    else if (first && !first->empty() && IsSeparatorLine(first->front()))
        out += "-\r\n";
    for (const ReportRow& row : rows)
        appendLine(row);
    return out;
}

} // namespace wd::monitor
