// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortDoctor.h"

#include "SystemProbe.h"

#include <algorithm>

namespace PortDoctor {

namespace {

// The check names are the first column of the report and the key each Result carries; SystemChecks
// emits Device, Access, Other programs, Services and Lock file in that order, and Run then adds
// either the two serial or the two network answer checks.
const QString DeviceCheck = QStringLiteral("Device");
const QString AccessCheck = QStringLiteral("Access");
const QString HoldersCheck = QStringLiteral("Other programs");
const QString ServicesCheck = QStringLiteral("Services");
const QString LockCheck = QStringLiteral("Lock file");
const QString LowSpeedCheck = QStringLiteral("Base at 9600");
const QString HighSpeedCheck = QStringLiteral("Base at 57600");
const QString ConnectCheck = QStringLiteral("Module connection");
const QString ModuleAnswerCheck = QStringLiteral("Module answer");

// A passing result carries an empty fix, so ReportText prints no "Fix:" line under it.
Result Pass(const QString &check, const QString &detail)
{
    return Result{check, Verdict::Pass, detail, QString()};
}

Result Fail(const QString &check, const QString &detail, const QString &fix)
{
    return Result{check, Verdict::Fail, detail, fix};
}

// A skipped result keeps its reason in the detail field and leaves the fix empty.
Result Skip(const QString &check, const QString &why)
{
    return Result{check, Verdict::Skipped, why, QString()};
}

// NotTried marks a check blocked by an earlier failure, while the plain "Not tried." used in Run
// marks a missing answer probe, so the report tells the two apart.
const QString NotTried = QStringLiteral("Not tried: an earlier check failed.");
const QString Cancelled = QStringLiteral("Cancelled.");

// A process with no known name prints as "? (process 1234)".
QString ProcessText(const ProcessEntry &p)
{
    return QStringLiteral("%1 (process %2)").arg(p.name.isEmpty() ? QStringLiteral("?") : p.name).arg(p.pid);
}

// Linear scan where the first matching pid wins; the pointer points into `processes` and is valid
// only while that list lives unchanged.
const ProcessEntry *FindProcess(const QList<ProcessEntry> &processes, qint64 pid)
{
    for (const ProcessEntry &p : processes) {
        if (p.pid == pid)
            return &p;
    }
    return nullptr;
}

// Fails when the target yielded no path or the path does not exist; otherwise it passes and
// describes whatever sysfs knows about the adapter.
Result DeviceResult(const Target &target, const QString &path, const SystemProbe &probe)
{
    // An empty path means the target named no device and its port number matched neither a [Ports]
    // entry nor a listed device (see DevicePath below).
    if (path.isEmpty())
        return Fail(DeviceCheck, QStringLiteral("No serial device is assigned to COM%1.").arg(target.port),
                    QStringLiteral("Plug the adapter in (ls /dev/ttyUSB* /dev/ttyACM* lists the serial devices), "
                                   "or name its device with a COM%1=/dev/... entry in the section [Ports] of the "
                                   "settings.")
                        .arg(target.port));
    if (!probe.Exists(path))
        return Fail(DeviceCheck, QStringLiteral("%1 does not exist.").arg(path),
                    QStringLiteral("Plug the adapter in and check the name: ls -l /dev/serial/by-id/ lists the "
                                   "USB serial adapters that are plugged in, ls /dev/ttyUSB* /dev/ttyACM* their "
                                   "devices."));
    // When the resolved name differs from the given one it follows in parentheses, e.g.
    // "/dev/serial/by-id/usb-X exists (/dev/ttyUSB0)" for a link that resolves to /dev/ttyUSB0.
    const QString real = probe.Canonical(path);
    QString detail = path + QStringLiteral(" exists");
    if (real != path)
        detail += QStringLiteral(" (%1)").arg(real);
    // Adapter facts are looked up by the resolved node, not by the name the user gave.
    const AdapterFacts adapter = probe.Adapter(real);
    if (!adapter.known) {
        detail += QStringLiteral(": no adapter behind it in sysfs (a pseudo-terminal or a virtual port).");
    } else {
        QStringList parts;
        parts << (adapter.description.isEmpty() ? QStringLiteral("serial port") : adapter.description);
        if (!adapter.driver.isEmpty())
            parts << QStringLiteral("driver ") + adapter.driver;
        if (!adapter.usbId.isEmpty())
            parts << QStringLiteral("USB ") + adapter.usbId;
        // Parts missing from sysfs are left out; with an empty description, a driver D and no USB
        // id the detail ends in ": serial port, driver D."
        detail += QStringLiteral(": ") + parts.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    return Pass(DeviceCheck, detail);
}

// Goes from the most specific advice to the most general: pass when the probe says the user may
// open the node, then the two group cases, then the owner-based advice from ComPortPaths.
Result AccessResult(const QString &path, const SystemProbe &probe)
{
    const ComPortPaths::DeviceOwner owner = probe.Owner(path);
    const QString user = probe.UserName();
    if (probe.MayOpen(path))
        return Pass(AccessCheck,
                    owner.known ? QStringLiteral("%1 may read and write %2 (group %3).").arg(user, path, owner.group)
                                : QStringLiteral("%1 may read and write %2.").arg(user, path));
    // Group advice is given only when JoinableGroup accepts the owner; for any other group both
    // branches below are skipped and the general failure follows.
    if (owner.known && ComPortPaths::JoinableGroup(owner)) {
        // Two group lists are compared: the account's from the group database and the ones this
        // login session runs with.
        const bool inAccount = probe.AccountGroups().contains(owner.group);
        const bool inSession = probe.SessionGroups().contains(owner.group);
        // The group database has the account in the group, this login has
        // not: the groups of a session are fixed when it starts.
        if (inAccount && !inSession)
            return Fail(AccessCheck,
                        QStringLiteral("%1 belongs to the group %2. The account %3 is in that group, but this "
                                       "login session started before it joined.")
                            .arg(path, owner.group, user),
                        QStringLiteral("Log out and in again (a new terminal is not enough); until then "
                                       "'newgrp %1' gives one shell the group.")
                            .arg(owner.group));
        // Reached with the account outside the group; when the account is in both lists yet still
        // may not open, neither branch applies and the general failure below names owner and
        // group.
        if (!inAccount)
            return Fail(AccessCheck,
                        QStringLiteral("%1 may not open %2, which belongs to the group %3.").arg(user, path,
                                                                                               owner.group),
                        QStringLiteral("sudo usermod -aG %1 %2, then log out and in again.").arg(owner.group, user));
    }
    // The general failure covers an unknown owner, a group not meant for users, and a group the
    // user already has in this session.
    return Fail(AccessCheck,
                owner.known ? QStringLiteral("%1 may not open %2 (user %3, group %4).")
                                  .arg(user, path, owner.user, owner.group)
                            : QStringLiteral("%1 may not open %2.").arg(user, path),
                ComPortPaths::PermissionAdvice(path, owner));
}

// `path` is the name as given and `real` the resolved node; a process counts as a holder when its
// open files list either, so a program that opened a by-id link is found too.
Result HoldersResult(const QString &path, const QString &real, const QList<ProcessEntry> &processes)
{
    // On a pseudo-terminal the program at the master side is the device
    // itself (a simulator, a serial-over-network bridge); that it keeps the
    // line open too is part of being the far end.
    int ptyIndex = -1;
    // For "/dev/pts/7" the index is 7, the text after the nine characters of "/dev/pts/"; a
    // non-numeric tail leaves -1, so no process is then taken for the far end.
    if (real.startsWith(QLatin1String("/dev/pts/"))) {
        bool ok = false;
        ptyIndex = real.mid(9).toInt(&ok);
        if (!ok)
            ptyIndex = -1;
    }
    QStringList holders;
    QStringList pids;
    QStringList farEnd;
    for (const ProcessEntry &p : processes) {
        // A process holding the master side of this pseudo-terminal is listed as the far end and
        // never as a holder, even if it also has the slave open.
        if (ptyIndex >= 0 && p.ptyMasters.contains(ptyIndex)) {
            farEnd << ProcessText(p);
            continue;
        }
        if (p.openFiles.contains(real) || p.openFiles.contains(path)) {
            holders << ProcessText(p);
            pids << QString::number(p.pid);
        }
    }
    // Far-end processes alone never fail the check; they only extend the pass message.
    if (holders.isEmpty())
        return Pass(HoldersCheck,
                    farEnd.isEmpty() ? QStringLiteral("No other program has %1 open.").arg(path)
                                     : QStringLiteral("No other program has %1 open; the far end of the "
                                                      "pseudo-terminal is %2.")
                                           .arg(path, farEnd.join(QStringLiteral(", "))));
    // The fix puts every holder's pid into one kill command, e.g. "kill 412 977".
    return Fail(HoldersCheck, QStringLiteral("%1 is open in %2.").arg(path, holders.join(QStringLiteral(", "))),
                QStringLiteral("Close that program, or end it: kill %1").arg(pids.join(QLatin1Char(' '))));
}

// Only USB adapters are examined; a service claims this adapter when it claims every device or
// lists the adapter's USB id.
Result ServicesResult(const QString &path, const AdapterFacts &adapter, const QList<ServiceFacts> &services,
                      const QList<ProcessEntry> &processes)
{
    // An adapter with no USB id, including one sysfs knows nothing about, passes at once.
    if (adapter.usbId.isEmpty())
        return Pass(ServicesCheck, QStringLiteral("%1 is not a USB adapter; brltty and ModemManager leave it alone.")
                                       .arg(path));
    QStringList found;
    QStringList fixes;
    QStringList harmless;
    for (const ServiceFacts &s : services) {
        const bool claims = s.claimsEvery || s.claimedUsbIds.contains(adapter.usbId);
        if (!claims)
            continue;
        // brltty fails the check whenever it claims the adapter, whether or not a process of that
        // name runs.
        if (s.name == QLatin1String("brltty")) {
            found << QStringLiteral("brltty (a braille-display service) is installed and claims USB adapters "
                                    "%1 like this one").arg(adapter.usbId);
            fixes << QStringLiteral("sudo apt remove brltty, then unplug the adapter and plug it in again");
            continue;
        }
        // ModemManager only probes while it runs; installed and stopped it
        // does no harm.
        const bool running = std::any_of(processes.begin(), processes.end(),
                                         [&s](const ProcessEntry &p) { return p.name == s.name; });
        // A claiming but stopped service ends up in the pass text, not counted as a fault.
        if (!running) {
            harmless << QStringLiteral("%1 is installed but not running").arg(s.name);
            continue;
        }
        found << QStringLiteral("%1 (a modem-handling service) runs and probes USB serial adapters like this "
                                "one")
                     .arg(s.name);
        fixes << QStringLiteral("sudo systemctl stop %1 && sudo systemctl disable %1 (or sudo apt remove "
                                "modemmanager), then unplug the adapter and plug it in again")
                     .arg(s.name);
    }
    // Findings from several services are joined with "; ", each fix in the same order as its
    // finding.
    if (found.isEmpty())
        return Pass(ServicesCheck, harmless.isEmpty()
                                       ? QStringLiteral("No brltty or ModemManager claims %1.").arg(path)
                                       : harmless.join(QStringLiteral("; ")) + QLatin1Char('.'));
    return Fail(ServicesCheck, found.join(QStringLiteral("; ")) + QLatin1Char('.'),
                fixes.join(QStringLiteral("; ")) + QLatin1Char('.'));
}

// Lock files are looked up by the name the serial layer uses for the resolved node, so a lock
// taken through a by-id link is matched too; any lock found fails the check, even one held by a
// running program.
Result LockResult(const QString &path, const QString &real, const SystemProbe &probe,
                  const QList<ProcessEntry> &processes)
{
    const QList<LockEntry> locks = probe.LockFiles(LockName(real));
    if (locks.isEmpty())
        return Pass(LockCheck, QStringLiteral("No lock file for %1.").arg(path));
    QStringList found;
    QStringList fixes;
    for (const LockEntry &lock : locks) {
        // A pid of zero or less means the lock names no process, and it is never looked up.
        const ProcessEntry *owner = lock.pid > 0 ? FindProcess(processes, lock.pid) : nullptr;
        if (owner) {
            found << QStringLiteral("%1 says %2 uses %3").arg(lock.path, ProcessText(*owner), path);
            fixes << QStringLiteral("Close that program, or end it: kill %1").arg(lock.pid);
        } else if (lock.pid > 0) {
            found << QStringLiteral("%1 is stale: process %2 no longer runs").arg(lock.path).arg(lock.pid);
            fixes << QStringLiteral("rm %1 (with sudo if it belongs to another user)").arg(lock.path);
        } else {
            found << QStringLiteral("%1 names no process").arg(lock.path);
            fixes << QStringLiteral("If no program uses %1: rm %2 (with sudo if it belongs to another user)")
                         .arg(path, lock.path);
        }
    }
    return Fail(LockCheck, found.join(QStringLiteral("; ")) + QLatin1Char('.'),
                fixes.join(QStringLiteral("; ")) + QLatin1Char('.'));
}

} // namespace

// Strips a leading "/dev/" and turns the remaining slashes into underscores: "/dev/ttyUSB0" gives
// "LCK..ttyUSB0", "/dev/pts/3" gives "LCK..pts_3"; a path outside /dev keeps its leading slash,
// which becomes an underscore.
QString LockName(const QString &canonicalDevice)
{
    QString name = canonicalDevice;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

// An explicit device wins over the port number; with neither (port 0 or less) the result is empty,
// which DeviceResult reports as no device assigned.
QString DevicePath(const Target &target, const Settings *settings, const SystemProbe &probe)
{
    if (!target.device.isEmpty())
        return target.device;
    if (target.port > 0)
        return ComPortPaths::DevicePath(target.port, settings, probe.DeviceFolder());
    return QString();
}

// Order of preference: host, then the explicit device (with COMn added when a port is set), then
// the path the port rule gives, or plain "COMn" when the rule finds none.
QString TargetLabel(const Target &target, const Settings *settings, const SystemProbe &probe)
{
    if (!target.host.isEmpty())
        return target.host;
    if (!target.device.isEmpty())
        return target.port > 0 ? QStringLiteral("%1 (COM%2)").arg(target.device).arg(target.port) : target.device;
    const QString path = DevicePath(target, settings, probe);
    return path.isEmpty() ? QStringLiteral("COM%1").arg(target.port)
                          : QStringLiteral("%1 (COM%2)").arg(path).arg(target.port);
}

// Device comes first because every later check needs an existing path; when it fails the other
// four are skipped, so the list always holds five entries.
QList<Result> SystemChecks(const Target &target, const Settings *settings, const SystemProbe &probe)
{
    QList<Result> results;
    const QString path = DevicePath(target, settings, probe);
    results << DeviceResult(target, path, probe);
    // Only the Device result stops the list here; the later four all run even when one of them
    // fails.
    if (results.last().verdict != Verdict::Pass) {
        for (const QString &check : {AccessCheck, HoldersCheck, ServicesCheck, LockCheck})
            results << Skip(check, QStringLiteral("Not tried: there is no device."));
        return results;
    }
    // The process list is read once and shared by the holder, service and lock checks.
    const QString real = probe.Canonical(path);
    const QList<ProcessEntry> processes = probe.Processes();
    results << AccessResult(path, probe);
    results << HoldersResult(path, real, processes);
    results << ServicesResult(path, probe.Adapter(real), probe.InstalledServices(), processes);
    results << LockResult(path, real, probe, processes);
    return results;
}

// Always exactly two results, low speed first, then high speed.
QList<Result> SerialAnswerResults(const QString &device, const LinkAnswer &answer)
{
    QList<Result> results;
    // A cancelled answer skips both checks, whatever else it reports.
    if (answer.cancelled)
        return {Skip(LowSpeedCheck, Cancelled), Skip(HighSpeedCheck, Cancelled)};
    // When the port did not open, the 57600 check is skipped as NotTried.
    if (!answer.opened) {
        results << Fail(LowSpeedCheck, QStringLiteral("%1 did not open: %2").arg(device, answer.openError),
                        QStringLiteral("Check that %1 is a serial port and that no program took it meanwhile "
                                       "(run the doctor again).")
                            .arg(device));
        results << Skip(HighSpeedCheck, NotTried);
        return results;
    }
    if (!answer.answered) {
        results << Fail(LowSpeedCheck, QStringLiteral("%1 opened, but no base answered a ping at 9600 baud.")
                                           .arg(device),
                        QStringLiteral("Switch the base on and check the cable between the base's computer port "
                                       "and this adapter; unplugging the adapter makes its device disappear, "
                                       "which shows that %1 is the right one.")
                            .arg(device));
        results << Skip(HighSpeedCheck, NotTried);
        return results;
    }
    results << Pass(LowSpeedCheck, QStringLiteral("The base answered a ping at 9600 baud."));
    // High speed has three outcomes: not attempted (skipped), came through (pass), or failed with
    // the action's status, shown as "no answer" when that status is empty.
    if (!answer.highSpeedTried)
        results << Skip(HighSpeedCheck, QStringLiteral("Not tried."));
    else if (answer.highSpeed)
        results << Pass(HighSpeedCheck,
                        QStringLiteral("The base unlocked, switched to 57600 baud and answered a read there."));
    else
        results << Fail(HighSpeedCheck,
                        QStringLiteral("The base did not work at 57600 baud: %1.")
                            .arg(answer.highSpeedError.isEmpty() ? QStringLiteral("no answer")
                                                                 : answer.highSpeedError),
                        QStringLiteral("Use the low speed: Configure > Com Speed > Low in the window, --low-speed "
                                       "on the command line. If that works, the adapter or the cable cannot keep "
                                       "57600 baud with hardware flow control."));
    return results;
}

// Two results, connection then module answer; `dropped` is tested before `opened`, so a dropped
// connection fails the check even when the answer also reports it opened.
QList<Result> NetworkAnswerResults(const QString &host, const LinkAnswer &answer)
{
    QList<Result> results;
    if (answer.cancelled)
        return {Skip(ConnectCheck, Cancelled), Skip(ModuleAnswerCheck, Cancelled)};
    if (answer.dropped) {
        results << Fail(ConnectCheck,
                        QStringLiteral("%1 accepted the connection and dropped it at once: the module serves one "
                                       "client, and another program has it.")
                            .arg(host),
                        QStringLiteral("Close the other program connected to the module (another Dorvik window?)."));
        results << Skip(ModuleAnswerCheck, NotTried);
        return results;
    }
    // An empty openError adds nothing after the host: "H did not accept a connection."
    if (!answer.opened) {
        results << Fail(ConnectCheck,
                        QStringLiteral("%1 did not accept a connection%2.")
                            .arg(host, answer.openError.isEmpty() ? QString() : QStringLiteral(": ") + answer.openError),
                        QStringLiteral("Check that the module is powered, that this computer is on the module's "
                                       "Wi-Fi network, and the module's address in the connection dialog "
                                       "(Search finds it)."));
        results << Skip(ModuleAnswerCheck, NotTried);
        return results;
    }
    results << Pass(ConnectCheck, QStringLiteral("%1 accepted a connection.").arg(host));
    if (answer.answered)
        results << Pass(ModuleAnswerCheck, QStringLiteral("The module answered."));
    else
        results << Fail(ModuleAnswerCheck, QStringLiteral("The module accepted the connection but sent nothing."),
                        QStringLiteral("Switch the base and its module off and on again; check that the address "
                                       "is the base's network module and not another device."));
    return results;
}

QList<Result> Run(const Target &target, const Settings *settings, const SystemProbe &probe,
                  const AnswerProbe &answer)
{
    // A host alone decides the network path; the serial system checks never run for it, even when
    // a device or port is also set.
    if (!target.host.isEmpty()) {
        // Without an answer probe both network checks are skipped with the plain "Not tried."
        if (!answer)
            return {Skip(ConnectCheck, QStringLiteral("Not tried.")), Skip(ModuleAnswerCheck, QStringLiteral("Not tried."))};
        // The probe gets `true` for a network target; the serial call below passes false.
        return NetworkAnswerResults(target.host, answer(target.host, true));
    }
    QList<Result> results = SystemChecks(target, settings, probe);
    // The serial answer checks run only when all five system checks passed and a probe exists; the
    // skip reason shows which held them back, NotTried after a failure and plain "Not tried."
    // without a probe.
    if (!AllPassed(results) || !answer) {
        const QString why = answer ? NotTried : QStringLiteral("Not tried.");
        results << Skip(LowSpeedCheck, why) << Skip(HighSpeedCheck, why);
        return results;
    }
    // The path is derived again from the same inputs SystemChecks used.
    const QString path = DevicePath(target, settings, probe);
    results << SerialAnswerResults(path, answer(path, false));
    return results;
}

// An empty list counts as all passed, as std::all_of is true on an empty range.
bool AllPassed(const QList<Result> &results)
{
    return std::all_of(results.begin(), results.end(), [](const Result &r) { return r.verdict == Verdict::Pass; });
}

// Each result gives a line such as "[FAIL] Access: ..."; a non-empty fix adds a second line whose
// seven leading spaces put "Fix:" under the check name.
QString ReportText(const QList<Result> &results)
{
    QString text;
    for (const Result &r : results) {
        // Any verdict other than Pass or Fail prints as [SKIP].
        const char *mark = r.verdict == Verdict::Pass ? "[ OK ] " : r.verdict == Verdict::Fail ? "[FAIL] " : "[SKIP] ";
        text += QLatin1String(mark) + r.check + QStringLiteral(": ") + r.detail + QLatin1Char('\n');
        if (!r.fix.isEmpty())
            text += QStringLiteral("       Fix: ") + r.fix + QLatin1Char('\n');
    }
    return text;
}

} // namespace PortDoctor
