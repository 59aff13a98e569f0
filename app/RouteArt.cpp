// SPDX-License-Identifier: GPL-3.0-or-later
#include "RouteArt.h"

#include "ArtKit.h"
#include "PaintedIconEngine.h"

#include <QPainterPath>

using namespace ArtKit;

namespace {

// This is the pen width of every leg in the 40 by 28 design.
constexpr qreal TrackWidth = 3.2;

// The set leg is drawn in the Go colour and the other in Off. There is no brush, so only the line
// of the path is stroked.
void Leg(QPainter &p, const QPainterPath &path, bool set)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(set ? Go() : Off(), TrackWidth));
    p.drawPath(path);
}

// The through leg crosses the design at the centre line y 14, from x 3 to x 37.
QPainterPath Straight()
{
    QPainterPath path(QPointF(3, 14));
    path.lineTo(QPointF(37, 14));
    return path;
}

// The diverging leg of a turnout whose points lie at x = 12.
QPainterPath Branch(bool left)
{
    // Both branches end 10.5 units from the centre line: 14 - 3.5 on the left and 24.5 - 14 on the
    // right.
    const qreal y = left ? 3.5 : 24.5;
    QPainterPath path(QPointF(12, 14));
    path.cubicTo(QPointF(20, 14), QPointF(22, y), QPointF(30, y));
    path.lineTo(QPointF(37, y));
    return path;
}

void Turnout(QPainter &p, bool left, bool diverging)
{
    // The leg not set is drawn first, so the set one lies on top at the points.
    QPainterPath entry(QPointF(3, 14));
    // The entry ends at 12.5, just past the points at 12. When diverging it is redrawn lit on top
    // of the unlit straight, so the lit route runs unbroken from the entry into the branch.
    entry.lineTo(QPointF(12.5, 14));
    if (diverging) {
        Leg(p, Straight(), false);
        Leg(p, Branch(left), true);
        Leg(p, entry, true);
    } else {
        Leg(p, Branch(left), false);
        Leg(p, Straight(), true);
    }
    // The points.
    p.setPen(Pen(Ink(), 1.2));
    p.setBrush(Qt::white);
    // The white disc is drawn last, so it covers the junction of both legs.
    p.drawEllipse(QPointF(12, 14), 2.2, 2.2);
}

void Empty(QPainter &p)
{
    QPen pen = Pen(Faint(), 1.3);
    pen.setDashPattern({2.0, 2.0});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // This dashed frame leaves a 4-unit margin inside the 40 by 28 design.
    p.drawRoundedRect(QRectF(4, 4, 32, 20), 3, 3);
}

void Add(QPainter &p)
{
    // The add picture is the empty frame with a green plus centred on it at (20, 14).
    Empty(p);
    p.setPen(Pen(Go(), 3.0));
    p.drawLine(QPointF(20, 8.5), QPointF(20, 19.5));
    p.drawLine(QPointF(14.5, 14), QPointF(25.5, 14));
}

// Firing another route: a route of its own (two lit legs) behind an arrow.
void AnotherRoute(QPainter &p)
{
    p.setPen(Pen(Ink(), 1.2));
    p.setBrush(QColor(0xe8, 0xf5, 0xec));
    p.drawRoundedRect(QRectF(13, 2.5, 25, 23), 3.5, 3.5);
    QPainterPath inner(QPointF(16, 19));
    inner.lineTo(QPointF(22, 19));
    inner.cubicTo(QPointF(27, 19), QPointF(28, 8.5), QPointF(33, 8.5));
    inner.lineTo(QPointF(35.5, 8.5));
    p.setPen(Pen(Go(), 2.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(inner);
    p.setPen(Pen(Off(), 2.6));
    p.drawLine(QPointF(25.5, 19), QPointF(35.5, 19));
    // The arrow runs from the left edge to x 12, just short of the box that starts at x 13.
    DrawArrow(p, QPointF(1.5, 14), QPointF(12, 14), Ink(), 2.2, 3.2);
}

} // namespace

namespace RouteArt {

bool Paint(QPainter &painter, int index)
{
    if (index < First || index > Last)
        return false;
    // Saving and restoring the painter keeps these pens and brushes from reaching the caller.
    painter.save();
    switch (index) {
    case 1: Empty(painter); break;
    case 2: Turnout(painter, true, false); break;
    case 3: Turnout(painter, true, true); break;
    case 4: Turnout(painter, false, true); break;
    case 5: AnotherRoute(painter); break;
    case 6: Add(painter); break;
    // The range check above makes this case unreachable.
    default: break;
    }
    painter.restore();
    return true;
}

QIcon Icon(int index)
{
    if (index < First || index > Last)
        return QIcon();
    // Each index gets its own cache key, and the lambda captures the index by value.
    return PaintedIconEngine::Icon(
        Design, [index](QPainter &p) { Paint(p, index); }, QStringLiteral("route-%1").arg(index));
}

} // namespace RouteArt
