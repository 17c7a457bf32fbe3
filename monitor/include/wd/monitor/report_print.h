#pragma once
// Printing the report as the report list shows it (Qt PrintSupport): the printer's
// metrics go into the layout, and its operations are drawn page by page.
#include <QString>
#include <vector>

#include "wd/monitor/report_model.h"

class QFont;
class QPrinter;

namespace wd::monitor {

// Prints the rows of Report with the list's column widths (screen pixels) and font under
// Title; answers the number of pages printed.
int PrintReport(QPrinter& printer, const GatewayReport& report, const std::vector<int>& widths,
                const QString& title, const QFont& listFont);

// The window's caption, four blanks, and the date and time in the system's short date
// and long time formats.
QString PrintTitle(const QString& caption);

} // namespace wd::monitor
