// SPDX-License-Identifier: GPL-3.0-or-later
// The port doctor's checks over a fake system: every result with the exact
// fix the user is given, the order of the checks, and that the base is not
// tried while an earlier check failed.

#include "FakeSystemProbe.h"
#include "PortDoctor.h"
#include "Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

// The rows' expected texts name this device /dev/ttyUSB0.
const QString Dev = FakeDevice;

// The answer of a base that opens, answers at 9600 baud and also works at high speed. Each test
// starts from it and tweaks single fields.
PortDoctor::LinkAnswer Answering()
{
    PortDoctor::LinkAnswer a;
    a.opened = true;
    a.answered = true;
    a.highSpeedTried = true;
    a.highSpeed = true;
    return a;
}

using Tweak = std::function<void(FakeSystemProbe &, PortDoctor::Target &, PortDoctor::LinkAnswer &)>;


} // namespace

// Registering the std::function type lets QTest use it as a data column.
Q_DECLARE_METATYPE(Tweak)

class TestPortDoctor : public QObject {
    Q_OBJECT

private slots:
    void checks_data();
    void checks();
    void everyCheckInOrder();
    void failureStopsBeforeTheBase();
    void portRuleFindsTheDevice();
    void network_data();
    void network();
    void lockName();
};

// Each row applies a tweak to a healthy fake system, then names one check and gives its expected
// verdict, detail text and fix text; an empty fix means none is shown.
void TestPortDoctor::checks_data()
{
    QTest::addColumn<Tweak>("tweak");
    QTest::addColumn<QString>("check");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("fix");

    // Verdicts are stored as ints because the column is an int, and checks() compares them through
    // the same cast.
    const int pass = int(PortDoctor::Verdict::Pass);
    const int fail = int(PortDoctor::Verdict::Fail);
    const int skip = int(PortDoctor::Verdict::Skipped);
    // Leaves the healthy system unchanged.
    auto none = [](FakeSystemProbe &, PortDoctor::Target &, PortDoctor::LinkAnswer &) {};

    // The target is a by-id link. The detail gives the device the link resolves to and the adapter
    // description, driver and vendor:product id that the probe reports for it.
    QTest::newRow("device found, adapter and driver named")
        << Tweak([](FakeSystemProbe &, PortDoctor::Target &t, PortDoctor::LinkAnswer &) {
               t.device = QStringLiteral("/dev/serial/by-id/usb-FTDI");
           })
        << "Device" << pass
        << "/dev/serial/by-id/usb-FTDI exists (/dev/ttyUSB0): FTDI FT232R USB UART, driver ftdi_sio, USB 0403:6001."
        << "";
    // With no adapter found the device still passes, since the file exists.
    QTest::newRow("pseudo-terminal: no adapter in sysfs")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) { p.adapters.clear(); })
        << "Device" << pass
        << "/dev/ttyUSB0 exists: no adapter behind it in sysfs (a pseudo-terminal or a virtual port)." << "";
    QTest::newRow("device missing")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) { p.existing.clear(); })
        << "Device" << fail << "/dev/ttyUSB0 does not exist."
        << "Plug the adapter in and check the name: ls -l /dev/serial/by-id/ lists the USB serial adapters that "
           "are plugged in, ls /dev/ttyUSB* /dev/ttyACM* their devices.";
    // When the device is missing, Access is reported as Skipped rather than failed, so only one
    // failure names the cause.
    QTest::newRow("device missing: access not tried")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) { p.existing.clear(); })
        << "Access" << skip << "Not tried: there is no device." << "";

    QTest::newRow("may open") << Tweak(none) << "Access" << pass << "alice may read and write /dev/ttyUSB0 (group dialout)."
                              << "";
    QTest::newRow("not in the group")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
               p.mayOpen = false;
               // Both the session groups and the account groups lack dialout, so the advice is to
               // join the group.
               p.sessionGroups = p.accountGroups = {QStringLiteral("alice")};
           })
        << "Access" << fail << "alice may not open /dev/ttyUSB0, which belongs to the group dialout."
        << "sudo usermod -aG dialout alice, then log out and in again.";
    QTest::newRow("joined the group, no new login yet")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
               p.mayOpen = false;
               // Only the session groups are replaced; the account groups keep the healthy value,
               // which includes dialout, so the advice is to log in again.
               p.sessionGroups = {QStringLiteral("alice")};
           })
        << "Access" << fail
        << "/dev/ttyUSB0 belongs to the group dialout. The account alice is in that group, but this login "
           "session started before it joined."
        << "Log out and in again (a new terminal is not enough); until then 'newgrp dialout' gives one shell the "
           "group.";
    // A device owned by the tty group gets no advice to join it; the fix points to a udev rule or
    // a [Ports] entry instead.
    QTest::newRow("owned by root's tty group: no advice to join it")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
               p.mayOpen = false;
               p.owner.group = QStringLiteral("tty");
               p.owner.gid = 5;
           })
        << "Access" << fail << "alice may not open /dev/ttyUSB0 (user root, group tty)."
        << "/dev/ttyUSB0 belongs to user root and group tty, which is not a group to join. Give the device to "
           "the group dialout with a udev rule, or point the port at the right device with a COM<n> entry in "
           "[Ports]; see README, \"Serial ports on Linux\".";

    QTest::newRow("nobody holds it") << Tweak(none) << "Other programs" << pass
                                     << "No other program has /dev/ttyUSB0 open." << "";
    // minicom holds the resolved device while the target is the by-id link. The check matches
    // through the link's target, and the detail still uses the name as given.
    QTest::newRow("held by minicom through the link's target")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &t, PortDoctor::LinkAnswer &) {
               t.device = QStringLiteral("/dev/serial/by-id/usb-FTDI");
               p.processes << ProcessEntry{4242, QStringLiteral("minicom"), {Dev}, {}};
           })
        << "Other programs" << fail << "/dev/serial/by-id/usb-FTDI is open in minicom (process 4242)."
        << "Close that program, or end it: kill 4242";

    QTest::newRow("pseudo-terminal: its far end is no competitor")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &t, PortDoctor::LinkAnswer &) {
               t.device = QStringLiteral("/dev/pts/5");
               p.existing << t.device;
               // This process holds /dev/ptmx and lists 5 in its last field, so it is the far end
               // of /dev/pts/5: it is named, but it is not counted as a competitor. Process 901
               // lists 6 and is ignored.
               p.processes << ProcessEntry{900, QStringLiteral("dorvik-basesim"),
                                           {QStringLiteral("/dev/ptmx"), QStringLiteral("/dev/pts/5")}, {5}};
               p.processes << ProcessEntry{901, QStringLiteral("other-sim"),
                                           {QStringLiteral("/dev/ptmx"), QStringLiteral("/dev/pts/6")}, {6}};
           })
        << "Other programs" << pass
        << "No other program has /dev/pts/5 open; the far end of the pseudo-terminal is dorvik-basesim (process 900)."
        << "";
    QTest::newRow("pseudo-terminal held by a second program")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &t, PortDoctor::LinkAnswer &) {
               t.device = QStringLiteral("/dev/pts/5");
               p.existing << t.device;
               p.processes << ProcessEntry{900, QStringLiteral("dorvik-basesim"),
                                           {QStringLiteral("/dev/ptmx"), QStringLiteral("/dev/pts/5")}, {5}};
               // screen opens /dev/pts/5 directly without being its far end, so it counts as a
               // second holder and the check fails.
               p.processes << ProcessEntry{950, QStringLiteral("screen"), {QStringLiteral("/dev/pts/5")}, {}};
           })
        << "Other programs" << fail << "/dev/pts/5 is open in screen (process 950)."
        << "Close that program, or end it: kill 950";
    QTest::newRow("no services installed") << Tweak(none) << "Services" << pass
                                           << "No brltty or ModemManager claims /dev/ttyUSB0." << "";
    QTest::newRow("brltty claims this chip")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
               // The claim list includes 0403:6001, the adapter id shown in the first row, so the
               // installed brltty fails the check.
               p.services << ServiceFacts{QStringLiteral("brltty"), false,
                                          {QStringLiteral("1a86:7523"), QStringLiteral("0403:6001")}};
           })
        << "Services" << fail
        << "brltty (a braille-display service) is installed and claims USB adapters 0403:6001 like this one."
        << "sudo apt remove brltty, then unplug the adapter and plug it in again.";
    QTest::newRow("brltty installed, other chips only")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
               // brltty claims only a different id here, so it does not matter.
               p.services << ServiceFacts{QStringLiteral("brltty"), false, {QStringLiteral("1a86:7523")}};
           })
        << "Services" << pass << "No brltty or ModemManager claims /dev/ttyUSB0." << "";
    QTest::newRow("ModemManager running")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
               // The failing row differs from the passing "installed, stopped" row only by a
               // running ModemManager process, so "running" is taken from the process list.
               p.services << ServiceFacts{QStringLiteral("ModemManager"), true, {}};
               p.processes << ProcessEntry{600, QStringLiteral("ModemManager"), {}, {}};
           })
        << "Services" << fail
        << "ModemManager (a modem-handling service) runs and probes USB serial adapters like this one."
        << "sudo systemctl stop ModemManager && sudo systemctl disable ModemManager (or sudo apt remove "
           "modemmanager), then unplug the adapter and plug it in again.";
    QTest::newRow("ModemManager installed, stopped")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
               p.services << ServiceFacts{QStringLiteral("ModemManager"), true, {}};
           })
        << "Services" << pass << "ModemManager is installed but not running." << "";
    QTest::newRow("not on USB: services do not matter")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
               // With no USB adapter behind the device, services are not held against it, even a
               // running ModemManager.
               p.adapters.clear();
               p.services << ServiceFacts{QStringLiteral("ModemManager"), true, {}};
               p.processes << ProcessEntry{600, QStringLiteral("ModemManager"), {}, {}};
           })
        << "Services" << pass << "/dev/ttyUSB0 is not a USB adapter; brltty and ModemManager leave it alone."
        << "";

    QTest::newRow("no lock") << Tweak(none) << "Lock file" << pass << "No lock file for /dev/ttyUSB0." << "";
    QTest::newRow("stale lock")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
               // Locks are keyed by lock name and each key maps to a list of entries; process
               // 31337 is not running in the fake, so the lock is stale.
               p.locks.insert(QStringLiteral("LCK..ttyUSB0"),
                              {LockEntry{QStringLiteral("/var/lock/LCK..ttyUSB0"), 31337}});
           })
        << "Lock file" << fail << "/var/lock/LCK..ttyUSB0 is stale: process 31337 no longer runs."
        << "rm /var/lock/LCK..ttyUSB0 (with sudo if it belongs to another user).";
    QTest::newRow("lock of a running program")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
               // The expected text shows the fake system has process 777 running as bash, so this
               // lock belongs to a live program.
               p.locks.insert(QStringLiteral("LCK..ttyUSB0"), {LockEntry{QStringLiteral("/run/lock/LCK..ttyUSB0"), 777}});
           })
        << "Lock file" << fail << "/run/lock/LCK..ttyUSB0 says bash (process 777) uses /dev/ttyUSB0."
        << "Close that program, or end it: kill 777.";
    QTest::newRow("unreadable lock")
        << Tweak([](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
               // A process id of 0 in the lock means it names no process.
               p.locks.insert(QStringLiteral("LCK..ttyUSB0"), {LockEntry{QStringLiteral("/tmp/LCK..ttyUSB0"), 0}});
           })
        << "Lock file" << fail << "/tmp/LCK..ttyUSB0 names no process."
        << "If no program uses /dev/ttyUSB0: rm /tmp/LCK..ttyUSB0 (with sudo if it belongs to another user).";

    QTest::newRow("base answers at 9600") << Tweak(none) << "Base at 9600" << pass
                                          << "The base answered a ping at 9600 baud." << "";
    QTest::newRow("base answers at 57600") << Tweak(none) << "Base at 57600" << pass
                                           << "The base unlocked, switched to 57600 baud and answered a read there."
                                           << "";
    // When the base does not answer at 9600, the check fails and the 57600 check below is skipped.
    QTest::newRow("base silent")
        << Tweak([](FakeSystemProbe &, PortDoctor::Target &, PortDoctor::LinkAnswer &a) { a.answered = false; })
        << "Base at 9600" << fail << "/dev/ttyUSB0 opened, but no base answered a ping at 9600 baud."
        << "Switch the base on and check the cable between the base's computer port and this adapter; "
           "unplugging the adapter makes its device disappear, which shows that /dev/ttyUSB0 is the right one.";
    QTest::newRow("base silent: 57600 not tried")
        << Tweak([](FakeSystemProbe &, PortDoctor::Target &, PortDoctor::LinkAnswer &a) { a.answered = false; })
        << "Base at 57600" << skip << "Not tried: an earlier check failed." << "";
    QTest::newRow("open fails after all")
        << Tweak([](FakeSystemProbe &, PortDoctor::Target &, PortDoctor::LinkAnswer &a) {
               // The open error text is quoted after "did not open:".
               a.opened = false;
               a.openError = QStringLiteral("Could not open /dev/ttyUSB0 (Device or resource busy)");
           })
        << "Base at 9600" << fail
        << "/dev/ttyUSB0 did not open: Could not open /dev/ttyUSB0 (Device or resource busy)"
        << "Check that /dev/ttyUSB0 is a serial port and that no program took it meanwhile (run the doctor again).";
    QTest::newRow("high speed fails")
        << Tweak([](FakeSystemProbe &, PortDoctor::Target &, PortDoctor::LinkAnswer &a) {
               // The high-speed error is quoted, followed by a period.
               a.highSpeed = false;
               a.highSpeedError = QStringLiteral("Error - Flow control");
           })
        << "Base at 57600" << fail << "The base did not work at 57600 baud: Error - Flow control."
        << "Use the low speed: Configure > Com Speed > Low in the window, --low-speed on the command line. If that "
           "works, the adapter or the cable cannot keep 57600 baud with hardware flow control.";
}

