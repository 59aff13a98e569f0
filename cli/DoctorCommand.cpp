// SPDX-License-Identifier: GPL-3.0-or-later
#include "DoctorCommand.h"

#include "BaseAnswerProbe.h"
#include "CliCommand.h"
#include "HostText.h"
#include "InterruptNotifier.h"
#include "PortDoctor.h"
#include "QtClock.h"
#include "QtSerialDevice.h"
#include "Settings.h"
#include "SharedConst.h"
#include "SystemProbe.h"

#include <QFileInfo>
#include <QTextStream>
#include <memory>

namespace {

const QString DeviceOption = QStringLiteral("device");
const QString PortOption = QStringLiteral("port");
const QString HostOption = QStringLiteral("host");
const QString SettingsOption = QStringLiteral("settings");

// The line the options name, or the one the settings name; a usage error
// text when the options are wrong.
QString ChooseTarget(const QCommandLineParser &p, const Settings &settings, PortDoctor::Target &target)
{
    const bool device = p.isSet(DeviceOption);
    const bool port = p.isSet(PortOption);
    const bool host = p.isSet(HostOption);
    // Giving more than one of the three options is a usage error; giving none falls through to the
    // settings.
    if (int(device) + int(port) + int(host) > 1)
        return QStringLiteral("give one of --device PATH, --port N or --host ADDR[:PORT]");
    if (device) {
        target.device = p.value(DeviceOption);
        if (target.device.isEmpty())
            return QStringLiteral("--device needs a path");
        return QString();
    }
    if (port) {
        bool ok = false;
        target.port = p.value(PortOption).toInt(&ok);
        // A failed toInt (ok false) or a number outside 1 to 99, such as "0" or "COM3", gives the
        // usage error.
        if (!ok || target.port < 1 || target.port > 99)
            return QStringLiteral("--port takes a port number from 1 to 99, not '%1'").arg(p.value(PortOption));
        return QString();
    }
    if (host) {
        target.host = p.value(HostOption).trimmed();
        // HostText::Parse judges the trimmed text, including any port, and that trimmed text is
        // what is stored in target.
        if (!HostText::Parse(target.host).valid)
            return QStringLiteral("--host takes ADDR or ADDR:PORT with a port from 1 to 65535, not '%1'")
                .arg(p.value(HostOption));
        return QString();
    }
    using namespace SharedConst;
    // Without options the settings decide. KeyUseComPort, true when absent, picks the serial port;
    // otherwise the network module's address is used, with DefaultHostIP when none is stored.
    if (!settings.getBool(SectionProperties, KeyUseComPort, true)) {
        target.host = settings.getText(SectionProperties, KeyHostIP, DefaultHostIP).trimmed();
        if (!HostText::Parse(target.host).valid)
            return QStringLiteral("the settings name the network module at '%1', which is not an address; "
                                  "give --host ADDR[:PORT]")
                .arg(target.host);
        return QString();
    }
    // A stored port of 0, which is also the default when none is stored, or a port above 99 means
    // no serial port was chosen.
    target.port = settings.getInt(SectionProperties, KeyCommPort, 0);
    if (target.port < 1 || target.port > 99)
        return QStringLiteral("the settings choose no serial port; give --device PATH, --port N or --host "
                              "ADDR[:PORT]");
    return QString();
}

int RunDoctor(CliContext &ctx, const QCommandLineParser &p)
{
    // Read only: an explicit file is opened as it is, nothing is merged
    // into it or written back.
    const QString settingsPath = p.isSet(SettingsOption) ? p.value(SettingsOption) : Settings::DefaultPath();
    // Only an explicitly named file must exist; the default path is handed to Settings unchecked.
    if (p.isSet(SettingsOption) && !QFileInfo::exists(settingsPath))
        return ctx.UsageError(QStringLiteral("no settings file %1").arg(settingsPath));
    const Settings settings(settingsPath);
    PortDoctor::Target target;
    const QString wrong = ChooseTarget(p, settings, target);
    if (!wrong.isEmpty())
        return ctx.UsageError(wrong);

    LinuxSystemProbe probe;
    QtClock clock;
    BaseAnswerProbe answer(clock, QtSerialDevice::factory());
    // Ctrl-C while the base is read: the read is cancelled and the base
    // locked again before the program ends, as with every link command.
    bool interrupted = false;
    // The handler only records the interrupt and cancels the probe. The checks then return, and
    // the results gathered so far are still printed below.
    InterruptNotifier interrupts([&answer, &interrupted](int) {
        interrupted = true;
        answer.Cancel();
    });
    ctx.out << "Checking " << PortDoctor::TargetLabel(target, &settings, probe) << '\n';
    // Flushed so the "Checking" line appears before any check starts.
    ctx.out.flush();
    const QList<PortDoctor::Result> results = PortDoctor::Run(target, &settings, probe, answer.AsProbe());
    ctx.out << PortDoctor::ReportText(results);
    // A cancelled run ends as a failure reading "Cancelled", printed after the partial report and
    // in place of the pass or fail summary.
    if (interrupted) {
        ctx.out.flush();
        return ctx.Failure(QStringLiteral("Cancelled"));
    }
    const bool passed = PortDoctor::AllPassed(results);
    ctx.out << (passed ? "Every check passed.\n" : "Not every check passed; the fixes are above.\n");
    ctx.out.flush();
    // Exit status 0 only when every result passed; otherwise Failed.
    return passed ? CliExit::Ok : CliExit::Failed;
}

CliCommand DoctorCommand()
{
    CliCommand c;
    c.name = QStringLiteral("doctor");
    c.synopsis = QStringLiteral("[--device PATH | --port N | --host ADDR[:PORT]] [--settings FILE]");
    c.summary = QStringLiteral("Find out why the base cannot be reached, and print the fix.");
    c.details = QStringLiteral(
        "Checks in order, and prints each result with the exact fix: the device exists\n"
        "(and which adapter and driver it is); you may open it (its group, and whether\n"
        "you need to log in again after joining it); no other program holds it; no\n"
        "brltty or ModemManager claims the adapter; no stale lock file is left; the base\n"
        "answers at 9600 and at 57600 baud (a read of the base record, nothing is\n"
        "written). For --host: the network module accepts a connection and answers.\n"
        "Without an option the line chosen in Dorvik's settings is checked.\n"
        "Only the named device or host is touched; nothing on the system is changed.\n"
        "Exit status 0 when every check passes, 1 otherwise.\n");
    c.options = {
        QCommandLineOption(DeviceOption, QStringLiteral("the serial device to check"), QStringLiteral("PATH")),
        QCommandLineOption(PortOption, QStringLiteral("the port 1 to 99 to check, by Dorvik's port rule"),
                           QStringLiteral("N")),
        QCommandLineOption(HostOption, QStringLiteral("the network module to check (port 50001 if none is given)"),
                           QStringLiteral("ADDR[:PORT]")),
        QCommandLineOption(SettingsOption,
                           QStringLiteral("the Dorvik settings file to read the line and the port rule from "
                                          "(default: your own)"),
                           QStringLiteral("FILE")),
    };
    c.run = RunDoctor;
    return c;
}

} // namespace

void RegisterDoctorCommand(CommandTable &table)
{
    table.Add(DoctorCommand());
}
