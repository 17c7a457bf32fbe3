#pragma once
// The printed report laid out without a printer: the caller measures (line height, the
// width of "A", the title's width) and gets back what to draw on each page. Every page
// repeats the title, its page number, the header row with its lines; the columns are
// scaled from their screen widths to the printable width, and a column narrower than
// 10 screen pixels is left out.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wd::monitor {

struct PrintArea {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct PrintJob {
    std::vector<int> columnWidths; // on screen, in pixels
    std::vector<std::string> captions;
    std::size_t rowCount = 0;
    // The text of a row's column (0 is the row's caption).
    std::function<std::string_view(std::size_t row, std::size_t column)> cell;
    std::string title;
    PrintArea area;
    int lineHeight = 0; // L: 3/2 of a text's height, measured before the report's font
    int charWidth = 0;  // the width of "A" in the report's font
    int titleWidth = 0; // the title's width in the title font
};

struct PrintOp {
    enum Kind {
        TITLE, // text in the title font at (x, y)
        LABEL, // text in the report font at (x, y)
        CELL,  // text in the report font at (x, y), clipped to x..right, y..bottom
        LINE,  // from (x, y) to (right, bottom)
    };
    Kind kind = CELL;
    int x = 0, y = 0, right = 0, bottom = 0;
    std::string text;
};
using PrintPage = std::vector<PrintOp>;

// Columns below this screen width are not printed.
inline constexpr int kMinPrintedColumn = 10;

// Num / Den rounded to the nearest integer, halves to the even one (Den > 0).
int64_t RoundHalfEven(int64_t num, int64_t den);
// The columns' left edges and the right edge of the last: Left, then each column's
// scaled width added (nothing for a column that is not printed).
std::vector<int> ColumnEdges(const std::vector<int>& widths, int left, int printableWidth);

std::vector<PrintPage> LayoutReport(const PrintJob& job);

} // namespace wd::monitor