// Builds a healthy probe with Dev as the target, applies the row's tweak, runs every check with a
// link tester that always returns the tweaked answer, then looks up the one named check.
void TestPortDoctor::checks()
{
    QFETCH(Tweak, tweak);
    QFETCH(QString, check);
    QFETCH(int, verdict);
    QFETCH(QString, detail);
    QFETCH(QString, fix);

    FakeSystemProbe probe;
    Healthy(probe);
    PortDoctor::Target target;
    target.device = Dev;
    PortDoctor::LinkAnswer answer = Answering();
    tweak(probe, target, answer);
    // The last argument tests the link: it is given the device or host and a flag for network
    // targets, and returns what happened.
    const auto results = PortDoctor::Run(target, nullptr, probe, [answer](const QString &, bool) { return answer; });

    const auto it = std::find_if(results.begin(), results.end(), [&](const auto &r) { return r.check == check; });
    QVERIFY2(it != results.end(), qPrintable(check));
    QCOMPARE(int(it->verdict), verdict);
    QCOMPARE(it->detail, detail);
    QCOMPARE(it->fix, fix);
    // The report shows the fix under the failure, and the verdict decides
    // the exit status.
    const QString report = PortDoctor::ReportText(results);
    if (!fix.isEmpty())
        QVERIFY(report.contains(QStringLiteral("       Fix: ") + fix + QLatin1Char('\n')));
    // Any verdict other than Pass, whether Fail or Skipped, makes AllPassed false.
    if (verdict != int(PortDoctor::Verdict::Pass))
        QVERIFY(!PortDoctor::AllPassed(results));
}

