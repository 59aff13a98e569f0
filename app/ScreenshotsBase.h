// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated base the screenshot run talks to: `dorvik-basesim`, found
// beside the program, started as a process of its own on a pseudo-terminal
// (serial link only: nothing listens on the network). The pictures then show
// what a user sees with a base on the line: the port open, the base
// answering, records read over the link, the debug text of that exchange.
//
// The base is stopped (and waited for, with a bound) when this goes.

#include <QProcess>
#include <QString>

class ScreenshotsBase {
public:
    ScreenshotsBase() = default;
    ~ScreenshotsBase();
    ScreenshotsBase(const ScreenshotsBase &) = delete;
    ScreenshotsBase &operator=(const ScreenshotsBase &) = delete;

    // Starts the base and waits, at most `boundMs`, until it names its
    // terminal. False with error() set when it is not found or does not start.
    bool Start(int boundMs);
    // The terminal's device path (e.g. "/dev/pts/4").
    QString devicePath() const { return m_device; }
    QString error() const { return m_error; }

    // Where the program looks for it: beside itself, as the build tree and
    // the package both place it.
    static QString ProgramPath();

private:
    QProcess m_process;
    QString m_device;
    QString m_error;
};
