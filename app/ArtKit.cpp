// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArtKit.h"

#include <QFont>
#include <QtMath>

namespace ArtKit {

QPen Pen(const QColor &color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void DrawLamp(QPainter &p, QPointF centre, qreal radius, bool lit)
{
    p.save();
    // When lit, a glow disc of 1.8 × radius is drawn first with no outline (radius 4 gives 7.2),
    // and the lamp body is then painted over it.
    if (lit) {
        p.setPen(Qt::NoPen);
        p.setBrush(LampGlow());
        p.drawEllipse(centre, radius * 1.8, radius * 1.8);
        p.setBrush(Lamp());
        p.setPen(Pen(Ink(), 1.1));
    } else {
        p.setBrush(OffFill());
        p.setPen(Pen(Off(), 1.1));
    }
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

void DrawRays(QPainter &p, QPointF centre, qreal r1, qreal r2, int count, qreal startDegrees, qreal spanDegrees,
              const QColor &color)
{
    // save/restore keeps the caller's pen and brush unchanged.
    p.save();
    p.setPen(Pen(color, 1.6));
    const bool full = spanDegrees >= 360;
    // A full circle spreads count rays over count steps, so the last ray does not land on the
    // first. A partial span uses count − 1 steps, so rays fall on both ends: count 4, span 90
    // gives 0°, 30°, 60° and 90°. With count 1 the step count stays 1, which gives one ray at the
    // start angle.
    const int steps = full ? count : std::max(1, count - 1);
    for (int i = 0; i < count; ++i) {
        const qreal a = qDegreesToRadians(startDegrees + spanDegrees * i / steps);
        // y is negated because screen y points down, so angles run counter-clockwise from the +x
        // axis.
        const QPointF d(qCos(a), -qSin(a));
        p.drawLine(centre + d * r1, centre + d * r2);
    }
    p.restore();
}

void DrawBeam(QPainter &p, QPointF apex, QPointF a, QPointF b)
{
    p.save();
    // The gradient runs from the apex to the middle of the far edge, fading from Beam() to a faint
    // amber.
    QLinearGradient g(apex, (a + b) / 2);
    g.setColorAt(0, Beam());
    g.setColorAt(1, QColor(0xff, 0xd8, 0x50, 45));
    QPainterPath path(apex);
    path.lineTo(a);
    path.lineTo(b);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
    p.restore();
}

void DrawWaves(QPainter &p, QPointF centre, int count, const QColor &color)
{
    p.save();
    p.setPen(Pen(color, 1.6));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= count; ++i) {
        // Radii grow by 3 units from 5.5 (5.5, 8.5, 11.5 for count 3). Qt arc angles are in
        // sixteenths of a degree: each arc runs from −45° to +45°, the quarter that faces right.
        const qreal r = 2.5 + 3.0 * i;
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
    p.restore();
}

void DrawBadge(QPainter &p, QPointF centre, qreal radius, const QString &text, const QColor &fill,
               const QColor &textColor)
{
    p.save();
    p.setPen(Pen(Qt::white, 1.0));
    p.setBrush(fill);
    p.drawEllipse(centre, radius, radius);
    // The label is asked for 1.45 × radius; DrawLabel scales that down by a further 0.74.
    DrawLabel(p, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), text, textColor,
              radius * 1.45);
    p.restore();
}

void DrawTick(QPainter &p, QPointF centre, qreal radius, const QColor &fill)
{
    // Empty text makes DrawLabel return at once, so only the disc is drawn under the mark.
    DrawBadge(p, centre, radius, QString(), fill);
    p.save();
    p.setPen(Pen(Qt::white, radius * 0.38));
    QPainterPath path(centre + QPointF(-radius * 0.5, 0));
    path.lineTo(centre + QPointF(-radius * 0.12, radius * 0.4));
    path.lineTo(centre + QPointF(radius * 0.55, -radius * 0.42));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void DrawCross(QPainter &p, QPointF centre, qreal radius, const QColor &fill)
{
    DrawBadge(p, centre, radius, QString(), fill);
    p.save();
    p.setPen(Pen(Qt::white, radius * 0.36));
    const qreal d = radius * 0.42;
    p.drawLine(centre + QPointF(-d, -d), centre + QPointF(d, d));
    p.drawLine(centre + QPointF(-d, d), centre + QPointF(d, -d));
    p.restore();
}

void DrawLabel(QPainter &p, const QRectF &rect, const QString &text, const QColor &color, qreal pixelSize)
{
    if (text.isEmpty())
        return;
    p.save();
    // Glyphs as paths: they scale with the picture like every other line.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    // The text is laid out at 100 px and then scaled: scale = pixelSize / 100 × 0.74, so pixelSize
    // 10 gives 0.074.
    font.setPixelSize(100);
    QPainterPath glyphs;
    glyphs.addText(0, 0, font, text);
    const QRectF box = glyphs.boundingRect();
    const qreal scale = pixelSize / 100.0 * 0.74;
    QTransform t;
    t.translate(rect.center().x(), rect.center().y());
    t.scale(scale, scale);
    // QTransform applies these steps to a point in reverse order: the glyph box centre is moved to
    // the origin, scaled, then moved to the rect's centre.
    t.translate(-box.center().x(), -box.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(t.map(glyphs));
    p.restore();
}

void DrawArrow(QPainter &p, QPointF from, QPointF to, const QColor &color, qreal width, qreal head)
{
    p.save();
    const QLineF line(from, to);
    // A zero-length line has no direction; the painter is restored and nothing is drawn.
    if (line.length() <= 0) {
        p.restore();
        return;
    }
    const QPointF u = (to - from) / line.length();
    const QPointF n(-u.y(), u.x());
    // The head is 1.3 × head long and 2 × head wide (3.2 gives 4.16 by 6.4). The shaft stops at
    // the head's base, so its round cap stays hidden under the head.
    const QPointF base = to - u * head * 1.3;
    p.setPen(Pen(color, width));
    p.drawLine(from, base);
    QPainterPath tip(to);
    tip.lineTo(base + n * head);
    tip.lineTo(base - n * head);
    tip.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(tip);
    p.restore();
}

void DrawWheel(QPainter &p, QPointF centre, qreal radius, const QColor &rim)
{
    p.save();
    p.setPen(Pen(rim, 1.0));
    p.setBrush(QColor(0x6f, 0x78, 0x82));
    p.drawEllipse(centre, radius, radius);
    p.setBrush(rim);
    // The hub is drawn in the rim colour at 0.32 of the wheel's radius, over the grey tyre.
    p.drawEllipse(centre, radius * 0.32, radius * 0.32);
    p.restore();
}

} // namespace ArtKit