void TestPortDoctor::everyCheckInOrder()
{
    FakeSystemProbe probe;
    Healthy(probe);
    PortDoctor::Target target;
    target.device = QStringLiteral("/dev/serial/by-id/usb-FTDI");
    QString tried;
    // Records the name the link tester was given, and marks whether the network flag was set.
    const auto results = PortDoctor::Run(target, nullptr, probe, [&tried](const QString &device, bool network) {
        tried = device + (network ? QStringLiteral(" net") : QString());
        return Answering();
    });
    QStringList names;
    for (const auto &r : results)
        names << r.check;
    // A serial target always yields these seven checks in this order.
    QCOMPARE(names, (QStringList{"Device", "Access", "Other programs", "Services", "Lock file", "Base at 9600",
                                 "Base at 57600"}));
    QVERIFY(PortDoctor::AllPassed(results));
    // The base is tried on the name given; the lock is looked up under the
    // device's own name, as the serial layer takes it.
    QCOMPARE(tried, target.device);
    // The probe records each lock name it is asked for; exactly one lookup happens.
    QCOMPARE(probe.asked, QStringList{QStringLiteral("LCK..ttyUSB0")});
    const QString report = PortDoctor::ReportText(results);
    // Report lines start with a status tag, then the check name, a colon and the detail.
    QVERIFY(report.startsWith(QStringLiteral("[ OK ] Device: /dev/serial/by-id/usb-FTDI exists")));
    QVERIFY(!report.contains(QStringLiteral("Fix:")));
}

