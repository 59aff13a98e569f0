// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What Dorvik does with its own command line before any window exists:
// --help and --version answer and end without needing a display, and a
// missing display ends in one line that says what to do instead of Qt's
// abort with its plugin list.
//
// Qt's own options (-platform, -style, -display ...) are left for
// QApplication; only the options below are Dorvik's.

#include <QString>
#include <QtGlobal>
#include <thread>

namespace ProgramStart {

struct Options {
    bool help = false;
    bool version = false;
    QString screenshots; // --screenshots FOLDER
    QString error;       // a usage error, for stderr
};

Options Parse(int argc, char *argv[]);

QString VersionText(); // "Dorvik 2.0.0"
QString HelpText();

// Answers --help, --version and usage errors on stdout/stderr and gives
// the exit status; -1 when the program is to start.
int Answer(const Options &options);

// While it lives, a failure of Qt to open any display ends the program with
// exit status 1 and one line on stderr; the platform plugin's warnings are
// held back meanwhile and passed on once the display is open.
class DisplayGuard {
public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard &) = delete;
    DisplayGuard &operator=(const DisplayGuard &) = delete;
};

// Reads the font configuration on a second thread while the display is
// being opened: the first text the window measures would otherwise wait for
// it, and opening a display is mostly waiting for the display server. Join
// before the first widget is made; the destructor joins too. Nothing
// happens where Qt's fonts do not come from fontconfig.
class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;
    void Join();

private:
    std::thread m_thread;
};

// The one line shown when no display could be opened.
QString NoDisplayText();

} // namespace ProgramStart
