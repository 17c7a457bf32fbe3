#pragma once
// Label sizing shared by the console's windows (Qt part of the shared units).
#include <QString>
#include <cstdint>

class QLabel;

namespace wd::common {

// Sets Label's caption to Text and sizes it to its text. A label wider than MaxWidth is
// given that width with word wrap so that it grows in height; when a word longer than the
// width keeps it too wide, a line break is put into Text at character position MaxWidth
// (counted from 1; the pixel width serves as the position) or at its end.
void FitLabel(QLabel* label, const QString& text, std::uint16_t maxWidth);

} // namespace wd::common
