#include "wd/common/fit_label.h"

#include <QFontMetrics>
#include <QLabel>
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

    // A word wider than the width: the break goes at the character position that equals the
    // pixel width, as the windows' layouts expect; a shorter text gets it at its end. A Qt
    // label breaks its line at a line feed (a carriage return would be drawn as nothing).
    QString broken = text;
    broken.insert(std::clamp<qsizetype>(qsizetype(maxWidth) - 1, 0, broken.size()), QChar('\n'));
    label->setText(broken);
    size = TextSize(label, broken, maxWidth);
    label->resize(std::max<int>(maxWidth, size.width()), size.height());
}

} // namespace wd::common
