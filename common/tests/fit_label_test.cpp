// Label sizing on Qt font metrics.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>

#include "wd/common/fit_label.h"

namespace wd::common {
namespace {

struct Fitted {
    QString text;
    bool wrapped;
    int width;
    int height;
};

Fitted Fit(const QString& text, int maxWidth) {
    QLabel label;
    label.setText("previous caption");
    label.setWordWrap(true);
    FitLabel(&label, text, static_cast<std::uint16_t>(maxWidth));
    return {label.text(), label.wordWrap(), label.width(), label.height()};
}

int LineHeight() {
    return QFontMetrics(QLabel().font()).height();
}

TEST(FitLabel, AShortTextKeepsOneLineWithoutWrap) {
    const Fitted f = Fit("OK", 500);
    EXPECT_EQ(f.text, "OK");
    EXPECT_FALSE(f.wrapped);
    EXPECT_LT(f.width, 500);
    EXPECT_EQ(f.height, LineHeight());
}

TEST(FitLabel, AWideTextWrapsAtTheWidthAndGrowsInHeight) {
    const QString text = "Download the newest virus tables and program parts from the web site "
                         "of the product, then install them";
    const Fitted f = Fit(text, 198);
    EXPECT_EQ(f.text, text);
    EXPECT_TRUE(f.wrapped);
    EXPECT_EQ(f.width, 198);
    EXPECT_GE(f.height, 2 * LineHeight());
}

TEST(FitLabel, AWordWiderThanTheWidthGetsALineBreak) {
    const struct {
        QString text;
        int maxWidth;
        QString expected;
    } cases[] = {
        // Position 100 lies beyond a 30-character text: the break goes at its end.
        {QString(30, 'W'), 100, QString(30, 'W') + "\n"},
        // Inside the text, the break stands at character position MaxWidth (from 1).
        {"WWWWWWWWWWWW", 5, "WWWW\nWWWWWWWW"},
        {"A WWWWWWWWWWWWWWWWWWWWWWWWW", 25, "A WWWWWWWWWWWWWWWWWWWWWW\nWWW"},
        {QString(12, 'W'), 1, "\n" + QString(12, 'W')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Fitted f = Fit(c.text, c.maxWidth);
        EXPECT_EQ(f.text, c.expected);
        EXPECT_TRUE(f.wrapped);
        EXPECT_GE(f.width, c.maxWidth);
        // The break is drawn: the label has one line more than without it.
        EXPECT_GT(f.height, LineHeight());
    }
}

TEST(FitLabel, TextThatFitsWhenWrappedGetsNoLineBreak) {
    const Fitted f = Fit("aa bb cc dd ee ff gg hh", 40);
    EXPECT_FALSE(f.text.contains('\n'));
    EXPECT_EQ(f.width, 40);
}

} // namespace
} // namespace wd::common
