#pragma once
// `Dorvik --screenshots DIR`: renders the main window on each of its tabs,
// with the debug panel folded and open, the about box and the loading popup
// into DIR as PNG files, so the program can be looked at without a display;
// and sheets of every touch-screen icon at 1x and 2x (icons-1x.png, icons-2x.png).
//
// The record tabs are shown filled from the simulated base's sample
// database, put straight into the memory image as a finished load would
// leave it: an engine with touch-screen icons, a train of three units with
// one unit's engine information, a route with components, the base record,
// and once more the engine tab with changes not yet saved.
//
// The run uses a private settings file in a temporary folder and a virtual
// clock with no link wired in: no timer fires by itself and no port or
// socket is opened.

#include <QString>

class Screenshots {
public:
    // 0 when every picture was written.
    static int Run(const QString &folder);
};
