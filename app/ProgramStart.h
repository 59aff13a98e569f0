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

// The one line shown when no display could be opened.
QString NoDisplayText();

} // namespace ProgramStart
