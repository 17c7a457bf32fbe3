// The printed report's layout with fixed metrics.
#include <gtest/gtest.h>

#include <algorithm>

#include "wd/monitor/print_layout.h"

namespace wd::monitor {
namespace {

// Line height and character width in printer pixels. With pageLines 40 a page is 400 pixels high,
// and the expectations below are written in these units.
constexpr int L = 10;
constexpr int A = 8;

// Builds a job whose columns are captioned C0, C1 and so on, on an area 1000 pixels wide. The
// title is 300 pixels wide, so a centred title starts at (1000 - 300) / 2 = 350.
PrintJob Job(std::vector<int> widths, std::size_t rows, int pageLines = 40) {
    PrintJob job;
    job.columnWidths = std::move(widths);
    for (std::size_t c = 0; c < job.columnWidths.size(); ++c)
        job.captions.push_back("C" + std::to_string(c));
    job.rowCount = rows;
    job.cell = [](std::size_t row, std::size_t column) -> std::string_view {
        // Every call overwrites this one buffer, so a returned view holds only until the next call
        // for a cell.
        static thread_local std::string text;
        text = "r" + std::to_string(row) + "c" + std::to_string(column);
        return text;
    };
    job.title = "OVP Gateway (Z:\\wdfw.rep)    1/31/99 10:00:00";
    job.area = {0, 0, 1000, pageLines * L};
    job.lineHeight = L;
    job.charWidth = A;
    job.titleWidth = 300;
    return job;
}

std::vector<PrintOp> OpsOf(const PrintPage& page, PrintOp::Kind kind) {
    // Keeps the page's ops in the order the page lists them, so tests can index the header cells
    // and lines by position.
    std::vector<PrintOp> ops;
    std::copy_if(page.begin(), page.end(), std::back_inserter(ops),
                 [&](const PrintOp& op) { return op.kind == kind; });
    return ops;
}

// The rows a page prints: its cells below the header line.
std::vector<std::string> RowCells(const PrintPage& page, int column0Left) {
    std::vector<std::string> cells;
    // Header captions sit at y = 2 * L, so only cells strictly lower count. Matching x on one
    // column gives one cell per printed row.
    for (const PrintOp& op : OpsOf(page, PrintOp::CELL))
        if (op.x == column0Left && op.y > 2 * L)
            cells.push_back(op.text);
    return cells;
}

TEST(PrintLayout, EveryPageRepeatsTitleNumberHeaderAndLines) {
    const auto pages = LayoutReport(Job({100, 100, 100}, 100));
    ASSERT_EQ(pages.size(), 3u);
    // 100 rows split 36, 36 and 28 over three pages of 40 lines each. The sum is checked after the
    // loop.
    const std::size_t perPage[] = {36, 36, 28};
    std::size_t row = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        const PrintPage& page = pages[p];
        const auto titles = OpsOf(page, PrintOp::TITLE);
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(titles[0].x, (1000 - 300) / 2);
        EXPECT_EQ(titles[0].y, 0);
        const auto labels = OpsOf(page, PrintOp::LABEL);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0].text, "Page " + std::to_string(p + 1));
        EXPECT_EQ(labels[0].x, 0);

        const auto cells = OpsOf(page, PrintOp::CELL);
        ASSERT_GE(cells.size(), 3u);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(cells[std::size_t(c)].text, "C" + std::to_string(c));
            EXPECT_EQ(cells[std::size_t(c)].y, 2 * L);
            // Three 100-pixel columns are stretched over 1000 pixels, so each takes 1000 / 3
            // rounded, and they start at 0, 333 and 666.
            EXPECT_EQ(cells[std::size_t(c)].x, 333 * c);
        }
        // Two vertical lines between three columns, then the line under the header.
        const auto lines = OpsOf(page, PrintOp::LINE);
        ASSERT_EQ(lines.size(), 3u);
        // A column line stands half a character left of the column's edge, at 333 - 4 = 329, and
        // runs to the area's bottom at 400.
        EXPECT_EQ(lines[0].x, 333 - A / 2);
        EXPECT_EQ(lines[0].bottom, 400);
        EXPECT_EQ(lines[2].y, 3 * L);
        EXPECT_EQ(lines[2].bottom, 3 * L);
        EXPECT_EQ(lines[2].right, 999);

        const auto rows = RowCells(page, 0);
        ASSERT_EQ(rows.size(), perPage[p]);
        EXPECT_EQ(rows.front(), "r" + std::to_string(row) + "c0");
        // Rows continue across pages: each page's first row follows the previous page's last.
        row += rows.size();
    }
    EXPECT_EQ(row, 100u);
}

