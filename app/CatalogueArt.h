// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of the 39 touch-screen icons of the catalogue, drawn by code in
// one style: each names what the key does on the handheld (lights, horn,
// doors, markers, the B unit's breakdown, freight sounds), the "On" icon lit
// and its "Off" twin dark.

#include <QIcon>
#include <QSizeF>

class QPainter;

namespace CatalogueArt {

inline constexpr QSizeF Design{32, 32};

// Draws icon `number` in design units; false (nothing drawn) for a number
// the catalogue has no picture for.
bool Paint(QPainter &painter, int number);
// The icon of a catalogued number; a null icon otherwise.
QIcon Icon(int number);
// What a key shows before any record: the blank icon 255.
QIcon StartPicture();

} // namespace CatalogueArt
