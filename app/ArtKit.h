// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one drawing style of Dorvik's own pictures (touch-screen icons, train
// units, route components): dark ink outlines with round ends, amber for a
// light that is on, grey for one that is off, green for a route that is set
// or a test passed, red for a fault. Coordinates are design units; the
// icon engine scales them to the screen.

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace ArtKit {

// Palette.
inline QColor Ink() { return QColor(0x27, 0x31, 0x3d); }
inline QColor InkSoft() { return QColor(0x5b, 0x67, 0x73); }
inline QColor Off() { return QColor(0x9a, 0xa4, 0xae); }
inline QColor OffFill() { return QColor(0xdd, 0xe2, 0xe7); }
inline QColor Lamp() { return QColor(0xf5, 0xb3, 0x00); }
inline QColor LampGlow() { return QColor(0xff, 0xd8, 0x4d, 150); }
inline QColor Beam() { return QColor(0xff, 0xc8, 0x1a, 190); }
inline QColor Go() { return QColor(0x2f, 0x9e, 0x5a); }
inline QColor Fault() { return QColor(0xd9, 0x45, 0x3b); }
inline QColor Door() { return QColor(0x2f, 0x6f, 0xb5); }
inline QColor Streamline() { return QColor(0x1b, 0x8a, 0x9a); }
inline QColor Body() { return QColor(0x3d, 0x6b, 0x99); }
inline QColor BodyLight() { return QColor(0xe9, 0xee, 0xf3); }
inline QColor SteamBody() { return QColor(0x3a, 0x3f, 0x46); }
inline QColor Stripe() { return QColor(0xf2, 0xc1, 0x2e); }
inline QColor Faint() { return QColor(0xb8, 0xc1, 0xca); }

// An ink pen of the given width (round caps and joins).
QPen Pen(const QColor &color, qreal width);

// A lamp: a disc, lit (amber with a glow) or off (grey outline).
void DrawLamp(QPainter &p, QPointF centre, qreal radius, bool lit);
// Short rays around a centre, from radius r1 to r2.
void DrawRays(QPainter &p, QPointF centre, qreal r1, qreal r2, int count, qreal startDegrees = 0,
              qreal spanDegrees = 360, const QColor &color = Lamp());
// A soft light cone from `apex` spreading towards `a` and `b`.
void DrawBeam(QPainter &p, QPointF apex, QPointF a, QPointF b);
// Sound waves: `count` arcs to the right of `centre`.
void DrawWaves(QPainter &p, QPointF centre, int count, const QColor &color);
// A small round badge with a letter or number in it.
void DrawBadge(QPainter &p, QPointF centre, qreal radius, const QString &text, const QColor &fill,
               const QColor &textColor = Qt::white);
// A tick or a cross in a badge.
void DrawTick(QPainter &p, QPointF centre, qreal radius, const QColor &fill);
void DrawCross(QPainter &p, QPointF centre, qreal radius, const QColor &fill);
// Text centred in a rect, bold, in design units.
void DrawLabel(QPainter &p, const QRectF &rect, const QString &text, const QColor &color, qreal pixelSize);
// An arrow from `from` to `to` with a solid head.
void DrawArrow(QPainter &p, QPointF from, QPointF to, const QColor &color, qreal width = 1.8, qreal head = 3.2);
// A wheel.
void DrawWheel(QPainter &p, QPointF centre, qreal radius, const QColor &rim = Ink());

} // namespace ArtKit
