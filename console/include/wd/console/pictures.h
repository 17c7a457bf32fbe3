#pragma once
// Pictures of the console's windows. The built-in ones are drawn here, so the program
// needs no picture file; tools/wdpics writes the replaceable ones (tools.bmp,
// viruslst.bmp) into the product folder from the same drawings.
#include <QPixmap>
#include <string>

class QAbstractButton;

namespace wd::console {

enum class Picture {
    ToolsLogo, // top strip of the options window
    VirusList, // picture of the Virus List page
    Download,  // the Internet and Update pages: a globe with an arrow down
    News,      // the Internet page: a newspaper
    GlyphOk,   // button glyphs
    GlyphCancel,
    GlyphHelp,
    GlyphFolder, // small browse buttons
};

QPixmap BuiltInPicture(Picture picture);

// The folder browser's image list: 16 x 16 images by index (0 root, 2 removable,
// 3 fixed, 4 RAM disk, 5 CD-ROM, 6 network, 9 closed folder, 10 open folder; the
// others are empty).
inline constexpr int kDriveImageCount = 11;
QPixmap DriveImage(int index);

// The standard glyph of an OK, Cancel or Help button, unless NoBitmaps.
void SetButtonGlyph(QAbstractButton* button, Picture glyph);

} // namespace wd::console
