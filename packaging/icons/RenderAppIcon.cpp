// Draws the application icon at the sizes of the hicolor theme: a truck under a load on a blue
// tile. Drawn at each size rather than scaled from one picture, so the small ones stay sharp.
//
// RenderAppIcon <output folder> <icon name>: writes <folder>/<N>x<N>/apps/<name>.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

void Draw(QPainter& p)
{
    // In a 256 × 256 design space.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    QLinearGradient sky(0, 8, 0, 248);
    sky.setColorAt(0, QColor(0x2f, 0x8f, 0xdf));
    sky.setColorAt(1, QColor(0x17, 0x5a, 0xa8));
    p.fillPath(tile, sky);

    // The load, the cab, the wheels.
    p.setBrush(QColor(0xff, 0xb3, 0x30));
    p.drawRoundedRect(QRectF(36, 72, 120, 92), 8, 8);
    p.setBrush(Qt::white);
    QPainterPath cab;
    cab.moveTo(164, 100);
    cab.lineTo(196, 100);
    cab.lineTo(222, 132);
    cab.lineTo(222, 164);
    cab.lineTo(164, 164);
    cab.closeSubpath();
    p.drawPath(cab);
    p.setBrush(QColor(0x17, 0x5a, 0xa8));
    p.drawRect(QRectF(176, 110, 22, 20));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(36, 168, 186, 14));
    for (const qreal x : {76.0, 190.0}) {
        p.setBrush(QColor(0x22, 0x22, 0x22));
        p.drawEllipse(QPointF(x, 190), 22, 22);
        p.setBrush(QColor(0xdd, 0xdd, 0xdd));
        p.drawEllipse(QPointF(x, 190), 9, 9);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: RenderAppIcon <output folder> <icon name>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.scale(size / 256.0, size / 256.0);
            Draw(p);
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!QDir().mkpath(dir) || !image.save(file)) {
            std::fprintf(stderr, "RenderAppIcon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
