/*
 * Draws each built-in picture of the console in code with QPainter, so none of them needs an image
 * file. BuiltInPicture sends the four large pictures to their own painters and hands every other
 * Picture value to Glyph, which draws the 16x16 button glyphs. DriveImage draws the 16x16 images
 * chosen by a drive index. The helpers share the palette constants below, and all but DrawWrench
 * leave the painter with the pen and brush they last set. SetButtonGlyph puts a glyph on a button
 * unless NoBitmaps is set.
 */
#include "wd/console/pictures.h"

#include <QAbstractButton>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "wd/console/console_switches.h"

namespace wd::console {

namespace {

// Shared palette: navy and steel make the logo gradient and the icon outlines, and the two folder
// colours fill and outline every folder shape.
const QColor kNavy(0x1F, 0x3A, 0x68);
const QColor kSteel(0x5B, 0x7D, 0xB1);
const QColor kFolder(0xE8, 0xC0, 0x4A);
const QColor kFolderDark(0xB0, 0x86, 0x1C);

// The transparent fill matters because a new QPixmap's content is uninitialised, and every 16- and
// 32-pixel picture starts here, so only its drawn shape is opaque.
QPixmap Blank(int w, int h) {
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A shield, the product's sign, in a box of the given size at (x, y).
void DrawShield(QPainter& p, qreal x, qreal y, qreal w, qreal h, const QColor& fill) {
    // The outline runs from the top middle to the right shoulder at 18% of the height, curves down
    // to the bottom point and back up to the left shoulder. The tick's pen is one eighth of the
    // width, so a 40-wide shield gets a 5-pixel stroke.
    QPainterPath path;
    path.moveTo(x + w / 2, y);
    path.lineTo(x + w, y + h * 0.18);
    path.cubicTo(x + w, y + h * 0.65, x + w * 0.7, y + h * 0.88, x + w / 2, y + h);
    path.cubicTo(x + w * 0.3, y + h * 0.88, x, y + h * 0.65, x, y + h * 0.18);
    path.closeSubpath();
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(fill);
    p.drawPath(path);
    p.setPen(QPen(Qt::white, w / 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(
        QPolygonF({QPointF(x + w * 0.28, y + h * 0.5), QPointF(x + w * 0.45, y + h * 0.66),
                   QPointF(x + w * 0.74, y + h * 0.32)}));
}

// A wrench lying across the strip.
void DrawWrench(QPainter& p, const QPointF& at, qreal angle, const QColor& color) {
    // save/restore keeps this translate and rotate from reaching later drawing, so each wrench
    // call in ToolsLogo starts from the logo's own coordinates.
    p.save();
    p.translate(at);
    p.rotate(angle);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // In the wrench's own frame the handle runs from y -30 to 18. The head is a circle of radius
    // 10 at y -32, with an 8-wide slot from y -46 to -32 cut out of its far half, which leaves an
    // open jaw.
    p.drawRoundedRect(QRectF(-4, -30, 8, 48), 3, 3);
    QPainterPath head;
    head.addEllipse(QPointF(0, -32), 10, 10);
    QPainterPath jaw;
    jaw.addRect(QRectF(-4, -46, 8, 14));
    p.drawPath(head.subtracted(jaw));
    p.restore();
}

QPixmap ToolsLogo() {
    // The pixmap is not filled first because the gradient paints all 400x60 pixels.
    QPixmap pixmap(400, 60);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 400, 0);
    sky.setColorAt(0, kNavy);
    sky.setColorAt(1, kSteel);
    p.fillRect(pixmap.rect(), sky);
    // Eight faint lines (alpha 28) lean 30 pixels left from top to bottom. At the top they start
    // at x 150, 180, … 360.
    for (int i = 0; i < 8; ++i) {
        p.setPen(QPen(QColor(255, 255, 255, 28), 1));
        p.drawLine(150 + i * 30, 0, 120 + i * 30, 60);
    }
    // At (14, 6) a 48-high shield ends at y 54, inside the 60-pixel strip.
    DrawShield(p, 14, 6, 40, 48, QColor(0x2E, 0x8B, 0x57));
    // The two wrenches pivot 30 pixels apart and are rotated opposite ways, so they cross.
    DrawWrench(p, QPointF(330, 40), 40, QColor(0xD8, 0xDC, 0xE4));
    DrawWrench(p, QPointF(360, 40), -35, QColor(0xB8, 0xC0, 0xCC));
    return pixmap;
}

QPixmap VirusList() {
    // Unlike the small icons, this picture has an opaque background.
    QPixmap pixmap(64, 64);
    pixmap.fill(QColor(0xF4, 0xF4, 0xF0));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A list sheet.
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.setBrush(Qt::white);
    p.drawRect(6, 4, 38, 50);
    p.setPen(QPen(QColor(0x9A, 0xA8, 0xC0), 2));
    // This draws six ruled lines, at y 12, 19, 26, 33, 40 and 47.
    for (int y = 12; y < 50; y += 7)
        p.drawLine(11, y, 38, y);
    // A germ under a magnifying glass.
    p.setPen(QPen(QColor(0xA0, 0x20, 0x20), 1.5));
    // Eight 11-pixel spikes at 45-degree steps around (38, 36). The 7-radius body drawn next
    // covers their inner ends; the ring of radius 13 and the thick line toward the lower right
    // make the glass.
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(38, 36);
        p.rotate(i * 45);
        p.drawLine(0, 0, 0, 11);
        p.restore();
    }
    p.setBrush(QColor(0xD0, 0x30, 0x30));
    p.drawEllipse(QPointF(38, 36), 7, 7);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kNavy, 3));
    p.drawEllipse(QPointF(38, 36), 13, 13);
    p.setPen(QPen(kNavy, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(48, 46), QPointF(58, 57));
    return pixmap;
}

QPixmap Download() {
    QPixmap pixmap = Blank(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kNavy, 1.5));
    p.setBrush(kSteel);
    // A globe with a narrow meridian ellipse and an equator at y 13. The green arrow drawn after
    // it overlaps its lower right and points down to (24, 31).
    p.drawEllipse(QRectF(2, 2, 22, 22));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(8, 2, 10, 22));
    p.drawLine(QPointF(2, 13), QPointF(24, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x10, 0x90, 0x30));
    p.drawPolygon(QPolygonF({QPointF(20, 16), QPointF(28, 16), QPointF(28, 23), QPointF(31, 23),
                             QPointF(24, 31), QPointF(17, 23), QPointF(20, 23)}));
    return pixmap;
}

