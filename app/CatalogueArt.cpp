// SPDX-License-Identifier: GPL-3.0-or-later
#include "CatalogueArt.h"

#include "ArtKit.h"
#include "IconCatalogue.h"
#include "PaintedIconEngine.h"

#include <QPainterPath>

using namespace ArtKit;

namespace {

// ---------------------------------------------------------------- shapes

void BlankKey(QPainter &p, bool erased)
{
    // Both blank keys are the same unfilled rounded square: dashed for 255 and solid for 0.
    QPen pen = Pen(Faint(), 1.4);
    if (erased)
        pen.setDashPattern({2.0, 2.0});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(5, 5, 22, 22), 4, 4);
}

void Horn(QPainter &p)
{
    // A closed outline: a stem from x 4 to 12 that flares into a bell reaching from y 7 to 25 at x
    // 20. The waves then start at the bell's end.
    QPainterPath horn;
    horn.moveTo(4, 13.5);
    horn.lineTo(12, 13.5);
    horn.lineTo(20, 7);
    horn.lineTo(20, 25);
    horn.lineTo(12, 18.5);
    horn.lineTo(4, 18.5);
    horn.closeSubpath();
    p.setPen(Pen(Ink(), 1.4));
    p.setBrush(QColor(0xd4, 0xa7, 0x2c));
    p.drawPath(horn);
    // A small post hangs below the stem.
    p.drawRect(QRectF(6, 18.5, 2.5, 6));
    DrawWaves(p, QPointF(20, 16), 2, Ink());
}

void Hazard(QPainter &p, bool on)
{
    // The rays are painted before the triangle, so the triangle covers wherever they overlap.
    if (on) {
        DrawRays(p, QPointF(16, 18), 12.5, 15, 3, 150, 60, Fault());
        DrawRays(p, QPointF(16, 18), 12.5, 15, 3, -30, 60, Fault());
    }
    QPainterPath tri;
    tri.moveTo(16, 4.5);
    tri.lineTo(28, 26);
    tri.lineTo(4, 26);
    tri.closeSubpath();
    p.setPen(Pen(on ? Ink() : Off(), 1.6));
    p.setBrush(on ? Lamp() : OffFill());
    p.drawPath(tri);
    const QColor mark = on ? Ink() : Off();
    // The exclamation mark is a stroke and a dot, in ink when on and grey when off.
    p.setPen(Pen(mark, 2.4));
    p.drawLine(QPointF(16, 11.5), QPointF(16, 18.5));
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawEllipse(QPointF(16, 22.3), 1.4, 1.4);
}

void Strobe(QPainter &p, bool on)
{
    // The rays come first, so the base and the dome paint over them.
    if (on)
        DrawRays(p, QPointF(16, 17), 10, 14, 7, 0, 180);
    p.setPen(Pen(Ink(), 1.4));
    p.setBrush(InkSoft());
    p.drawRoundedRect(QRectF(8, 21, 16, 5), 1.2, 1.2);
    QPainterPath dome;
    dome.moveTo(10, 21);
    // In Qt's angles, 90 is the top. Starting at 180 with a sweep of -180 runs left, over the top
    // and to the right, giving the upper half of the 12-by-20 ellipse. The dome rises from its
    // base line at y 21 to y 11.
    dome.arcTo(QRectF(10, 11, 12, 20), 180, -180);
    dome.closeSubpath();
    p.setPen(Pen(on ? Ink() : Off(), 1.4));
    p.setBrush(on ? QColor(0xff, 0xf6, 0xd0) : OffFill());
    p.drawPath(dome);
    // When on, a small lit lamp sits in the middle of the dome.
    if (on)
        DrawLamp(p, QPointF(16, 17), 2.3, true);
}

