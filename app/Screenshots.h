#pragma once
// `Dorvik --screenshots DIR`: renders the main window on each of its tabs,
// with the debug panel folded and open, the about box and the loading popup
// into DIR as PNG files, so the program can be looked at without a display.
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
