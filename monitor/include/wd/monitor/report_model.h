#pragma once
// The gateway's report as the report window holds it, without widgets: the column
// captions and the rows in list order, each row its fields as they were read (bytes
// of the suite's code page, never cut), the keyword filter, the column sort and the
// queries with their undo steps.
//
// The report file (single-byte text, lines ended by CR LF, CR or LF): line 1 holds the
// column captions separated by ";"; line 2 is skipped when it begins with "-", "=" or
// "~"; every further line is a row whose fields fill the columns in order; a row with
// fewer fields shows empty ones, and fields beyond the caption count are not shown. The
// window shows, sorts and queries each field cut to kMaxItemLength characters. A row
// keeps every field it had, so saving writes it back as it was read.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "wd/monitor/str_util.h"

namespace wd::monitor {

class TextCollator;

// The lines of a text, split at CR LF, CR and LF; a final line end adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view text);

// The part of a field the window shows.
inline std::string_view Shown(std::string_view field) {
    return field.substr(0, kMaxItemLength);
}

// Whether the keyword filter keeps the row of a line: its text, upper-cased (a to z
// only), holds one of the keywords (upper case already); with none, every row stays.
bool HasKeyword(std::string_view line, const StringList& keywords);

// Bytewise after mapping a to z to A to Z, shorter first on a common prefix.
int CompareText(std::string_view a, std::string_view b);

// The query methods, in the order of the method list.
enum QueryMethod {
    QUERY_EQUALS = 0,
    QUERY_NOT_EQUALS = 1,
    QUERY_CONTAINS = 2,
    QUERY_NOT_CONTAINS = 3,
    QUERY_GREATER = 4,
    QUERY_SMALLER = 5,
};
inline constexpr int kQueryMethods = 6;
inline constexpr const char* kQueryMethodKeys[kQueryMethods] = {
    "Equals", "not Equals", "Contains", "not Contains", "Greater than", "Smaller than"};

// The fields of a row as read, as many as its line had.
using ReportRow = std::vector<std::string>;

// What a row shows in a column: empty where it has no such field.
inline std::string_view FieldText(const ReportRow& row, std::size_t column) {
    return column < row.size() ? Shown(row[column]) : std::string_view();
}

class GatewayReport {
public:
    StringList Captions;         // whole, in column order
    std::vector<ReportRow> Rows; // each with the fields its line had
    std::string Separator;       // the file's separator line, empty when it had none

    std::size_t ColumnCount() const { return Captions.size(); }
    std::string_view Text(std::size_t row, std::size_t column) const {
        return FieldText(Rows[row], column);
    }

    // Empties the report and its undo steps.
    void Clear();
    // Takes the lines of a file (the caption line first). DataLines gets the lines of
    // the rows, line j belonging to row j.
    void Load(const std::vector<std::string_view>& lines,
              std::vector<std::string_view>* dataLines = nullptr);
    // Removes the rows whose line, upper-cased (a to z only), holds none of the
    // keywords (upper case already); nothing changes without keywords.
    void ApplyKeywordFilter(const std::vector<std::string_view>& dataLines,
                            const StringList& keywords);

    // Sorts the rows by a sort key: 1 the first column ascending, 0 or -1 descending,
    // k >= 2 column k ascending, k <= -2 column -k descending (columns from 1). The
    // sort is stable.
    void Sort(int key);

    // Runs one query: the rows whose field in Column does not satisfy Method against
    // Value move into a new undo step that remembers SortKey. A Method outside the
    // list moves nothing, but the step is still kept.
    void RunQuery(std::size_t column, int method, std::string_view value, int sortKey,
                  const TextCollator& collator);
    bool CanUndo() const { return !undo_.empty(); }
    // Puts the rows of the last step back at the end of the list and sorts the list by
    // the step's sort key.
    void Undo();

    // The distinct texts of a column, sorted by the collator; of texts equal by it the
    // first in row order is kept.
    StringList ColumnValues(std::size_t column, const TextCollator& collator) const;

    // The file the list writes: the captions joined by ";", the file's separator line
    // when rows follow, then each row's fields joined by ";", every line ended by CR LF;
    // the file reads back as the same columns and rows, and a report saved as it was
    // read loses nothing but its line ends' form. Empty without columns.
    std::string SaveText() const;
    // What the list writes before Last, the row of a last line that the file keeps after
    // it: SaveText with Last after the rows, without Last's line. With Shown, Last is
    // among the rows, and so the last row equal to it is not written (equal rows are
    // alike to every query).
    std::string SaveTextBefore(const ReportRow& last, bool shown) const;

private:
    std::string StartText(const std::vector<ReportRow>& rows, const ReportRow* last) const;

    struct UndoStep {
        int sortKey = 1;
        std::vector<ReportRow> rows; // in the order they were removed
    };
    std::vector<UndoStep> undo_;
};

} // namespace wd::monitor
