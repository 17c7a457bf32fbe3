#include "wd/common/fit_label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <climits>

namespace wd::common {
namespace {

// Size of the text as the label lays it out: on one line, or wrapped at words to the given
// width. A word longer than the width is not broken, so the wrapped text can stay wider.
QSize TextSize(const QLabel* label, const QString& text, int wrapWidth) {
    const QFontMetrics fm(label->font());
    const int flags = wrapWidth > 0 ? Qt::TextWordWrap : 0;
    const QRect r =
        fm.boundingRect(QRect(0, 0, wrapWidth > 0 ? wrapWidth : INT_MAX / 2, INT_MAX / 2),
                        flags | Qt::TextExpandTabs, text);
    const QMargins m = label->contentsMargins();
    const int extra = 2 * label->margin();
    return {r.width() + m.left() + m.right() + extra, r.height() + m.top() + m.bottom() + extra};
}

// Text with a line feed wherever a line of it would pass the width: at a blank where one
// fits, else inside the word (a path or a long name has no other place). A line that
// already ends in a line feed keeps it.
QString BreakToWidth(const QFont& font, const QString& text, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    for (const QString& paragraph : text.split(QChar('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength());
            any = true;
        }
        layout.endLayout();
        if (!any)
            lines << paragraph;
    }
    return lines.join(QChar('\n'));
}

} // namespace

void FitLabel(QLabel* label, const QString& text, std::uint16_t maxWidth) {
    label->setWordWrap(false);
    label->setText(text);
    QSize size = TextSize(label, text, 0);
    label->resize(size);
    if (size.width() <= maxWidth)
        return;

    label->setWordWrap(true);
    size = TextSize(label, text, maxWidth);
    label->resize(std::max<int>(maxWidth, size.width()), size.height());
    if (size.width() <= maxWidth)
        return;

    // A word wider than the width would push the label, and the window around it, past
    // the width (a box with a long path could leave the screen): it is broken where it
    // reaches the width. A Qt label breaks its line at a line feed (a carriage return
    // would be drawn as nothing).
    const QMargins m = label->contentsMargins();
    const int textWidth = int(maxWidth) - m.left() - m.right() - 2 * label->margin();
    const QString broken = BreakToWidth(label->font(), text, std::max(textWidth, 1));
    label->setText(broken);
    size = TextSize(label, broken, maxWidth);
    label->resize(std::max<int>(maxWidth, size.width()), size.height());
}

} // namespace wd::common
