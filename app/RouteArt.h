// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of the route picture list, drawn as on a track diagram: the leg
// a component sets is lit green, the leg it leaves alone stays grey.
//   1 an empty component, 2 Through, 3 Out left, 4 Out right,
//   5 Another route, 6 the add button.

#include <QIcon>
#include <QSizeF>

class QPainter;

namespace RouteArt {

inline constexpr QSizeF Design{40, 28};
constexpr int First = 1;
constexpr int Last = 6;

// False (nothing drawn) outside First..Last.
bool Paint(QPainter &painter, int index);
QIcon Icon(int index);

} // namespace RouteArt
