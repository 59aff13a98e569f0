// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The port doctor: when the base cannot be reached, say why and what to do.
//
// The usual reasons lie outside the program: the device is not there, the
// user may not open it (or joined its group but has not logged in again),
// another program holds it, a braille-display or modem service grabs USB
// serial adapters, a lock file was left behind. The checks below look at
// those in that order, then let the base (or the network module) answer.
//
// How this works
//   - Everything the checks know about the machine comes through a
//     SystemProbe (SystemProbe.h); the checks themselves are pure, so a
//     fake system in the tests gives every result its exact text.
//   - Nothing is changed: a stale lock is reported with the command that
//     removes it, never removed. Only the named device or host is touched,
//     and only by the answer check, which is skipped while an earlier check
//     failed (an open then would fail for a known reason, or, with a stale
//     lock, the serial layer would clear the lock itself).
//   - The answer check is handed in (AnswerProbe): it needs the whole link
//     machinery, which lives above this layer.

#include "ComPortPaths.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Settings;
class SystemProbe;

namespace PortDoctor {

enum class Verdict { Pass, Fail, Skipped };

struct Result {
    QString check;  // "Device", "Access", ...
    Verdict verdict = Verdict::Skipped;
    QString detail; // what was found
    QString fix;    // what to do about it; empty when the check passed
};

// What to examine: a device, a port number or a host. A port number alone
// goes through the port rule (the [Ports] entries of `settings`, then the
// devices in the probe's device folder); with a device beside it, it only
// names the device in the report.
struct Target {
    QString device;
    int port = 0;
    QString host; // ADDR[:PORT]
};

// What the link machinery found when it tried the device or the host.
struct LinkAnswer {
    bool opened = false;     // port opened / connection accepted
    QString openError;       // why not
    bool answered = false;   // ping answered at 9600 / a packet of the module
    bool dropped = false;    // the module dropped the connection at once
    bool highSpeedTried = false;
    bool highSpeed = false;  // a read at 57600 came through
    QString highSpeedError;  // the action's status when it did not
    bool cancelled = false;  // the user stopped the check (Ctrl-C)
};
using AnswerProbe = std::function<LinkAnswer(const QString &deviceOrHost, bool network)>;

// The device path the target names (empty: none behind the port number).
QString DevicePath(const Target &target, const Settings *settings, const SystemProbe &probe);

// How the target reads in the report ("/dev/ttyUSB0 (COM1)", "127.0.0.1:50001").
QString TargetLabel(const Target &target, const Settings *settings, const SystemProbe &probe);

// The serial checks that need no open: device, access, other programs,
// services, lock file.
QList<Result> SystemChecks(const Target &target, const Settings *settings, const SystemProbe &probe);

// The answer check's results from what the link found.
QList<Result> SerialAnswerResults(const QString &device, const LinkAnswer &answer);
QList<Result> NetworkAnswerResults(const QString &host, const LinkAnswer &answer);

// Every check in order; `answer` may be empty (the answer checks are then
// skipped).
QList<Result> Run(const Target &target, const Settings *settings, const SystemProbe &probe,
                  const AnswerProbe &answer);

bool AllPassed(const QList<Result> &results);

// The report: one line per check ("[ OK ] Device: ..."), each failure
// followed by its fix.
QString ReportText(const QList<Result> &results);

// The lock file name the serial layer uses for a device ("LCK..ttyUSB0").
QString LockName(const QString &canonicalDevice);

} // namespace PortDoctor