QPixmap News() {
    QPixmap pixmap = Blank(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(QColor(0xF4, 0xF4, 0xEC));
    // Half-pixel coordinates put the 1-pixel pens on pixel centres, so the lines stay sharp under
    // antialiasing. Two columns of four lines at y 15, 18, 21 and 24 sit under the navy headline
    // bar.
    p.drawRect(QRectF(3.5, 4.5, 25, 23));
    p.setBrush(kNavy);
    p.drawRect(QRectF(6.5, 7.5, 19, 4));
    p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
    for (int y = 15; y <= 24; y += 3) {
        p.drawLine(QPointF(6.5, y + 0.5), QPointF(14.5, y + 0.5));
        p.drawLine(QPointF(17.5, y + 0.5), QPointF(25.5, y + 0.5));
    }
    return pixmap;
}

QPixmap Glyph(Picture which) {
    QPixmap pixmap = Blank(16, 16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Any Picture value without a case here gives a blank transparent 16x16 pixmap.
    switch (which) {
    case Picture::GlyphOk:
        p.setPen(QPen(QColor(0x10, 0x90, 0x30), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
        break;
    case Picture::GlyphCancel:
        p.setPen(QPen(QColor(0xC0, 0x18, 0x18), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    // The braces scope the local path, which a case label may not jump past.
    case Picture::GlyphHelp: {
        p.setPen(QPen(QColor(0x10, 0x40, 0xB0), 2.5, Qt::SolidLine, Qt::RoundCap));
        QPainterPath hook;
        hook.moveTo(4.5, 5);
        hook.cubicTo(4.5, 0.5, 11.5, 0.5, 11.5, 5);
        hook.cubicTo(11.5, 7.5, 8, 7.5, 8, 10.5);
        p.drawPath(hook);
        p.setBrush(QColor(0x10, 0x40, 0xB0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(8, 14), 1.6, 1.6);
        break;
    }
    case Picture::GlyphFolder:
        p.setPen(QPen(kFolderDark, 1));
        p.setBrush(kFolder);
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        break;
    default:
        break;
    }
    return pixmap;
}

// The darker back panel and its tab are drawn first, then the front. When open, the front is a
// parallelogram slanted right to x 15.5; when closed, it is a rectangle over the lower part of the
// back.
void DrawFolder(QPainter& p, bool open) {
    p.setPen(QPen(kFolderDark, 1));
    p.setBrush(kFolder.darker(110));
    p.drawRect(QRectF(1.5, 3.5, 12, 10));
    p.drawRect(QRectF(1.5, 2.5, 5, 1));
    p.setBrush(kFolder);
    if (open)
        p.drawPolygon(QPolygonF(
            {QPointF(1.5, 13.5), QPointF(4.5, 6.5), QPointF(15.5, 6.5), QPointF(12.5, 13.5)}));
    else
        p.drawRect(QRectF(1.5, 5.5, 12, 8));
}

// This leaves the pen as NoPen and the brush green, so a caller that draws more must set both
// again, as the network case does.
void DrawDriveBody(QPainter& p, const QColor& body) {
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(body);
    p.drawRect(QRectF(0.5, 5.5, 15, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0xC0, 0x20));
    p.drawRect(QRectF(12, 10, 2, 1.5));
}

} // namespace

// Each call paints a new pixmap; nothing is cached.
QPixmap BuiltInPicture(Picture picture) {
    switch (picture) {
    case Picture::ToolsLogo:
        return ToolsLogo();
    case Picture::VirusList:
        return VirusList();
    case Picture::Download:
        return Download();
    case Picture::News:
        return News();
    default:
        return Glyph(picture);
    }
}

// Indices without a case (1, 7, 8, negatives and anything above 10) give a blank transparent
// image.
QPixmap DriveImage(int index) {
    QPixmap pixmap = Blank(16, 16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 0: // the computer
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        p.setBrush(QColor(0xD8, 0xD8, 0xD0));
        p.drawRect(QRectF(1.5, 1.5, 13, 9));
        p.setBrush(kSteel);
        p.drawRect(QRectF(3.5, 3.5, 9, 5));
        p.setBrush(QColor(0xD8, 0xD8, 0xD0));
        p.drawRect(QRectF(0.5, 12.5, 15, 3));
        break;
    case 2: // removable
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
        p.setBrush(QColor(0x30, 0x30, 0x48));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(QColor(0xC8, 0xC8, 0xC8));
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3.5, 9.5, 9, 5));
        break;
    case 3: // fixed
        DrawDriveBody(p, QColor(0xB8, 0xB8, 0xB0));
        break;
    case 4: // RAM disk
        p.setPen(QPen(QColor(0x10, 0x50, 0x10), 1));
        p.setBrush(QColor(0x20, 0x80, 0x30));
        p.drawRect(QRectF(0.5, 4.5, 15, 7));
        p.setBrush(QColor(0x20, 0x20, 0x20));
        // The black chips sit at x 2, 6 and 10, and the gold pins at every even x from 2 to 14
        // below the body.
        for (int x = 2; x < 14; x += 4)
            p.drawRect(QRectF(x, 6, 2.5, 4));
        p.setPen(QPen(QColor(0xD0, 0xB0, 0x30), 1));
        for (int x = 2; x < 15; x += 2)
            p.drawLine(QPointF(x, 12), QPointF(x, 14));
        break;
    case 5: { // CD-ROM
        // The radial gradient runs from a light centre to a darker rim at radius 7, matching the
        // disc drawn with it.
        QRadialGradient shine(QPointF(8, 8), 7);
        shine.setColorAt(0, QColor(0xF0, 0xF0, 0xFF));
        shine.setColorAt(1, QColor(0xA0, 0xB0, 0xD0));
        p.setPen(QPen(QColor(0x50, 0x50, 0x60), 1));
        p.setBrush(shine);
        p.drawEllipse(QPointF(8, 8), 7, 7);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 8), 2, 2);
        break;
    }
    case 6: // network
        DrawDriveBody(p, QColor(0xB8, 0xB8, 0xB0));
        p.setPen(QPen(QColor(0x10, 0x30, 0x90), 1.5));
        p.drawLine(QPointF(8, 12.5), QPointF(8, 15));
        p.drawLine(QPointF(2, 15), QPointF(14, 15));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x10, 0x30, 0x90));
        p.drawRect(QRectF(2, 1, 12, 3));
        break;
    case 9:
        DrawFolder(p, false);
        break;
    case 10:
        DrawFolder(p, true);
        break;
    default:
        break;
    }
    return pixmap;
}

// With NoBitmaps set, the button keeps whatever icon it had, and no glyph is drawn.
void SetButtonGlyph(QAbstractButton* button, Picture glyph) {
    if (NoBitmaps)
        return;
    button->setIcon(QIcon(BuiltInPicture(glyph)));
}

} // namespace wd::console
