// consoleart: draws the console's pictures into a data folder.
//
//   consoleart DATA_FOLDER
//
// Writes DATA_FOLDER/main.bmp, online.bmp and OPEN.AVI (shipped in the product folder)
// and DATA_FOLDER/pictures/*.png (built into wdfw.exe): the main picture, the logo, the
// switch glyphs, the mail-treatment pictures and animation frames, the extension
// picture, the hand cursor and the program's icon.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

#include "avi_writer.h"

namespace {

// Colours shared by the backgrounds, the shields and the gold text.
const QColor kNavy(16, 32, 72);
const QColor kTeal(20, 110, 130);
const QColor kGold(240, 196, 64);

// Traces the outline from the top centre: straight to the right shoulder at 18% of the height, two
// cubic curves down to the point at the bottom centre and up to the left shoulder, then closed
// back to the top.
QPainterPath Shield(QRectF r) {
    QPainterPath p;
    p.moveTo(r.center().x(), r.top());
    p.lineTo(r.right(), r.top() + r.height() * 0.18);
    p.cubicTo(r.right(), r.top() + r.height() * 0.65, r.center().x() + r.width() * 0.2,
              r.bottom() - r.height() * 0.08, r.center().x(), r.bottom());
    p.cubicTo(r.center().x() - r.width() * 0.2, r.bottom() - r.height() * 0.08, r.left(),
              r.top() + r.height() * 0.65, r.left(), r.top() + r.height() * 0.18);
    p.closeSubpath();
    return p;
}

// The inner shield is inset by 20% of the width on each side, 18% of the height at the top and 22%
// at the bottom, so a 44 by 50 shield leaves 26.4 by 30. The W's pen grows with the shield but
// never goes below 1.5.
void DrawShield(QPainter& p, QRectF r) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kGold);
    g.setColorAt(1, QColor(170, 110, 20));
    p.setPen(QPen(QColor(60, 40, 0), 1.5));
    p.setBrush(g);
    p.drawPath(Shield(r));
    const QRectF inner =
        r.adjusted(r.width() * 0.2, r.height() * 0.18, -r.width() * 0.2, -r.height() * 0.22);
    p.setBrush(kNavy);
    p.setPen(Qt::NoPen);
    p.drawPath(Shield(inner));
    // A "W" of two chevrons.
    p.setPen(QPen(kGold, std::max(1.5, r.width() / 14)));
    const qreal x = inner.left(), y = inner.top(), w = inner.width(), h = inner.height();
    QPolygonF wPath;
    wPath << QPointF(x + w * 0.15, y + h * 0.25) << QPointF(x + w * 0.32, y + h * 0.75)
          << QPointF(x + w * 0.5, y + h * 0.4) << QPointF(x + w * 0.68, y + h * 0.75)
          << QPointF(x + w * 0.85, y + h * 0.25);
    p.drawPolyline(wPath);
}

// The gradient runs from corner to corner. The arcs are circles centred on the bottom-right corner
// with radii 60 to 360 in steps of 60, so only the quarter inside the picture shows.
void Background(QPainter& p, QRect r) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kNavy);
    g.setColorAt(1, kTeal);
    p.fillRect(r, g);
    // Faint arcs of a radar sweep.
    p.setPen(QPen(QColor(255, 255, 255, 24), 2));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 6; ++i)
        p.drawEllipse(QPointF(r.right(), r.bottom()), i * 60.0, i * 60.0);
}

