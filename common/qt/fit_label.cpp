#include "wd/common/fit_label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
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

// Width of a piece of a line, measured as TextSize measures the label; blanks at its end
// take no room (a line may end in them).
int LineWidth(const QFontMetrics& fm, const QString& line) {
    qsizetype end = line.size();
    while (end > 0 && line[end - 1] == QChar(' '))
        --end;
    return fm
        .boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), Qt::TextExpandTabs, line.left(end))
        .width();
}

// Text with a line feed wherever a line of it would pass the width: at a blank while the
// words fit, inside a word that is wider than a line (a path has no other place), which
// then fills each line. The text's own line feeds stay; nothing else changes.
QString BreakToWidth(const QFontMetrics& fm, const QString& text, int width) {
    QStringList lines;
    for (const QString& paragraph : text.split(QChar('\n'))) {
        QString line;
        qsizetype at = 0;
        while (at < paragraph.size()) {
            // A word and the blanks after it.
            qsizetype end = at;
            while (end < paragraph.size() && paragraph[end] != QChar(' '))
                ++end;
            while (end < paragraph.size() && paragraph[end] == QChar(' '))
                ++end;
            const QString piece = paragraph.mid(at, end - at);
            at = end;
            if (LineWidth(fm, line + piece) <= width) {
                line += piece;
            } else if (LineWidth(fm, piece) <= width) {
                lines << line;
                line = piece;
            } else {
                for (const QChar c : piece) {
                    if (c != QChar(' ') && !line.isEmpty() && LineWidth(fm, line + c) > width) {
                        lines << line;
                        line.clear();
                    }
                    line += c;
                }
            }
        }
        lines << line;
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
    const QString broken = BreakToWidth(QFontMetrics(label->font()), text, std::max(textWidth, 1));
    label->setText(broken);
    size = TextSize(label, broken, maxWidth);
    label->resize(std::max<int>(maxWidth, size.width()), size.height());
}

} // namespace wd::common