void TestPortDoctor::failureStopsBeforeTheBase()
{
    // An open while the port is held or a stale lock remains would fail for
    // a reason already known, or clear the lock: the base is not tried.
    const QList<Tweak> failures{
        [](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) { p.mayOpen = false; },
        [](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
            p.processes << ProcessEntry{4242, QStringLiteral("minicom"), {Dev}, {}};
        },
        [](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) {
            p.locks.insert(QStringLiteral("LCK..ttyUSB0"), {LockEntry{QStringLiteral("/var/lock/LCK..ttyUSB0"), 9}});
        },
        [](FakeSystemProbe &p, PortDoctor::Target &, PortDoctor::LinkAnswer &) { p.existing.clear(); },
    };
    for (const Tweak &tweak : failures) {
        FakeSystemProbe probe;
        Healthy(probe);
        PortDoctor::Target target;
        target.device = Dev;
        PortDoctor::LinkAnswer answer = Answering();
        tweak(probe, target, answer);
        int calls = 0;
        // Counts calls to the link tester, which must stay at zero.
        const auto results = PortDoctor::Run(target, nullptr, probe, [&calls](const QString &, bool) {
            ++calls;
            return Answering();
        });
        QCOMPARE(calls, 0);
        // Skipped checks still appear, so the result list keeps all seven entries.
        QCOMPARE(results.size(), 7);
        QCOMPARE(int(results.last().verdict), int(PortDoctor::Verdict::Skipped));
        QVERIFY(!PortDoctor::AllPassed(results));
    }
}