QImage MainPicture() {
    // RGB32 has no alpha, so Background has to paint every pixel.
    QImage img(437, 250, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Background(p, img.rect());
    DrawShield(p, QRectF(24, 12, 44, 50));
    QFont f("DejaVu Serif", 24, QFont::Bold, true);
    p.setFont(f);
    // The dark, half-transparent copy drawn 2 pixels right and down before the gold one acts as a
    // shadow.
    p.setPen(QColor(0, 0, 0, 120));
    p.drawText(QPointF(86, 50), "Wardmere");
    p.setPen(kGold);
    p.drawText(QPointF(84, 48), "Wardmere");
    p.setPen(QPen(kGold, 2));
    p.drawLine(84, 58, 400, 58);
    // Plates behind the three texts the window puts there.
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.setBrush(QColor(255, 255, 255, 36));
    for (QRect plate :
         {QRect(130, 108, 222, 29), QRect(130, 163, 222, 29), QRect(296, 210, 110, 29)})
        p.drawRoundedRect(plate, 8, 8);
    return img;
}

QImage Logo() {
    QImage img(395, 70, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Background(p, img.rect());
    DrawShield(p, QRectF(12, 6, 50, 58));
    // A pulse line: the watch the protection keeps.
    p.setPen(QPen(QColor(120, 255, 170), 3));
    QPolygonF pulse;
    // Fourteen heights, one every 22 pixels from x = 80, so the line ends at 80 + 13 × 22 = 366,
    // inside the 395-wide picture; 35 is the resting level.
    const qreal ys[] = {35, 35, 35, 20, 52, 12, 44, 35, 35, 35, 28, 40, 35, 35};
    for (int i = 0; i < 14; ++i)
        pulse << QPointF(80 + i * 22, ys[i]);
    p.drawPolyline(pulse);
    return img;
}

// The switch glyph: the knob up and green for on, down and red for off, grey in the middle
// while nobody has said which.
enum class SwitchState { Off, On, Unknown };

// The knob's top is at 4 for on, 24 for off and 14 for unknown, inside the track from y = 2 to 43,
// so the 17-high off knob ends at 41. The gradient's centre sits 6 to 8 pixels below the knob's
// top, so the knob is lit from above.
QImage Switch(SwitchState state) {
    QImage img(45, 45, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(200, 200, 200));
    p.drawRoundedRect(QRectF(12, 2, 21, 41), 10, 10);
    const bool on = state == SwitchState::On;
    const qreal top = on ? 4 : state == SwitchState::Off ? 24 : 14;
    QRadialGradient g(QPointF(20, on ? 10 : top + 8), 14);
    if (state == SwitchState::Unknown) {
        g.setColorAt(0, QColor(245, 245, 245));
        g.setColorAt(1, QColor(120, 120, 120));
    } else {
        g.setColorAt(0, on ? QColor(160, 255, 160) : QColor(255, 150, 150));
        g.setColorAt(1, on ? QColor(0, 150, 40) : QColor(170, 0, 0));
    }
    p.setBrush(g);
    p.drawEllipse(QRectF(14, top, 17, 17));
    return img;
}

// The flap is two lines from the top corners to the centre.
void Envelope(QPainter& p, QRectF r) {
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(QColor(250, 248, 235));
    p.drawRect(r);
    p.drawLine(r.topLeft(), QPointF(r.center().x(), r.center().y()));
    p.drawLine(r.topRight(), QPointF(r.center().x(), r.center().y()));
}

// The clip is 8 by 20 from `at`; when it is removed, a red cross overhangs it by 4 pixels left and
// right and 2 above and below.
void Attachment(QPainter& p, QPointF at, bool removed) {
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(at.x(), at.y(), 8, 20), 4, 4);
    p.drawRoundedRect(QRectF(at.x() + 2, at.y() + 4, 4, 12), 2, 2);
    if (removed) {
        p.setPen(QPen(QColor(200, 0, 0), 3));
        p.drawLine(at + QPointF(-4, -2), at + QPointF(12, 22));
        p.drawLine(at + QPointF(12, -2), at + QPointF(-4, 22));
    }
}

void Note(QPainter& p, QPointF at) {
    p.setPen(QPen(QColor(30, 90, 30), 1.5));
    p.setBrush(QColor(200, 255, 190));
    p.drawRect(QRectF(at.x(), at.y(), 22, 16));
    for (int i = 0; i < 3; ++i)
        p.drawLine(at + QPointF(4, 4 + i * 4), at + QPointF(18, 4 + i * 4));
}

// 1 the file deleted; 2 untouched; 3 a message added; 4 the attachment deleted; 5 both.
QImage MailPicture(int n) {
    QImage img(72, 56, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // n == 1 draws the deleted-file picture and returns early. Every other n, including numbers
    // outside 1 to 5, draws the envelope, with the clip crossed out for 4 and 5 and the note added
    // for 3 and 5.
    if (n == 1) {
        p.setPen(QPen(QColor(60, 60, 60), 2));
        p.setBrush(QColor(170, 170, 180));
        p.drawRect(QRectF(24, 14, 24, 34));
        p.drawLine(20, 12, 52, 12);
        p.drawRect(QRectF(32, 6, 8, 6));
        for (int x : {30, 36, 42})
            p.drawLine(x, 18, x, 44);
        return img;
    }
    Envelope(p, QRectF(4, 12, 52, 34));
    Attachment(p, QPointF(58, 18), n == 4 || n == 5);
    if (n == 3 || n == 5)
        Note(p, QPointF(2, 34));
    return img;
}

QImage MailFrame(int frame) {
    QImage img(110, 56, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The envelope moves 10 pixels a frame from x = -40. Frame 1 lies wholly off the left edge,
    // and frame 15 starts at x = 100, mostly past the right edge of the 110-wide picture.
    const qreal x = -40 + (frame - 1) * 10.0;
    Envelope(p, QRectF(x, 14, 40, 26));
    // The scanner's beam in the middle, brighter while the mail passes it.
    const bool inBeam = x + 40 > 50 && x < 60;
    p.setPen(Qt::NoPen);
    p.setBrush(inBeam ? QColor(255, 60, 60, 150) : QColor(60, 200, 255, 110));
    p.drawRect(QRectF(52, 4, 6, 48));
    return img;
}

QImage Extensions() {
    QImage img(48, 40, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn back to front, with i = 2 first, so the page nearest the top left ends up on top; the
    // stripe hues are 300, 250 and 200.
    for (int i = 2; i >= 0; --i) {
        const QRectF page(4 + i * 8, 2 + i * 3, 22, 28);
        p.setPen(QPen(QColor(50, 50, 50), 1.2));
        p.setBrush(QColor(255, 255, 255));
        p.drawRect(page);
        p.setBrush(QColor::fromHsv(200 + i * 50, 160, 220));
        p.drawRect(QRectF(page.left() + 3, page.bottom() - 9, 16, 6));
    }
    return img;
}

// A pointing hand; its hot spot is the tip of the index finger at (10, 1).
QImage Hand() {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath h;
    h.moveTo(8, 3);
    h.quadTo(10, 0, 12, 3);
    h.lineTo(12, 13);
    h.quadTo(14, 11, 16, 13);
    h.quadTo(18, 11, 20, 14);
    h.quadTo(22, 12, 24, 15);
    h.lineTo(24, 24);
    h.quadTo(23, 29, 19, 30);
    h.lineTo(12, 30);
    h.quadTo(8, 28, 4, 20);
    h.quadTo(3, 16, 6, 17);
    h.lineTo(8, 20);
    h.closeSubpath();
    p.setPen(QPen(Qt::black, 1.3));
    p.setBrush(Qt::white);
    p.drawPath(h);
    // The two short lines mark the gaps between the folded fingers.
    p.drawLine(QPointF(16, 13), QPointF(16, 19));
    p.drawLine(QPointF(20, 14), QPointF(20, 19));
    return img;
}

QImage Icon() {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The shield nearly fills the 32 by 32 icon, leaving a 3-pixel margin at the sides.
    DrawShield(p, QRectF(3, 1, 26, 30));
    return img;
}

QByteArray Jpeg(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A quality of 45 out of 100 keeps the frames small; if the save fails, the array stays empty
    // and the clip gets a zero-length frame.
    img.save(&buffer, "JPG", 45);
    return bytes;
}

// Two and a half seconds: the shield grows, the name comes in, the beam sweeps.
QByteArray Clip() {
    constexpr int kFrames = 20, kFps = 8, kW = 432, kH = 270;
    QList<QByteArray> frames;
    for (int i = 0; i < kFrames; ++i) {
        // t runs from 0 at the first frame to 1 at the twentieth; 20 frames at 8 a second make the
        // 2.5 seconds.
        const qreal t = qreal(i) / (kFrames - 1);
        QImage img(kW, kH, QImage::Format_RGB32);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        Background(p, img.rect());
        // The shield grows from 40 to 140 and stays at full size once t reaches 1 / 1.6 = 0.625,
        // from frame index 12 on (11/19 ≈ 0.58, 12/19 ≈ 0.63).
        const qreal s = 40 + 100 * std::min(1.0, t * 1.6);
        DrawShield(p, QRectF(kW / 2.0 - s / 2, 110 - s / 2 * 1.1, s, s * 1.15));
        QFont f("DejaVu Serif", 26, QFont::Bold, true);
        p.setFont(f);
        QColor text = kGold;
        // The name stays invisible until t = 0.4 and is opaque from t = 0.8; at frame index 10, t
        // ≈ 0.53 gives an alpha of about 0.32.
        text.setAlphaF(std::clamp((t - 0.4) / 0.4, 0.0, 1.0));
        p.setPen(text);
        p.drawText(QRectF(0, 190, kW, 50), Qt::AlignCenter, "Wardmere");
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 255, 170, 90));
        // The 12-wide beam's centre moves from x = 0 to x = 432, so half of the beam is outside
        // the picture on the first and last frames.
        p.drawRect(QRectF(t * kW - 6, 0, 12, kH));
        frames << Jpeg(img);
    }
    return wd::tools::MjpegAvi(frames, kW, kH, kFps);
}

// Reports the failing file and returns false instead of stopping, so main still writes every other
// picture and then exits with status 1.
bool Save(const QImage& img, const QString& file, const char* format) {
    if (img.save(file, format))
        return true;
    std::fprintf(stderr, "consoleart: cannot write %s\n", qPrintable(file));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Set before QGuiApplication so no display is needed; qputenv overwrites any platform the
    // caller chose.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: consoleart DATA_FOLDER\n");
        return 2;
    }
    const QDir data(QString::fromLocal8Bit(argv[1]));
    // A folder that cannot be made shows up later as failed saves and exit status 1.
    data.mkpath("pictures");
    const QString pics = data.filePath("pictures/");
    bool ok = true;
    const QImage main = MainPicture();
    ok &= Save(main, pics + "main.png", "PNG");
    // The BMP copies are reduced to an 8-bit palette with diffuse dithering, while the PNG keeps
    // full colour.
    ok &= Save(main.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither),
               data.filePath("main.bmp"), "BMP");
    const QImage logo = Logo();
    ok &= Save(logo, pics + "online.png", "PNG");
    ok &= Save(logo.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither),
               data.filePath("online.bmp"), "BMP");
    ok &= Save(Switch(SwitchState::Off), pics + "shulter0.png", "PNG");
    ok &= Save(Switch(SwitchState::On), pics + "shulter1.png", "PNG");
    ok &= Save(Switch(SwitchState::Unknown), pics + "shulter_unknown.png", "PNG");
    for (int n = 1; n <= 5; ++n)
        ok &= Save(MailPicture(n), pics + QString("mail%1.png").arg(n), "PNG");
    // Two-digit numbers, mailani01.png to mailani15.png, keep the frames in order when sorted by
    // name.
    for (int n = 1; n <= 15; ++n)
        ok &= Save(MailFrame(n), pics + QString("mailani%1.png").arg(n, 2, 10, QChar('0')), "PNG");
    ok &= Save(Extensions(), pics + "ext.png", "PNG");
    ok &= Save(Hand(), pics + "hand.png", "PNG");
    ok &= Save(Icon(), pics + "da95dod.png", "PNG");
    QFile clip(data.filePath("OPEN.AVI"));
    // The clip is drawn only if the file opened, and an empty write counts as a failure because
    // write must return more than 0.
    ok &= clip.open(QIODevice::WriteOnly) && clip.write(Clip()) > 0;
    return ok ? 0 : 1;
}
