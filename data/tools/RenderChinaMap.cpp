// Renders the picture of the area picker's map window (617 x 568) from the province outlines.
// Run at build time under the offscreen platform; no text is drawn, the window lays its own
// clickable region names over the picture.
//
// usage: RenderChinaMap CHINA.geojson OUTPUT.png
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVector>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kWidth = 617;
constexpr int kHeight = 568;

// Albers equal-area conic, central meridian 105°E, standard parallels 25°N and 47°N (the usual
// projection of maps of China). Scale and offset were fitted by least squares to the positions
// of the window's region names, then shrunk just enough to keep the whole country inside.
constexpr double kPi = 3.14159265358979323846;
constexpr double kLon0 = 105.0;
constexpr double kParallel1 = 25.0;
constexpr double kParallel2 = 47.0;
constexpr double kScale = 804.95;
constexpr double kOffsetX = 334.89;
constexpr double kOffsetY = 776.29;

QPointF Project(double lon, double lat)
{
    const auto rad = [](double deg) { return deg * kPi / 180.0; };
    const double n = (std::sin(rad(kParallel1)) + std::sin(rad(kParallel2))) / 2.0;
    const double c =
        std::cos(rad(kParallel1)) * std::cos(rad(kParallel1)) + 2.0 * n * std::sin(rad(kParallel1));
    const double rho0 = std::sqrt(c) / n;
    const double rho = std::sqrt(c - 2.0 * n * std::sin(rad(lat))) / n;
    const double theta = n * rad(lon - kLon0);
    const double x = rho * std::sin(theta);
    const double y = rho0 - rho * std::cos(theta);
    return {kScale * x + kOffsetX, -kScale * y + kOffsetY};
}

struct TProvince {
    QPainterPath path;
    QSet<qint64> vertices;  // for finding neighbours
};

QVector<QJsonArray> Rings(const QJsonObject& geometry)
{
    QVector<QJsonArray> rings;
    const QJsonArray coords = geometry["coordinates"].toArray();
    if (geometry["type"].toString() == QStringLiteral("Polygon")) {
        for (const auto& ring : coords) rings.push_back(ring.toArray());
    } else {
        for (const auto& polygon : coords)
            for (const auto& ring : polygon.toArray()) rings.push_back(ring.toArray());
    }
    return rings;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CHINA.geojson OUTPUT.png\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "RenderChinaMap: cannot read %s\n", argv[1]);
        return 1;
    }
    const QJsonArray features = QJsonDocument::fromJson(file.readAll()).object()["features"].toArray();
    if (features.isEmpty()) {
        std::fprintf(stderr, "RenderChinaMap: no features in %s\n", argv[1]);
        return 1;
    }

    QVector<TProvince> provinces;
    for (const auto& feature : features) {
        TProvince province;
        province.path.setFillRule(Qt::OddEvenFill);
        for (const QJsonArray& ring : Rings(feature.toObject()["geometry"].toObject())) {
            for (int i = 0; i < ring.size(); ++i) {
                const QJsonArray point = ring[i].toArray();
                const double lon = point[0].toDouble(), lat = point[1].toDouble();
                const QPointF p = Project(lon, lat);
                if (i == 0)
                    province.path.moveTo(p);
                else
                    province.path.lineTo(p);
                province.vertices.insert(qRound64(lon * 1000) * 1000000 + qRound64(lat * 1000));
            }
            province.path.closeSubpath();
        }
        provinces.push_back(province);
    }

    // Neighbours (a shared border point) get different colours: greedy colouring in file order.
    const QColor palette[] = {QColor(0xF6, 0xE3, 0xB4), QColor(0xCD, 0xE8, 0xC3), QColor(0xF4, 0xCC, 0xC4),
                              QColor(0xC9, 0xDC, 0xF0), QColor(0xE3, 0xD3, 0xEC), QColor(0xF9, 0xF1, 0xC8)};
    constexpr int kColours = sizeof(palette) / sizeof(palette[0]);
    QVector<int> colour(provinces.size(), -1);
    for (int i = 0; i < provinces.size(); ++i) {
        QSet<int> used;
        for (int j = 0; j < i; ++j)
            if (provinces[i].vertices.intersects(provinces[j].vertices)) used.insert(colour[j]);
        int c = 0;
        while (used.contains(c) && c < kColours - 1) ++c;
        colour[i] = c;
    }

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(0xEE, 0xF5, 0xFB));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x8A, 0x9B, 0xAE), 0.8));
    for (int i = 0; i < provinces.size(); ++i) {
        painter.setBrush(palette[colour[i]]);
        painter.drawPath(provinces[i].path);
    }
    painter.end();

    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "RenderChinaMap: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
