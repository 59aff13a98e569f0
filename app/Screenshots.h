// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `Dorvik --screenshots DIR`: renders the main window on each of its tabs,
// with the debug panel folded and open, the record tabs at 800x600,
// 1280x800, 1920x1200 and maximised, the about box and the loading popup
// into DIR as PNG files, so the program can be looked at without a display;
// and sheets of every touch-screen icon at 1x and 2x (icons-1x.png, icons-2x.png).
//
// The window talks to a base on the line for them: dorvik-basesim, started beside
// the program on a pseudo-terminal and chosen as COM1 in a private settings
// file (ScreenshotsBase). The run waits, each step with a bound, until the
// status bar shows the port open and the base answering, then opens each
// record tab so its records are read over the line as a user's click reads
// them: the loading popup is drawn during the first read, the tabs after,
// the debug panel with the exchange of those reads in it, and the connection
// dialog listing the base's port. The records shown are the simulated base's
// sample database: an engine with touch-screen icons, a train of three units
// with one unit's engine information, a route with components, the base
// record, and once more the engine tab with changes not yet saved.
//
// What the window showed is reported on standard output as it is drawn:
// "picture NAME: PORT | BASE | STATUS" for each picture of the main window,
// "records read: ...", "connections dialog lists: ..." and the debug text,
// one "debug| " line each. A base that is missing, does not answer or is not
// read in time, and any message the window shows, fail the run.

#include <QString>

class Screenshots {
public:
    // 0 when every picture was written.
    static int Run(const QString &folder);
};
