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

// A word wider than the width (a path has no blank) is broken where its line reaches the
// width and fills each line it is on, so the label keeps the width and every character
// stays on it.
TEST(FitLabel, AWordWiderThanTheWidthIsBrokenWhereItReachesIt) {
    const QFontMetrics fm(QLabel().font());
    const QString path = "C:\\" + QString(246, 'N');
    const struct {
        QString text;
        int maxWidth;
        QString firstStart; // how the first line begins
    } cases[] = {
        {QString(30, 'W'), 100, "WW"},
        {path + " - does not exist. Create it?", 500, "C:\\NN"},
        {"A " + QString(60, 'W'), 5 * fm.horizontalAdvance('W'), "A W"},
        // A line break of the text stays where it is.
        {"Short words first\n" + QString(40, 'W'), fm.horizontalAdvance("Short words first"),
         "Short words first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Fitted f = Fit(c.text, c.maxWidth);
        EXPECT_TRUE(f.wrapped);
        EXPECT_EQ(f.width, c.maxWidth);
        QString joined = f.text;
        joined.remove('\n');
        QString original = c.text;
        original.remove('\n');
        EXPECT_EQ(joined, original) << "only line breaks are added";
        const QStringList lines = f.text.split('\n');
        EXPECT_GT(lines.size(), 1);
        for (const QString& line : lines)
            EXPECT_LE(fm.horizontalAdvance(line.trimmed()), c.maxWidth) << line.toStdString();
        EXPECT_GE(f.height, int(lines.size()) * LineHeight());
        EXPECT_TRUE(lines.front().startsWith(c.firstStart)) << lines.front().toStdString();
    }
    // Words that fit are not broken, also around a long one.
    const Fitted words = Fit("aa bb " + QString(40, 'W') + " cc dd", 8 * fm.horizontalAdvance('W'));
    for (const char* word : {"aa", "bb", "cc", "dd"})
        EXPECT_TRUE(words.text.contains(word)) << words.text.toStdString();
}

// Not even one character fits: one a line, and the label as wide as the widest.
TEST(FitLabel, AWidthBelowOneCharacterTakesOneALine) {
    const Fitted f = Fit("WWW", 1);
    EXPECT_EQ(f.text, "W\nW\nW");
    EXPECT_GE(f.width, QFontMetrics(QLabel().font()).horizontalAdvance('W'));
}

TEST(FitLabel, TextThatFitsWhenWrappedGetsNoLineBreak) {
    const Fitted f = Fit("aa bb cc dd ee ff gg hh", 40);
    EXPECT_FALSE(f.text.contains('\n'));
    EXPECT_EQ(f.width, 40);
}

} // namespace
} // namespace wd::common