TEST(PrintLayout, ANarrowColumnIsLeftOutAndTheNextClosesUp) {
    const auto pages = LayoutReport(Job({100, 9, 100}, 1));
    ASSERT_EQ(pages.size(), 1u);
    // The columns share 1000 pixels in proportion to 209 screen pixels, so the first ends at 100 *
    // 1000 / 209, rounded to 478. The 9-pixel column gets no width, and the third then runs from
    // 478 to 956 instead of ending at 1000.
    EXPECT_EQ(ColumnEdges({100, 9, 100}, 0, 1000), (std::vector<int>{0, 478, 478, 956}));
    std::vector<std::string> printed;
    for (const PrintOp& op : OpsOf(pages[0], PrintOp::CELL))
        printed.push_back(op.text);
    EXPECT_EQ(printed, (std::vector<std::string>{"C0", "C2", "r0c0", "r0c2"}));
    // No line stands at the left of the column after the narrow one.
    const auto lines = OpsOf(pages[0], PrintOp::LINE);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].x, 478 - A / 2);
}

TEST(PrintLayout, EdgesRoundHalvesToEven) {
    // 1000 printable pixels over 400 screen pixels: 2.5 per pixel.
    EXPECT_EQ(ColumnEdges({11, 13, 376}, 0, 1000), (std::vector<int>{0, 28, 60, 1000}));
    EXPECT_EQ(ColumnEdges({15, 385}, 50, 1000), (std::vector<int>{50, 88, 1050}));
    EXPECT_EQ(ColumnEdges({10, 390}, 0, 1000), (std::vector<int>{0, 25, 1000}));
    // Each tuple holds a numerator, a denominator and the expected quotient. 2.5 and 4.5 go down
    // to the even 2 and 4, 3.5 goes up to 4, negatives mirror them, and 7/3 and 8/3 round to the
    // nearest value.
    for (const auto& [num, den, q] : {std::tuple{5, 2, 2},
                                      {7, 2, 4},
                                      {9, 2, 4},
                                      {-5, 2, -2},
                                      {-7, 2, -4},
                                      {7, 3, 2},
                                      {8, 3, 3}})
        EXPECT_EQ(RoundHalfEven(num, den), q) << num << "/" << den;
}

TEST(PrintLayout, MoreThanNineteenColumnsPrint) {
    // 25 columns of 40 fill exactly 1000 pixels, so the scale is 1 and column 24 starts at 24 * 40
    // = 960.
    const auto pages = LayoutReport(Job(std::vector<int>(25, 40), 2));
    ASSERT_EQ(pages.size(), 1u);
    const auto cells = OpsOf(pages[0], PrintOp::CELL);
    // 25 header cells plus two rows of 25 cells each.
    ASSERT_EQ(cells.size(), 75u);
    EXPECT_EQ(cells[24].text, "C24");
    EXPECT_EQ(cells[24].x, 960);
    EXPECT_EQ(cells.back().text, "r1c24");
}

TEST(PrintLayout, NothingToPrintGivesNoPage) {
    EXPECT_TRUE(LayoutReport(Job({100}, 0)).empty());
    // A page too short for one row ends the job instead of repeating headers.
    EXPECT_EQ(LayoutReport(Job({100}, 5, 4)).size(), 1u);
}

} // namespace
} // namespace wd::monitor
