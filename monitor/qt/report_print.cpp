/*
 * Prints a gateway report through Qt. PrintTitle builds a heading from a caption and the current
 * local date and time. PrintReport measures fonts on the printer and fills a PrintJob with sizes,
 * captions and a cell callback. LayoutReport splits that job into pages of drawing operations,
 * which PrintReport then replays with a QPainter. Text passes between QString and the code-page
 * strings the layout works on through ToCodePage and FromCodePage.
 */
#include "wd/monitor/report_print.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPrinter>

#include "wd/monitor/print_layout.h"
#include "wd/platform/codepage.h"

namespace wd::monitor {

// The caption and the timestamp are parted by four spaces; the date uses the system locale's short
// format and the time its long format.
QString PrintTitle(const QString& caption) {
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    return caption + "    " + locale.toString(now.date(), QLocale::ShortFormat) + " " +
           locale.toString(now.time(), QLocale::LongFormat);
}

// Returns the number of pages drawn, or 0 when the painter cannot begin on the printer; report is
// read through the cell callback while LayoutReport runs.
int PrintReport(QPrinter& printer, const GatewayReport& report, const std::vector<int>& widths,
                const QString& title, const QFont& listFont) {
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    PrintJob job;
    // The line height comes from the printer's own font, before the report's is set.
    job.lineHeight = 3 * QFontMetrics(painter.font(), &printer).height() / 2;
    QFont titleFont = listFont;
    // The title is two points larger than the list text: a 10-point list font gives a 12-point
    // title.
    titleFont.setPointSizeF(listFont.pointSizeF() + 2);
    const QFontMetrics titleMetrics(titleFont, &printer);
    const QFontMetrics listMetrics(listFont, &printer);
    job.charWidth = listMetrics.horizontalAdvance('A');
    job.titleWidth = titleMetrics.horizontalAdvance(title);
    job.title = platform::ToCodePage(title);
    // Only the viewport's size reaches the layout, which places every operation from 0,0.
    const QRect area = painter.viewport();
    job.area = {0, 0, area.width(), area.height()};
    job.columnWidths = widths;
    for (const std::string& caption : report.Captions)
        job.captions.emplace_back(Shown(caption));
    job.rowCount = report.Rows.size();
    job.cell = [&report](std::size_t row, std::size_t column) { return report.Text(row, column); };

    const std::vector<PrintPage> pages = LayoutReport(job);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // Each page after the first starts a new sheet; the first is drawn on the page the printer
        // already has.
        if (p > 0)
            printer.newPage();
        for (const PrintOp& op : pages[p]) {
            switch (op.kind) {
            case PrintOp::TITLE:
                painter.setFont(titleFont);
                // Operations give the top of the text, while drawText at a point expects the
                // baseline, so the font's ascent is added.
                painter.drawText(QPoint(op.x, op.y + titleMetrics.ascent()),
                                 platform::FromCodePage(op.text));
                break;
            case PrintOp::LABEL:
                painter.setFont(listFont);
                painter.drawText(QPoint(op.x, op.y + listMetrics.ascent()),
                                 platform::FromCodePage(op.text));
                break;
            case PrintOp::CELL: {
                // op.right and op.bottom are exclusive, but a QRect built from two corners
                // includes both, so 1 comes off: x 10 to right 20 gives a rect 10 wide; a cell
                // with no width or height is skipped.
                const QRect cell(QPoint(op.x, op.y), QPoint(op.right - 1, op.bottom - 1));
                if (cell.isEmpty())
                    break;
                painter.setFont(listFont);
                // TextSingleLine keeps any line break in the cell text from starting a second
                // line.
                painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                                 platform::FromCodePage(op.text));
                break;
            }
            case PrintOp::LINE:
                painter.drawLine(op.x, op.y, op.right, op.bottom);
                break;
            }
        }
    }
    painter.end();
    return int(pages.size());
}

} // namespace wd::monitor
