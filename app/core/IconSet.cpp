/*
 * Paints the client's icons at start, each in a transparent 32-pixel square, and adds them to two
 * icon lists under fixed indexes. Every shape helper draws in the same 32 by 32 coordinate space,
 * mostly around the centre (16, 16), with a painter that Draw has prepared. The fill functions
 * pair a shape with one of the five colours below. The star and the envelope are shared by both
 * lists, and FillMenu adds its icons under the MenuIcon values.
 */
#include "IconSet.h"

#include "DataModuleCell.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>

namespace IconSet {
namespace {

constexpr int kSize = 32;
const QColor kInk(0x2c, 0x4a, 0x66);
const QColor kAccent(0x2f, 0x6e, 0xa5);
const QColor kWarm(0xe0, 0x9a, 0x2b);
const QColor kRed(0xc0, 0x44, 0x3c);
const QColor kGreen(0x3c, 0x8d, 0x5a);

// The pixmap is cleared to transparent before painting so that the corners a shape leaves
// untouched show the background, and the painter is ended before the pixmap is copied into the
// icon.
QIcon Draw(const std::function<void(QPainter&)>& paint)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    return QIcon(pixmap);
}

// Round caps and joins soften stroke ends at this small size. Strokes take a width of 2.4 unless
// the caller gives another.
QPen Pen(const QColor& color, qreal width = 2.4)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Star(QPainter& p, const QColor& fill)
{
    QPainterPath path;
    // The ten points alternate between radius 14 (the tips) and radius 6 (the inner corners), 36
    // degrees apart, starting at -90 degrees so the first tip points straight up. For i = 0 that
    // is (16, 3). For i = 1 it is about (19.5, 12.1). The centre sits at y 17 to balance the
    // shape.
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 == 0) ? 14.0 : 6.0;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(16 + r * std::cos(a), 17 + r * std::sin(a));
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    path.closeSubpath();
    // The outline is a darker shade of the fill, so one colour argument gives both.
    p.setPen(Pen(fill.darker(130), 1.4));
    p.setBrush(fill);
    p.drawPath(path);
}

void Envelope(QPainter& p, const QColor& color)
{
    p.setPen(Pen(color, 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4, 8, 24, 17), 2, 2);
    p.drawPolyline(QPolygonF({QPointF(5, 10), QPointF(16, 18), QPointF(27, 10)}));
}

void Phone(QPainter& p, const QColor& color)
{
    p.setPen(Pen(color, 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(9, 3, 14, 26), 3, 3);
    p.setBrush(color);
    p.drawRect(QRectF(12, 7, 8, 14));
    p.drawEllipse(QPointF(16, 25), 1.2, 1.2);
}

void Gear(QPainter& p, const QColor& color)
{
    p.setPen(Pen(color, 4));
    // The eight teeth are thick strokes from radius 9 to 13, every 45 degrees. The white ring of
    // radius 8 is drawn after them and covers their inner ends, so the teeth seem to grow out of
    // the rim.
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(16 + 9 * std::cos(a), 16 + 9 * std::sin(a)),
                   QPointF(16 + 13 * std::cos(a), 16 + 13 * std::sin(a)));
    }
    p.setPen(Pen(color, 3));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 16), 8, 8);
    p.drawEllipse(QPointF(16, 16), 3, 3);
}

void Person(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(16, 10), 6, 6);
    p.drawRoundedRect(QRectF(6, 18, 20, 11), 6, 6);
}

void Loupe(QPainter& p, const QColor& color)
{
    p.setPen(Pen(color, 3));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(13, 13), 8, 8);
    p.setPen(Pen(color, 4.5));
    p.drawLine(QPointF(19, 19), QPointF(27, 27));
}

void Lines(QPainter& p, const QColor& color)
{
    p.setPen(Pen(color, 3));
    for (int y : {8, 16, 24}) {
        p.drawPoint(QPointF(6, y));
        p.drawLine(QPointF(11, y), QPointF(27, y));
    }
}

