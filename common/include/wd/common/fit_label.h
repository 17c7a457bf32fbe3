#pragma once
// Label sizing shared by the console's windows (Qt part of the shared units).
#include <QString>
#include <cstdint>

class QLabel;

namespace wd::common {

// Sets Label's caption to Text and sizes it to its text. A label wider than MaxWidth is
// given that width with word wrap so that it grows in height; when a word longer than the
// width keeps it too wide, line breaks are put into Text where its lines reach the width,
// inside such a word when no blank fits, so that the label stays within MaxWidth (wider
// only when not even one character fits).
void FitLabel(QLabel* label, const QString& text, std::uint16_t maxWidth);

} // namespace wd::common
