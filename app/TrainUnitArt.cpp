// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrainUnitArt.h"

#include "ArtKit.h"
#include "PaintedIconEngine.h"

#include <QPainterPath>

using namespace ArtKit;

namespace {

void Couplers(QPainter &p)
{
    // The couplers sit at the same height at both ends, so a mirrored unit still lines up with its
    // neighbours.
    p.setPen(Pen(Ink(), 1.0));
    p.setBrush(InkSoft());
    p.drawRect(QRectF(0.8, 16.5, 2.6, 1.8));
    p.drawRect(QRectF(44.6, 16.5, 2.6, 1.8));
}

void Headlight(QPainter &p, QPointF at, bool lit)
{
    // The beam spreads from the lamp to the design's right edge at x = 48, reaching 5 units above
    // and 4 below the lamp.
    if (lit)
        DrawBeam(p, at, QPointF(48, at.y() - 5), QPointF(48, at.y() + 4));
    DrawLamp(p, at, 1.7, lit);
}

// A road diesel facing right: long hood, cab, short nose, two trucks.
void Diesel(QPainter &p, bool lit)
{
    // Trucks and wheels are drawn first so that the body path painted after them covers their
    // tops.
    p.setPen(Pen(Ink(), 1.0));
    p.setBrush(InkSoft());
    p.drawRoundedRect(QRectF(8, 20, 11, 2.8), 1, 1);
    p.drawRoundedRect(QRectF(29, 20, 11, 2.8), 1, 1);
    for (qreal x : {11.0, 16.5, 32.0, 37.5})
        DrawWheel(p, QPointF(x, 24), 2.4);

    // The outline runs from a long hood (x 4 to 30, top at 9) up to a cab (x 30 to 40.5, top at
    // 4.5), then down to a short nose ending at x 45.
    QPainterPath body;
    body.moveTo(4, 19.5);
    body.lineTo(4, 10.5);
    body.quadTo(4, 9, 5.5, 9);
    body.lineTo(30, 9);
    body.lineTo(30, 5.5);
    body.quadTo(30, 4.5, 31, 4.5);
    body.lineTo(39.5, 4.5);
    body.quadTo(40.5, 4.5, 40.5, 5.5);
    body.lineTo(40.5, 11);
    body.lineTo(44, 11);
    body.quadTo(45, 11, 45, 12);
    body.lineTo(45, 19.5);
    body.closeSubpath();
    p.setPen(Pen(Ink(), 1.2));
    p.setBrush(Body());
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(Stripe());
    // The stripe is drawn without an outline across the full body width.
    p.drawRect(QRectF(4.6, 15.2, 39.8, 1.7));
    p.setBrush(QColor(0xcf, 0xe3, 0xf2));
    p.setPen(Pen(Ink(), 0.8));
    p.drawRect(QRectF(32, 6.5, 6.5, 4));
    // Hood doors.
    p.setPen(Pen(QColor(0x2b, 0x4d, 0x70), 0.8));
    for (qreal x : {9.0, 14.0, 19.0, 24.0})
        p.drawLine(QPointF(x, 10.5), QPointF(x, 14));
    p.setPen(Pen(Ink(), 1.4));
    // The thick line at y 19.8 draws the frame under the body, wider than the body by half a unit
    // on each side.
    p.drawLine(QPointF(3.5, 19.8), QPointF(45.5, 19.8));
    Couplers(p);
    Headlight(p, QPointF(44.2, 13.2), lit);
}

// A steam locomotive facing right: cab, boiler with stack and dome,
// three drivers, pilot.
void Steam(QPainter &p, bool lit)
{
    // The three drivers are drawn first, so the boiler and running board painted later overlap
    // their tops.
    for (qreal x : {20.0, 27.5, 35.0}) {
        p.setPen(Pen(Fault().darker(110), 1.1));
        p.setBrush(SteamBody());
        p.drawEllipse(QPointF(x, 21.5), 3.6, 3.6);
        p.setBrush(Fault());
        p.drawEllipse(QPointF(x, 21.5), 1.1, 1.1);
    }
    p.setPen(Pen(Ink(), 1.1));
    p.drawLine(QPointF(20, 22.5), QPointF(35, 22.5)); // side rod
    DrawWheel(p, QPointF(41.5, 24), 2.1);
    DrawWheel(p, QPointF(10, 24), 2.1);

    p.setPen(Pen(Ink(), 1.2));
    p.setBrush(SteamBody());
    p.drawRect(QRectF(37, 3.5, 3.2, 6)); // stack
    p.drawRoundedRect(QRectF(16, 8.5, 26, 9), 3, 3); // boiler
    // Qt angles are in sixteenths of a degree, so 0 to 180 * 16 is the upper half of the circle,
    // which forms the dome.
    p.drawChord(QRectF(25, 6, 5.5, 5.5), 0, 180 * 16); // dome
    p.setBrush(InkSoft());
    p.drawRect(QRectF(40.5, 8, 3.5, 10)); // smokebox front
    QPainterPath cab;
    cab.moveTo(6, 18);
    cab.lineTo(6, 5);
    cab.lineTo(4.5, 5);
    cab.lineTo(4.5, 3.5);
    cab.lineTo(18.5, 3.5);
    cab.lineTo(18.5, 5);
    cab.lineTo(17, 5);
    cab.lineTo(17, 18);
    cab.closeSubpath();
    p.setBrush(SteamBody());
    p.drawPath(cab);
    p.setBrush(QColor(0xcf, 0xe3, 0xf2));
    p.setPen(Pen(Ink(), 0.8));
    p.drawRect(QRectF(9, 6.5, 5, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(Fault());
    p.drawRect(QRectF(6, 17.2, 38, 1.4)); // running board
    // The pilot triangle reaches down to rail level at the front, under the headlight.
    const QPointF pilot[] = {{43.5, 18.6}, {47, 24.5}, {42.5, 24.5}};
    p.setPen(Pen(Ink(), 1.0));
    p.setBrush(InkSoft());
    p.drawPolygon(pilot, 3);
    Couplers(p);
    Headlight(p, QPointF(43, 6.5), lit);
}

// Lead, middle, rear: one segment lit; alone: all three.
void PositionStrip(QPainter &p, int position)
{
    for (int i = 0; i < 3; ++i) {
        // Position 3 (running alone) lights all three segments at x 14, 21 and 28; positions 0 to
        // 2 light only their own segment.
        const bool lit = position == 3 || position == i;
        p.setPen(Qt::NoPen);
        p.setBrush(lit ? Go() : Faint());
        p.drawRoundedRect(QRectF(14 + 7 * i, 26.6, 6, 1.4), 0.7, 0.7);
    }
}

} // namespace

namespace TrainUnitArt {

bool Paint(QPainter &painter, int index)
{
    if (index < First || index > Last)
        return false;
    // For example, index 23 gives 21; 21 % 16 = 5, which is steam (21 ≥ 16), lit (5 & 1), facing
    // left (5 & 2 = 0) and position 1, the middle of the train.
    const int variant = (index - First) % 16;
    const bool steam = index - First >= 16;
    const bool lit = (variant & 1) != 0;
    const bool facesRight = (variant & 2) != 0;
    const int position = variant / 4;

    painter.save();
    // The drawing is mirrored about the design's width, so it stays inside the 48-unit frame while
    // facing left.
    if (!facesRight) {
        painter.translate(Design.width(), 0);
        painter.scale(-1, 1);
    }
    if (steam)
        Steam(painter, lit);
    else
        Diesel(painter, lit);
    // Restoring before the strip keeps the position strip unmirrored, reading lead-to-rear from
    // left to right for both facings.
    painter.restore();
    painter.save();
    PositionStrip(painter, position);
    painter.restore();
    return true;
}

QIcon Icon(int index)
{
    // Outside 2..33, a null icon is returned rather than a blank picture.
    if (index < First || index > Last)
        return QIcon();
    // Each index gets its own name, so that no two variants share one.
    return PaintedIconEngine::Icon(
        Design, [index](QPainter &p) { Paint(p, index); }, QStringLiteral("unit-%1").arg(index));
}

} // namespace TrainUnitArt