void Globe(QPainter& p, const QColor& color)
{
    p.setPen(Pen(color, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 16), 12, 12);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 5, 12);
    p.drawLine(QPointF(4, 16), QPointF(28, 16));
}

void Arrow(QPainter& p, const QColor& color, bool up)
{
    p.setPen(Pen(color, 3.5));
    // The wings sit 8 units behind the tip, on whichever side the tail is. For up, the tip is at y
    // 5 and the wings at y 13; for down, the values are mirrored to 27 and 19.
    const qreal tip = up ? 5 : 27, tail = up ? 27 : 5, wing = up ? 13 : 19;
    p.drawLine(QPointF(16, tail), QPointF(16, tip));
    p.drawPolyline(QPolygonF({QPointF(8, wing), QPointF(16, tip), QPointF(24, wing)}));
}

void Question(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(Pen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    // Qt measures arcs in sixteenths of a degree. A start of 180 with a span of -270 runs
    // clockwise from the left side over the top and right to the bottom, which makes the hook; the
    // stem and the dot are drawn below it.
    p.drawArc(QRectF(11, 7, 10, 10), 180 * 16, -270 * 16);
    p.drawLine(QPointF(16, 17), QPointF(16, 20));
    p.drawPoint(QPointF(16, 24.5));
}

void Exit(QPainter& p, const QColor& color)
{
    p.setPen(Pen(color, 3));
    p.setBrush(Qt::NoBrush);
    // The arc starts at 120 degrees and runs 300 degrees, which leaves a 60-degree gap centred on
    // the top. The vertical stroke then passes down through that gap.
    p.drawArc(QRectF(5, 6, 22, 22), 120 * 16, 300 * 16);
    p.drawLine(QPointF(16, 3), QPointF(16, 15));
}

void Swap(QPainter& p, const QColor& color)
{
    // Reuses the person shape and adds a small hooked stroke in the warm colour at the lower
    // right.
    Person(p, color);
    p.setPen(Pen(kWarm, 2.6));
    p.drawPolyline(QPolygonF({QPointF(21, 22), QPointF(28, 22), QPointF(25, 19)}));
}

}  // namespace

void FillShared(TIconList& ilallpic)
{
    ilallpic.Add(kFavourite, Draw([](QPainter& p) { Star(p, kWarm); }));
    ilallpic.Add(kSiteMessage, Draw([](QPainter& p) { Envelope(p, kAccent); }));
    ilallpic.Add(kMobileMessage, Draw([](QPainter& p) { Phone(p, kInk); }));
}

void FillMenu(TIconList& il1)
{
    il1.Add(kMenuSettings, Draw([](QPainter& p) { Gear(p, kInk); }));
    il1.Add(kMenuChangeUser, Draw([](QPainter& p) { Swap(p, kAccent); }));
    il1.Add(kMenuExit, Draw([](QPainter& p) { Exit(p, kRed); }));
    il1.Add(kMenuSearch, Draw([](QPainter& p) { Loupe(p, kInk); }));
    il1.Add(kMenuList, Draw([](QPainter& p) { Lines(p, kAccent); }));
    il1.Add(kMenuPublish, Draw([](QPainter& p) { Arrow(p, kGreen, true); }));
    il1.Add(kMenuWeb, Draw([](QPainter& p) { Globe(p, kAccent); }));
    il1.Add(kMenuHelp, Draw([](QPainter& p) { Question(p, kAccent); }));
    il1.Add(kMenuUpdate, Draw([](QPainter& p) { Arrow(p, kAccent, false); }));
    il1.Add(kMenuMessage, Draw([](QPainter& p) { Envelope(p, kAccent); }));
    il1.Add(kMenuFavourite, Draw([](QPainter& p) { Star(p, kWarm); }));
    il1.Add(kMenuUser, Draw([](QPainter& p) { Person(p, kInk); }));
}

}  // namespace IconSet
