// monitorart: draws the gateway monitor's pictures into a data folder.
//
//   monitorart DATA_FOLDER
//
// Writes DATA_FOLDER/pictures/gateway.png (the main window's banner) and the small
// protocol icons proto_ftp.png, proto_http.png, proto_smtp.png, proto_activex.png and
// proto_java.png (built into Pelroam.exe).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// Colours shared by the banner and the icons.
const QColor kNavy(16, 32, 72);
const QColor kTeal(20, 110, 130);
const QColor kGold(240, 196, 64);

// An opaque 233x97 picture with a diagonal navy-to-teal gradient from corner to corner, with the
// gate, packets and text painted over it.
QImage Banner() {
    QImage img(233, 97, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 233, 97);
    g.setColorAt(0, kNavy);
    g.setColorAt(1, kTeal);
    p.fillRect(img.rect(), g);
    // A gate: two towers and an arch that the traffic passes.
    p.setPen(QPen(kGold, 2));
    // The alpha of 30 lets the gradient show through the towers.
    p.setBrush(QColor(255, 255, 255, 30));
    // The two towers span x 14–30 and 62–78 over the same height, 22 to 80.
    p.drawRect(QRectF(14, 22, 16, 58));
    p.drawRect(QRectF(62, 22, 16, 58));
    QPainterPath arch;
    // The path runs up the inner edge of the left tower. The arc's 32-wide rectangle starts at
    // (30, 44), exactly where the line ends, so no joining stroke is drawn. It then sweeps 180
    // degrees clockwise over the top to x 62 and runs down the right tower.
    arch.moveTo(30, 80);
    arch.lineTo(30, 44);
    arch.arcTo(QRectF(30, 28, 32, 32), 180, -180);
    arch.lineTo(62, 80);
    p.drawPath(arch);
    // Packets flowing through it.
    p.setPen(Qt::NoPen);
    // Six packets 14 pixels apart along y 84, from x 8 to 87, all green except the red fourth one
    // (i == 3).
    for (int i = 0; i < 6; ++i) {
        p.setBrush(i == 3 ? QColor(230, 60, 50) : QColor(120, 255, 170));
        p.drawRoundedRect(QRectF(8 + i * 14, 84, 9, 6), 2, 2);
    }
    QFont f("DejaVu Sans", 15, QFont::Bold);
    p.setFont(f);
    p.setPen(kGold);
    // The text starts at x 88, right of the gate and packets, which end at x 87.
    p.drawText(QRectF(88, 18, 140, 30), Qt::AlignLeft | Qt::AlignVCenter, "Gateway");
    // The same font object is reused, smaller and not bold, for the subtitle.
    f.setPointSize(10);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(220, 235, 240));
    p.drawText(QRectF(88, 48, 140, 20), Qt::AlignLeft | Qt::AlignVCenter, "remote monitor");
    return img;
}

// A fully transparent 16x16 ARGB32 base, so each icon keeps alpha around its shapes.
QImage Blank() {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

QImage Ftp() {
    QImage img = Blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(240, 200, 90));
    // Half-pixel coordinates centre the 1-pixel antialiased outlines on pixel rows and columns so
    // they stay sharp; the second rectangle is the folder's tab.
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    p.drawRect(QRectF(1.5, 2.5, 5, 2));
    p.setPen(QPen(kNavy, 1.6));
    // A downward arrow: a shaft and two strokes meeting at (8, 12).
    p.drawLine(QPointF(8, 6), QPointF(8, 12));
    p.drawLine(QPointF(5.5, 9.5), QPointF(8, 12));
    p.drawLine(QPointF(10.5, 9.5), QPointF(8, 12));
    return img;
}

QImage Http() {
    QImage img = Blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(10, 60, 120), 1));
    p.setBrush(QColor(90, 160, 230));
    // A globe: an outer circle, a narrower ellipse as the meridian, then the equator and two
    // parallels.
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(3, 4.5), QPointF(13, 4.5));
    p.drawLine(QPointF(3, 11.5), QPointF(13, 11.5));
    return img;
}

QImage Smtp() {
    QImage img = Blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(QColor(250, 248, 235));
    p.drawRect(QRectF(1.5, 3.5, 13, 9));
    // The flap lines meet at the envelope's centre (8, 9).
    p.drawLine(QPointF(1.5, 3.5), QPointF(8, 9));
    p.drawLine(QPointF(14.5, 3.5), QPointF(8, 9));
    return img;
}

QImage ActiveX() {
    QImage img = Blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 20, 90), 1));
    p.setBrush(QColor(160, 110, 210));
    // A rounded square with a white cross.
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
    return img;
}

QImage Java() {
    QImage img = Blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 40, 10), 1));
    p.setBrush(QColor(200, 110, 40));
    // The cup body comes first. drawArc takes 1/16-degree units, so -90*16 with a 180*16 sweep
    // draws a half circle from the bottom over the right side to the top as the handle.
    p.drawRect(QRectF(3.5, 7.5, 8, 6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(10, 8.5, 4, 4), -90 * 16, 180 * 16);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    // Grey steam lines above the cup.
    p.drawLine(QPointF(6, 2), QPointF(6, 6));
    p.drawLine(QPointF(9, 3), QPointF(9, 6));
    return img;
}

// Reports a failure and returns false instead of stopping, so the remaining pictures are still
// written.
bool Save(const QImage& img, const QString& file) {
    if (img.save(file, "PNG"))
        return true;
    std::fprintf(stderr, "monitorart: cannot write %s\n", qPrintable(file));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Set before QGuiApplication is created, so painting text needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: monitorart DATA_FOLDER\n");
        return 2;
    }
    const QDir data(QString::fromLocal8Bit(argv[1]));
    // The mkpath result is not checked; an unusable folder shows up as Save failures.
    data.mkpath("pictures");
    const QString pics = data.filePath("pictures/");
    bool ok = Save(Banner(), pics + "gateway.png");
    // `&=` on bool always evaluates its right side, so every file is attempted, and any failure
    // makes the exit code 1.
    ok &= Save(Ftp(), pics + "proto_ftp.png");
    ok &= Save(Http(), pics + "proto_http.png");
    ok &= Save(Smtp(), pics + "proto_smtp.png");
    ok &= Save(ActiveX(), pics + "proto_activex.png");
    ok &= Save(Java(), pics + "proto_java.png");
    return ok ? 0 : 1;
}