void TestPortDoctor::portRuleFindsTheDevice()
{
    // A port number goes through the port rule: the [Ports] entry first,
    // then the n-th device in the device folder.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile(dir.filePath(QStringLiteral("ttyUSB0"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("ttyS0"))).open(QIODevice::WriteOnly);
    Settings settings(dir.filePath(QStringLiteral("Dorvik.conf")));
    settings.saveText(QStringLiteral("Ports"), QStringLiteral("COM5"), QStringLiteral("/dev/ttyACM7"));

    FakeSystemProbe probe;
    Healthy(probe);
    // Pointing the probe's device folder at the temporary folder makes the port rule list its
    // ttyUSB0 and ttyS0; only ttyS0 is marked as existing.
    probe.deviceFolder = dir.path();
    probe.existing << dir.filePath(QStringLiteral("ttyS0"));

    PortDoctor::Target second;
    second.port = 2;
    // COM2 takes the second candidate, and ttyUSB sorts before ttyS, so it is ttyS0. The label
    // appends the port in brackets.
    QCOMPARE(PortDoctor::TargetLabel(second, &settings, probe), dir.filePath(QStringLiteral("ttyS0")) + " (COM2)");
    // Only the Device result is checked here, with no link tester given.
    auto results = PortDoctor::Run(second, &settings, probe, {});
    QCOMPARE(int(results.first().verdict), int(PortDoctor::Verdict::Pass));

    PortDoctor::Target own;
    own.port = 5;
    // SystemChecks runs the system checks without trying the base. COM5 comes from the [Ports]
    // entry, whose device does not exist.
    results = PortDoctor::SystemChecks(own, &settings, probe);
    QCOMPARE(results.first().detail, QStringLiteral("/dev/ttyACM7 does not exist."));

    PortDoctor::Target nothing;
    nothing.port = 3;
    // COM3 has no [Ports] entry and there are only two candidates, so no device is assigned and
    // the fix names both ways out.
    results = PortDoctor::SystemChecks(nothing, &settings, probe);
    QCOMPARE(results.first().detail, QStringLiteral("No serial device is assigned to COM3."));
    QCOMPARE(results.first().fix,
             QStringLiteral("Plug the adapter in (ls /dev/ttyUSB* /dev/ttyACM* lists the serial devices), or name "
                            "its device with a COM3=/dev/... entry in the section [Ports] of the settings."));
}

