// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of the train picture list: a locomotive as a train unit, in 32
// variants numbered 2..33 as the unit's picture index has them. Indexes
// 2..17 are diesel-type units, 18..33 steam-type ones; within each half,
// index - 2 = 4 x position + lights + 2 x facing, where
//   facing   (flags bit 2 clear) the unit faces right, else left,
//   lights   (flags bit 1) its headlight is on,
//   position (flags bits 4-5) its place in the train: lead, middle, rear,
//            or running alone, shown by the strip under the wheels.

#include <QIcon>
#include <QSizeF>

class QPainter;

namespace TrainUnitArt {

inline constexpr QSizeF Design{48, 28};
constexpr int First = 2;
constexpr int Last = 33;

// False (nothing drawn) outside First..Last.
bool Paint(QPainter &painter, int index);
QIcon Icon(int index);

} // namespace TrainUnitArt