// Side of a locomotive's body with two lamps below it, lighting the ground.
void Ground(QPainter &p, bool on)
{
    // The beams are painted first, so the body and lamps drawn after them cover the beams' tops.
    if (on) {
        DrawBeam(p, QPointF(10, 18), QPointF(3, 27), QPointF(15, 27));
        DrawBeam(p, QPointF(22, 18), QPointF(17, 27), QPointF(29, 27));
    }
    p.setPen(Pen(Ink(), 1.4));
    p.setBrush(Body());
    p.drawRoundedRect(QRectF(3, 7, 26, 9), 1.5, 1.5);
    p.setBrush(Stripe());
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(4, 12, 24, 1.6));
    DrawLamp(p, QPointF(10, 18), 1.9, on);
    DrawLamp(p, QPointF(22, 18), 1.9, on);
    p.setPen(Pen(Ink(), 1.6));
    // The ground line at y 28 lies under the beams' lower edge at 27.
    p.drawLine(QPointF(2, 28), QPointF(30, 28));
}

// An oscillating headlight: a lamp housing whose beam swings from side to
// side. On: the beam fans out both ways and the swing arrow is amber; off:
// a grey lens, no beam, a grey arrow.
void Mars(QPainter &p, bool on)
{
    const QPointF lens(16, 12);
    // Two beams run from the lens to opposite top corners, beneath the housing that is drawn over
    // them.
    if (on) {
        DrawBeam(p, lens, QPointF(0, 0), QPointF(7, 27));
        DrawBeam(p, lens, QPointF(32, 0), QPointF(25, 27));
    }
    // The housing.
    p.setPen(Pen(Ink(), 1.4));
    p.setBrush(InkSoft());
    p.drawRoundedRect(QRectF(9, 5, 14, 14), 3, 3);
    // The outer lens has radius 4.6. When lit, a 2.0 lamp inside it adds a bright core.
    DrawLamp(p, lens, 4.6, on);
    if (on)
        DrawLamp(p, lens, 2.0, true);
    // The swing: a curved double-headed arrow below.
    const QColor swing = on ? Lamp() : Off();
    QPainterPath arc;
    arc.moveTo(7, 23);
    arc.quadTo(16, 30.5, 25, 23);
    // When on, a thick ink stroke and then a thinner amber stroke on the same path make an
    // outlined arc. When off, a single thin grey stroke is drawn.
    p.setPen(Pen(on ? Ink() : swing, on ? 3.6 : 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    if (on) {
        p.setPen(Pen(swing, 2.2));
        p.drawPath(arc);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(on ? Ink() : swing);
    // The two arrowheads sit at the arc's ends, filled in ink when on and grey when off.
    const QPointF left[3] = {QPointF(4, 20.5), QPointF(10, 21.5), QPointF(6.5, 26.5)};
    const QPointF right[3] = {QPointF(28, 20.5), QPointF(22, 21.5), QPointF(25.5, 26.5)};
    p.drawPolygon(left, 3);
    p.drawPolygon(right, 3);
}

void Bulb(QPainter &p, bool on, const QString &label)
{
    if (on)
        DrawRays(p, QPointF(16, 12.5), 10, 13.5, 5, 0, 180);
    p.setPen(Pen(on ? Ink() : Off(), 1.4));
    // When lit, a glow disc of radius 10 is drawn without an outline behind the bulb of radius
    // 7.5.
    if (on) {
        p.setBrush(LampGlow());
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(16, 12.5), 10, 10);
        p.setPen(Pen(Ink(), 1.4));
    }
    p.setBrush(on ? Lamp() : OffFill());
    p.drawEllipse(QPointF(16, 12.5), 7.5, 7.5);
    p.setBrush(InkSoft());
    p.setPen(Pen(Ink(), 1.2));
    // The screw base carries two thread lines across it.
    p.drawRoundedRect(QRectF(12.5, 20, 7, 7), 1.2, 1.2);
    p.drawLine(QPointF(12.5, 22.4), QPointF(19.5, 22.4));
    p.drawLine(QPointF(12.5, 24.6), QPointF(19.5, 24.6));
    // The label is centred in the bulb. PaintIcon passes "1" for icons 10 and 11.
    DrawLabel(p, QRectF(10, 6.5, 12, 12), label, on ? Ink() : Off(), 11);
}

// A car side with a sliding door near one end, open (dark doorway, panel
// pushed aside, arrow outwards) or closed (panel in place, arrow inwards).
void Doors(QPainter &p, bool open, bool left, bool streamlined)
{
    const QRectF body(3, 8, 26, 15);
    p.setPen(Pen(Ink(), 1.4));
    p.setBrush(BodyLight());
    // The streamlined body rounds its upper corners with quadTo curves and carries a stripe near
    // its foot. The plain body is a rounded rectangle.
    if (streamlined) {
        QPainterPath shape;
        shape.moveTo(3, 23);
        shape.lineTo(3, 13);
        shape.quadTo(4, 8, 10, 8);
        shape.lineTo(22, 8);
        shape.quadTo(28, 8, 29, 13);
        shape.lineTo(29, 23);
        shape.closeSubpath();
        p.drawPath(shape);
        p.setPen(Qt::NoPen);
        p.setBrush(Streamline());
        p.drawRect(QRectF(3.7, 19, 24.6, 2));
    } else {
        p.drawRoundedRect(body, 2, 2);
    }
    // Windows on the side away from the door.
    p.setPen(Qt::NoPen);
    p.setBrush(InkSoft());
    // A left door sits at x 6 with windows at x 17 and 22. A right door sits at x 20 with windows
    // at x 6 and 11.
    const qreal wx = left ? 17 : 6;
    p.drawRoundedRect(QRectF(wx, 11, 3.5, 3.5), 0.8, 0.8);
    p.drawRoundedRect(QRectF(wx + 5, 11, 3.5, 3.5), 0.8, 0.8);

    const QColor panel = streamlined ? Streamline() : Door();
    const QRectF doorway(left ? 6 : 20, 10.5, 6, 12.5);
    p.setPen(Pen(Ink(), 1.2));
    // Open shows a dark doorway, with the panel moved 5 towards the car's middle and inset by 0.8.
    // Closed shows the panel filling the doorway, with a centre seam.
    if (open) {
        p.setBrush(Ink());
        p.drawRect(doorway);
        p.setBrush(panel);
        p.drawRect(doorway.translated(left ? 5 : -5, 0).adjusted(0.8, 0.8, -0.8, -0.8));
    } else {
        p.setBrush(panel);
        p.drawRect(doorway);
        p.drawLine(QPointF(doorway.center().x(), doorway.top()), QPointF(doorway.center().x(), doorway.bottom()));
    }
    const qreal cx = doorway.center().x();
    // dir is -1 for a left door. Example: that doorway's centre is 9, so the open arrow runs from
    // 11 out to 2, and the closed arrow runs from 2 in to 10.
    const qreal dir = left ? -1 : 1;
    if (open)
        DrawArrow(p, QPointF(cx - dir * 2, 27.5), QPointF(cx + dir * 7, 27.5), Go(), 1.6, 2.4);
    else
        DrawArrow(p, QPointF(cx + dir * 7, 27.5), QPointF(cx - dir * 1, 27.5), InkSoft(), 1.6, 2.4);
}

void DogHouse(QPainter &p, bool on)
{
    const QPointF roof[] = {{6, 15}, {16, 6}, {26, 15}};
    p.setPen(Pen(Ink(), 1.4));
    // The roof is a darker shade of the Fault colour.
    p.setBrush(Fault().darker(130));
    p.drawPolygon(roof, 3);
    p.setBrush(QColor(0x8c, 0x5a, 0x3c));
    p.drawRect(QRectF(9, 15, 14, 12));
    // The window shows the light.
    const QRectF window(13, 17.5, 6, 5.5);
    // When on, the glow goes behind the window and the rays go on top of it.
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(LampGlow());
        p.drawEllipse(window.center(), 6, 6);
    }
    p.setPen(Pen(Ink(), 1.2));
    p.setBrush(on ? Lamp() : OffFill());
    p.drawRect(window);
    if (on)
        DrawRays(p, window.center(), 8.5, 11, 3, 200, 140);
}

// Rear of a tender with a marker lamp at each upper corner.
void TenderMarkers(QPainter &p, bool on)
{
    p.setPen(Pen(Ink(), 1.4));
    p.setBrush(SteamBody());
    // The tender body, buffer beam, two wheels and a faint line at y 14 are drawn before the
    // lamps, so the lamps sit over the body's corners.
    p.drawRoundedRect(QRectF(7, 10, 18, 14), 1.5, 1.5);
    p.setBrush(InkSoft());
    p.drawRect(QRectF(10, 24, 12, 2.5));
    DrawWheel(p, QPointF(11, 27.5), 2.2);
    DrawWheel(p, QPointF(21, 27.5), 2.2);
    p.setPen(Pen(Faint(), 1.0));
    p.drawLine(QPointF(9, 14), QPointF(23, 14));
    DrawLamp(p, QPointF(7.5, 7.5), 2.6, on);
    DrawLamp(p, QPointF(24.5, 7.5), 2.6, on);
}

// Front of a locomotive's cab.
void CabFront(QPainter &p)
{
    // CabFront is shared by EngineMarkers and Ditch.
    QPainterPath cab;
    cab.moveTo(6, 27);
    cab.lineTo(6, 12);
    cab.lineTo(10.5, 6);
    cab.lineTo(21.5, 6);
    cab.lineTo(26, 12);
    cab.lineTo(26, 27);
    cab.closeSubpath();
    p.setPen(Pen(Ink(), 1.4));
    p.setBrush(Body());
    p.drawPath(cab);
    p.setBrush(QColor(0xcf, 0xe3, 0xf2));
    p.setPen(Pen(Ink(), 1.0));
    p.drawRect(QRectF(9, 9.5, 6, 4.5));
    p.drawRect(QRectF(17, 9.5, 6, 4.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Stripe());
    p.drawRect(QRectF(6.7, 19, 18.6, 2));
}

// Marker lamps on brackets at the cab's upper corners. On: large amber
// lamps with rays; off: grey lamps.
void EngineMarkers(QPainter &p, bool on)
{
    CabFront(p);
    p.setPen(Pen(Ink(), 1.4));
    // Short brackets run from the cab's upper sides out to the lamps.
    p.drawLine(QPointF(6, 12.5), QPointF(4.5, 11));
    p.drawLine(QPointF(26, 12.5), QPointF(27.5, 11));
    if (on) {
        DrawRays(p, QPointF(5, 8.5), 5.5, 8, 3, 150, 80);
        DrawRays(p, QPointF(27, 8.5), 5.5, 8, 3, -50, 80);
    }
    DrawLamp(p, QPointF(5, 8.5), 3.4, on);
    DrawLamp(p, QPointF(27, 8.5), 3.4, on);
    if (!on) {
        // An unlit lens has no shine; a dark centre says so at any size.
        p.setPen(Qt::NoPen);
        p.setBrush(Off());
        p.drawEllipse(QPointF(5, 8.5), 1.3, 1.3);
        p.drawEllipse(QPointF(27, 8.5), 1.3, 1.3);
    }
}

void Ditch(QPainter &p, bool on)
{
    if (on) {
        // The beams run from each lamp down to the bottom edge at y 32, spreading outward: from 0
        // to 9 on the left and from 23 to 32 on the right.
        DrawBeam(p, QPointF(9, 24), QPointF(0, 32), QPointF(9, 32));
        DrawBeam(p, QPointF(23, 24), QPointF(23, 32), QPointF(32, 32));
    }
    CabFront(p);
    // Pilot below the cab with the two ditch lights.
    p.setPen(Pen(Ink(), 1.2));
    p.setBrush(InkSoft());
    p.drawRect(QRectF(5, 22, 22, 4));
    DrawLamp(p, QPointF(9, 24), 2.1, on);
    DrawLamp(p, QPointF(23, 24), 2.1, on);
}

void Rule17(QPainter &p, bool on)
{
    if (on)
        DrawBeam(p, QPointF(12, 12), QPointF(31, 4), QPointF(31, 20));
    // The lamp's centre is at x 11, and the beam starts at x 12, inside the lamp.
    DrawLamp(p, QPointF(11, 12), 5.5, on);
    if (on) {
        // Dimmed: the lamp's lower half shaded.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x27, 0x31, 0x3d, 60));
        QPainterPath half;
        half.moveTo(5.5, 12);
        // Starting at 180 with a sweep of +180 passes 270, the bottom in Qt's angles, so the
        // closed path is the lower half of the lamp's 11-unit circle.
        half.arcTo(QRectF(5.5, 6.5, 11, 11), 180, 180);
        half.closeSubpath();
        p.drawPath(half);
    }
    // The "17" badge is in ink when on and grey when off.
    DrawBadge(p, QPointF(22, 23), 7, QStringLiteral("17"), on ? Ink() : Off());
}

// A cab-less booster unit, side view.
void BUnit(QPainter &p)
{
    p.setPen(Pen(Ink(), 1.4));
    p.setBrush(Body());
    p.drawRoundedRect(QRectF(2, 11, 26, 10), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Stripe());
    p.drawRect(QRectF(3, 16.5, 24, 1.6));
    p.setBrush(InkSoft());
    p.drawRect(QRectF(5, 21, 7, 2.4));
    p.drawRect(QRectF(18, 21, 7, 2.4));
    // Four wheels, two under each truck.
    for (qreal x : {6.0, 11.0, 19.0, 24.0})
        DrawWheel(p, QPointF(x, 25), 2.1);
}

void Bolt(QPainter &p, QPointF c, qreal r)
{
    DrawBadge(p, c, r, QString(), Fault());
    QPainterPath bolt;
    // The bolt's points are scaled from r, so it fits any badge size.
    bolt.moveTo(c + QPointF(0.8, -r * 0.72));
    bolt.lineTo(c + QPointF(-r * 0.42, r * 0.1));
    bolt.lineTo(c + QPointF(0, r * 0.1));
    bolt.lineTo(c + QPointF(-0.8, r * 0.72));
    bolt.lineTo(c + QPointF(r * 0.42, -r * 0.1));
    bolt.lineTo(c + QPointF(0, -r * 0.1));
    bolt.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(bolt);
}

void ResetArrow(QPainter &p, QPointF c, qreal r)
{
    DrawBadge(p, c, r, QString(), Go());
    const qreal a = r * 0.55;
    p.setPen(Pen(Qt::white, r * 0.3));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree. It starts at 60 and sweeps 270, leaving a
    // 90-degree gap at the upper right for the head.
    p.drawArc(QRectF(c.x() - a, c.y() - a, 2 * a, 2 * a), 60 * 16, 270 * 16);
    QPainterPath head;
    // tip is the arc's point at 60 degrees. cos 60 is 0.5 and sin 60 is about 0.87, and y is
    // negated because Qt's y grows downward.
    const QPointF tip = c + QPointF(a * 0.5, -a * 0.87);
    head.moveTo(tip + QPointF(r * 0.42, 0));
    head.lineTo(tip + QPointF(-r * 0.12, -r * 0.38));
    head.lineTo(tip + QPointF(-r * 0.1, r * 0.38));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(head);
}

void Boxcar(QPainter &p, bool on, const QString &option)
{
    p.setPen(Pen(Ink(), 1.4));
    p.setBrush(QColor(0xa5, 0x50, 0x2f));
    p.drawRect(QRectF(2, 11, 18, 12));
    p.setPen(Pen(QColor(0x6e, 0x32, 0x1c), 1.0));
    p.drawRect(QRectF(8, 13, 6, 10));
    p.drawLine(QPointF(11, 13), QPointF(11, 23));
    DrawWheel(p, QPointF(5.5, 25.5), 2.1);
    DrawWheel(p, QPointF(16.5, 25.5), 2.1);
    // The waves are in ink when on. When off they are grey, with a Fault-coloured slash drawn
    // across them.
    DrawWaves(p, QPointF(19, 17), 2, on ? Ink() : Off());
    if (!on) {
        p.setPen(Pen(Fault(), 1.8));
        p.drawLine(QPointF(21.5, 23.5), QPointF(29.5, 10.5));
    }
    // The option letter sits on a badge at the upper left, in Go when on and grey when off.
    DrawBadge(p, QPointF(7, 6.5), 5, option, on ? Go() : Off());
}

void PaintIcon(QPainter &p, int number)
{
    // Paired numbers share a shape, and the lower number of each pair is the lit one. Example: 2
    // gives Hazard on and 3 gives Hazard off. Numbers with no case draw nothing.
    switch (number) {
    case 0: BlankKey(p, false); break;
    case 255: BlankKey(p, true); break;
    case 1: Horn(p); break;
    case 2: case 3: Hazard(p, number == 2); break;
    case 4: case 5: Strobe(p, number == 4); break;
    case 6: case 7: Ground(p, number == 6); break;
    case 8: case 9: Mars(p, number == 8); break;
    case 10: case 11: Bulb(p, number == 10, QStringLiteral("1")); break;
    // Cases 19 to 22 are plain cars and cases 53 to 56 are streamlined. In both runs the order is
    // left door open, left door closed, right door open, right door closed.
    case 19: Doors(p, true, true, false); break;
    case 20: Doors(p, false, true, false); break;
    case 21: Doors(p, true, false, false); break;
    case 22: Doors(p, false, false, false); break;
    case 23: case 24: DogHouse(p, number == 23); break;
    case 25: case 26: TenderMarkers(p, number == 25); break;
    case 27: case 28: EngineMarkers(p, number == 27); break;
    case 29: case 30: Ditch(p, number == 29); break;
    case 32: case 33: Rule17(p, number == 32); break;
    // Cases 43 to 46 share the B unit, with a badge at its upper right: a bolt, a reset arrow, a
    // cross and a tick.
    case 43: BUnit(p); Bolt(p, QPointF(24.5, 8), 6.5); break;
    case 44: BUnit(p); ResetArrow(p, QPointF(24.5, 8), 6.5); break;
    case 45: BUnit(p); DrawCross(p, QPointF(24.5, 8), 6.5, Fault()); break;
    case 46: BUnit(p); DrawTick(p, QPointF(24.5, 8), 6.5, Go()); break;
    case 53: Doors(p, true, true, true); break;
    case 54: Doors(p, false, true, true); break;
    case 55: Doors(p, true, false, true); break;
    case 56: Doors(p, false, false, true); break;
    case 61: case 62: Boxcar(p, number == 61, QStringLiteral("A")); break;
    case 63: case 64: Boxcar(p, number == 63, QStringLiteral("B")); break;
    default: break;
    }
}

} // namespace

namespace CatalogueArt {

bool Paint(QPainter &painter, int number)
{
    // Uncatalogued numbers return false before the painter is touched. save and restore keep the
    // pens and brushes set by the shapes from reaching the caller.
    if (!IconCatalogue::IsCatalogued(number))
        return false;
    painter.save();
    PaintIcon(painter, number);
    painter.restore();
    return true;
}

QIcon Icon(int number)
{
    if (!IconCatalogue::IsCatalogued(number))
        return QIcon();
    // The engine repaints through Paint at whatever size it is asked for, and each number gets its
    // own name string.
    return PaintedIconEngine::Icon(
        Design, [number](QPainter &p) { Paint(p, number); }, QStringLiteral("tsdb-%1").arg(number));
}

QIcon StartPicture()
{
    return Icon(IconCatalogue::BlankIcon);
}

} // namespace CatalogueArt