// Each row gives the connection outcome (accepted, dropped at once, answered) and the full report
// text expected for a module target.
void TestPortDoctor::network_data()
{
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("report");

    QTest::newRow("module answers") << true << false << true
                                    << "[ OK ] Module connection: 127.0.0.1:50123 accepted a connection.\n"
                                       "[ OK ] Module answer: The module answered.\n";
    QTest::newRow("refused") << false << false << false
                             << "[FAIL] Module connection: 127.0.0.1:50123 did not accept a connection: "
                                "Connection refused.\n"
                                "       Fix: Check that the module is powered, that this computer is on the "
                                "module's Wi-Fi network, and the module's address in the connection dialog "
                                "(Search finds it).\n"
                                "[SKIP] Module answer: Not tried: an earlier check failed.\n";
    QTest::newRow("taken by another client")
        << true << true << false
        << "[FAIL] Module connection: 127.0.0.1:50123 accepted the connection and dropped it at once: the module "
           "serves one client, and another program has it.\n"
           "       Fix: Close the other program connected to the module (another Dorvik window?).\n"
           "[SKIP] Module answer: Not tried: an earlier check failed.\n";
    QTest::newRow("silent") << true << false << false
                            << "[ OK ] Module connection: 127.0.0.1:50123 accepted a connection.\n"
                               "[FAIL] Module answer: The module accepted the connection but sent nothing.\n"
                               "       Fix: Switch the base and its module off and on again; check that the "
                               "address is the base's network module and not another device.\n";
}

// A host target goes through only the two module checks. The link tester is given the host with
// the network flag set, and the probe is never asked anything.
void TestPortDoctor::network()
{
    QFETCH(bool, opened);
    QFETCH(bool, dropped);
    QFETCH(bool, answered);
    QFETCH(QString, report);

    FakeSystemProbe probe; // nothing on the machine is asked about for a module
    PortDoctor::Target target;
    target.host = QStringLiteral("127.0.0.1:50123");
    QString tried;
    const auto results = PortDoctor::Run(target, nullptr, probe, [&](const QString &host, bool network) {
        // tried is set only when the network flag is true, so the comparison below also proves the
        // flag was passed.
        tried = network ? host : QString();
        PortDoctor::LinkAnswer a;
        a.opened = opened;
        a.dropped = dropped;
        a.answered = answered;
        if (!opened)
            a.openError = QStringLiteral("Connection refused");
        return a;
    });
    QCOMPARE(tried, target.host);
    QCOMPARE(PortDoctor::ReportText(results), report);
    // All checks pass only when the connection opened, was not dropped and got an answer.
    QCOMPARE(PortDoctor::AllPassed(results), opened && !dropped && answered);
    QVERIFY(probe.asked.isEmpty());
}

void TestPortDoctor::lockName()
{
    // The lock name is LCK.. followed by the path after /dev/, with any further slash turned into
    // an underscore: /dev/pts/3 becomes LCK..pts_3.
    QCOMPARE(PortDoctor::LockName(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("LCK..ttyUSB0"));
    QCOMPARE(PortDoctor::LockName(QStringLiteral("/dev/pts/3")), QStringLiteral("LCK..pts_3"));
}

QTEST_GUILESS_MAIN(TestPortDoctor)
#include "tst_portDoctor.moc"
