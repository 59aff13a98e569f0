// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the record tabs use a window larger or smaller than the one they were
// drawn for. Each record frame keeps to the size its fields read well at
// and sits at the page's top left, so its save button stays beside the
// fields it saves however wide the window; the name boxes give up some
// width in a narrow window (800 pixels) and take it back, up to a whole
// name of wide capitals, as the window grows. On the train tab the unit
// row and the engine box keep their places whether a unit was clicked or
// not, and the empty engine box says what it will show.
//
// Apply runs once the record tabs are built; it changes sizes and places
// only, never what a control does.

class QWidget;

namespace WindowLayout {

void Apply(QWidget *window);

// The empty engine box's text.
inline constexpr char EngineInfoEmpty[] =
    "Click a unit above to see its engine's name, road number, loco type and control type here.";

} // namespace WindowLayout
