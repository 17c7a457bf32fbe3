/*
 * Turns a PrintJob into drawing operations. ColumnEdges scales the screen widths to x positions,
 * and LayoutReport fills each page from the top with the title, page label, header cells, dividers
 * and a rule, then as many rows as fit, until the rows run out.
 */
#include "wd/monitor/print_layout.h"

namespace wd::monitor {

int64_t RoundHalfEven(int64_t num, int64_t den) {
    // C++ division truncates toward zero; a negative remainder is shifted so that q is the floor.
    // For example, 5/2 gives 2 (2 is even), 7/2 gives 4, and -5/2 gives q -3 and r 1, then rounds
    // to -2.
    int64_t q = num / den;
    int64_t r = num % den;
    if (r < 0) {
        q -= 1;
        r += den;
    }
    if (2 * r > den || (2 * r == den && (q & 1) != 0))
        ++q;
    return q;
}

std::vector<int> ColumnEdges(const std::vector<int>& widths, int left, int printableWidth) {
    int64_t total = 0;
    for (int w : widths)
        total += w;
    std::vector<int> edges{left};
    for (int w : widths) {
        int step = 0;
        // A narrow column adds no width but still counts in the total, so the printed columns
        // leave part of the width unused. For example, widths 100, 5 and 100 on 410 give steps
        // 200, 0 and 200.
        if (w >= kMinPrintedColumn && total > 0)
            step = int(RoundHalfEven(int64_t(w) * printableWidth, total));
        edges.push_back(edges.back() + step);
    }
    return edges;
}

std::vector<PrintPage> LayoutReport(const PrintJob& job) {
    const PrintArea& area = job.area;
    const int L = job.lineHeight;
    const int a = job.charWidth;
    const std::vector<int> x = ColumnEdges(job.columnWidths, area.left, area.right - area.left);
    const std::size_t columns = job.columnWidths.size();
    // A column whose scaled width rounds to 0 is skipped as well.
    auto printed = [&](std::size_t c) { return x[c] < x[c + 1]; };
    auto cell = [](int left, int top, int right, int bottom, std::string_view s) {
        return PrintOp{PrintOp::CELL, left, top, right, bottom, std::string(s)};
    };

    std::vector<PrintPage> pages;
    std::size_t row = 0;
    // An empty report prints no page; a line height of 0 could never fill one.
    while (row < job.rowCount && L > 0) {
        PrintPage page;
        int y = area.top;
        page.push_back({PrintOp::TITLE, (area.right - job.titleWidth) / 2, y, 0, 0, job.title});
        page.push_back({PrintOp::LABEL, 0, y, 0, 0, "Page " + std::to_string(pages.size() + 1)});
        y += 2 * L;
        for (std::size_t c = 0; c < columns; ++c) {
            if (printed(c))
                page.push_back(cell(x[c], y, x[c + 1] - a, y + L,
                                    c < job.captions.size() ? job.captions[c] : ""));
            // A divider is drawn half a character left of a column only when the column before it
            // was printed, and it runs down to the area's bottom.
            if (c > 0 && x[c] > x[c - 1])
                page.push_back({PrintOp::LINE, x[c] - a / 2, y, x[c] - a / 2, area.bottom, {}});
        }
        y += L;
        page.push_back({PrintOp::LINE, 0, y, x[columns], y, {}});
        y += L / 2;
        const std::size_t firstRow = row;
        // Rows stop once fewer than one line height remains above the bottom, leaving the last
        // line free.
        for (; y < area.bottom - L && row < job.rowCount; y += L, ++row)
            for (std::size_t c = 0; c < columns; ++c)
                if (printed(c))
                    page.push_back(cell(x[c], y, x[c + 1] - a, y + L, job.cell(row, c)));
        pages.push_back(std::move(page));
        // A page too short for a single row would repeat its header for ever.
        if (row == firstRow)
            break;
    }
    return pages;
}

} // namespace wd::monitor
