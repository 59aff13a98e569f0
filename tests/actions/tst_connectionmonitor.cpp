// SPDX-License-Identifier: GPL-3.0-or-later
// The connection monitor: the "Port" and "Base" panels, the unlock steps
// and their failures, the two speeds, against the simulated base.

#include "ActionRig.h"

#include "ConnectionMonitor.h"
#include "MaintenanceCommands.h"
#include "frmComPort.h"

#include "IntelHex.h"

#include <QBuffer>
#include <QFile>
#include <QTest>
#include <cerrno>

namespace {

QStringList PanelHistory(const ScriptedHost &host, const QString &key)
{
    QStringList out;
    for (const QString &entry : host.panelHistory)
        if (entry.startsWith(key + QLatin1Char('=')))
            out << entry.mid(key.size() + 1);
    return out;
}

// Lets a test change what the base sends before it reaches the port.
void FilterFromBase(ActionRig &rig, std::function<void(QByteArray &)> filter)
{
    auto deliver = rig.base.transmit;
    rig.base.transmit = [deliver, filter](const QByteArray &bytes) {
        QByteArray changed = bytes;
        filter(changed);
        deliver(changed);
    };
}

// The port's rate at each write, in order (from the device's call log,
// which a test clears while the port is open at 9600).
QList<int> WriteBauds(const InMemorySerialDevice &device)
{
    QList<int> out;
    int baud = 9600;
    for (const QString &call : device.calls()) {
        if (call.startsWith(QLatin1String("open ")))
            baud = call.mid(5).toInt();
        else if (call == QLatin1String("write"))
            out << baud;
    }
    return out;
}

// The commands sent, each with the port's rate it went out at.
QList<QPair<int, int>> CommandsWithBaud(const ActionRig &rig)
{
    const std::vector<LineRequest> all = rig.requests();
    const QList<int> bauds = WriteBauds(rig.device);
    QList<QPair<int, int>> out;
    for (size_t i = 0; i < all.size() && int(i) < bauds.size(); ++i)
        if (all[i].kind == LineRequest::Command)
            out.append({all[i].value, bauds[int(i)]});
    return out;
}

// A first program whose backup is killed while the base talks 57600 (after
// command 7, before command 6): the base stays unlocked there.
void LeaveBaseAt57600(ActionRig &rig)
{
    rig.open();
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.clock.runUntil([&rig] { return rig.state.serialStep == 6 && rig.engine().currentAddress() >= 0x800; },
                               60000));
    QCOMPARE(rig.base.baud(), 57600);
    rig.killAndStartAgain();
    rig.clock.advance(3000);
    QVERIFY(rig.base.isUnlocked());
    QCOMPARE(rig.base.baud(), 57600);
    rig.device.clearWritten();
}

} // namespace

class TestConnectionMonitor : public QObject {
    Q_OBJECT
private slots:
    void basePanelFollowsThePings_data();
    void basePanelFollowsThePings();
    void portPanelAndReopeningALostPort();
    void disabledPortIsNotOpened();
    void unlockFailuresEndTheAction_data();
    void unlockFailuresEndTheAction();
    void speedOfTheTransfer_data();
    void speedOfTheTransfer();
    void noPingWhileAnUnlockRetryIsPending();
    void cancelDuringTheRetryPauseEndsTheAction_data();
    void cancelDuringTheRetryPauseEndsTheAction();
    void cancelWhileTheVerdictIsOnItsWayLocksTheBase();
    void cancelWhileCommand7IsOnItsWayLocksTheBaseAt9600_data();
    void cancelWhileCommand7IsOnItsWayLocksTheBaseAt9600();
    void chatteringDeviceCannotHoldTheUnlock_data();
    void chatteringDeviceCannotHoldTheUnlock();
    void failedReopenAt57600EndsTheAction();
    void portLostDuringAnActionIsLeftToTheAction();
    void baseLeftAt57600ByAKilledRun_data();
    void baseLeftAt57600ByAKilledRun();
    void baseAnsweringNeitherWay_data();
    void baseAnsweringNeitherWay();
};

void TestConnectionMonitor::basePanelFollowsThePings_data()
{
    QTest::addColumn<QString>("script"); // per ping: A answered, S silent
    QTest::addColumn<QStringList>("panels");
    QTest::addColumn<bool>("recovery"); // the second miss in a row looks at 57600 first

    const QString c = QStringLiteral("Base: Connected");
    const QString n = QStringLiteral("Base: Not detected");
    QTest::newRow("answering: shown once") << "AAAA" << QStringList{c} << false;
    QTest::newRow("one miss then an answer") << "ASAA" << QStringList{c} << false;
    QTest::newRow("misses with an answer between") << "ASAS" << QStringList{c} << false;
    QTest::newRow("two misses, answering again by the ping after the recovery")
        << "ASSA" << QStringList{c} << true;
    QTest::newRow("silent from the start") << "SS" << QStringList{n} << true;
    QTest::newRow("one silent ping is no verdict") << "S" << QStringList{} << false;
    QTest::newRow("answer between silences") << "SASS" << QStringList{c, n} << true;
}

void TestConnectionMonitor::basePanelFollowsThePings()
{
    QFETCH(QString, script);
    QFETCH(QStringList, panels);
    QFETCH(bool, recovery);

    ActionRig rig;
    rig.base.faults().silent = script[0] == QLatin1Char('S');
    rig.stack->OpenSerialLink(false); // the first ping goes out now, the next ones each second
    for (int i = 1; i < script.size(); ++i) {
        rig.clock.advance(999);
        rig.base.faults().silent = script[i] == QLatin1Char('S');
        rig.clock.advance(1);
    }
    rig.clock.advance(1000); // the tick that judges the last ping
    // A recovery ends with a ping of its own, judged at the next tick.
    QVERIFY(rig.clock.runUntil([&rig] { return !rig.stack->monitor().RecoveryRunning(); }, 10000));

    QCOMPARE(PanelHistory(rig.host, QStringLiteral("Base")), panels);
    const std::vector<LineRequest> sent = rig.requests();
    QCOMPARE(rig.commands(), (recovery ? std::vector<int>{6, 0xF0} : std::vector<int>{}));
    if (recovery) {
        // The ping after the recovery is the one judged.
        auto endUnlock = std::find_if(sent.begin(), sent.end(), [](const LineRequest &r) {
            return r.kind == LineRequest::Command && r.value == 0xF0;
        });
        QVERIFY(std::find_if(endUnlock, sent.end(), [](const LineRequest &r) { return r.kind == LineRequest::Ping; })
                != sent.end());
    } else {
        QCOMPARE(int(OfKind(sent, LineRequest::Ping).size()), script.size() + 1);
    }
    if (!panels.isEmpty()) {
        const auto panel = rig.host.panels.value(QStringLiteral("Base"));
        const bool detected = panels.last() == QLatin1String("Base: Connected");
        QCOMPARE(panel.foreColor, detected ? 0 : 255);
        QCOMPARE(panel.bold, !detected);
    }
    QCOMPARE(rig.device.baud(), 9600);
}

void TestConnectionMonitor::portPanelAndReopeningALostPort()
{
    ActionRig rig(true, 3);
    rig.device.failOpen(ENOENT);
    rig.open();
    auto port = rig.host.panels.value(QStringLiteral("Port"));
    QCOMPARE(port.text, QStringLiteral("Com Port: Can't open COM3"));
    QCOMPARE(port.foreColor, 255);
    QVERIFY(port.bold);
    rig.clock.advance(3000);
    QCOMPARE(rig.host.panelText(QStringLiteral("Base")), QStringLiteral("Base: n/a"));
    QCOMPARE(rig.host.panels.value(QStringLiteral("Base")).foreColor, 0);
    QCOMPARE(PanelHistory(rig.host, QStringLiteral("Base")).size(), 1); // not repainted each second

    // The device turns up: the next tick opens it and pings.
    rig.device.failOpen(0);
    rig.clock.advance(1000);
    port = rig.host.panels.value(QStringLiteral("Port"));
    QCOMPARE(port.text, QStringLiteral("Com Port: COM3 Open"));
    QCOMPARE(port.foreColor, 0);
    QVERIFY(!port.bold);
    rig.clock.advance(1000);
    QCOMPARE(rig.host.panelText(QStringLiteral("Base")), QStringLiteral("Base: Connected"));

    // Pulled out while open: n/a, and reopened once it is back.
    rig.device.vanish();
    rig.clock.advance(1000);
    QCOMPARE(rig.host.panelText(QStringLiteral("Base")), QStringLiteral("Base: n/a"));
    QCOMPARE(rig.host.panelText(QStringLiteral("Port")), QStringLiteral("Com Port: Can't open COM3"));
    const int opens = rig.device.openCount();
    rig.device.reappear();
    rig.clock.advance(1000);
    QCOMPARE(rig.device.openCount(), opens + 1);
    QCOMPARE(rig.host.panelText(QStringLiteral("Port")), QStringLiteral("Com Port: COM3 Open"));
    rig.clock.advance(1000);
    QCOMPARE(rig.host.panelText(QStringLiteral("Base")), QStringLiteral("Base: Connected"));
}

void TestConnectionMonitor::disabledPortIsNotOpened()
{
    ActionRig rig(true, 0);
    rig.open();
    rig.clock.advance(2500);
    const auto port = rig.host.panels.value(QStringLiteral("Port"));
    QCOMPARE(port.text, QStringLiteral("Com Port: Disabled"));
    QCOMPARE(port.foreColor, 255);
    QVERIFY(port.bold);
    QCOMPARE(rig.host.panelText(QStringLiteral("Base")), QStringLiteral("Base: n/a"));
    QCOMPARE(rig.device.openCount(), 0);
    QVERIFY(rig.host.messages.empty());
}

void TestConnectionMonitor::unlockFailuresEndTheAction_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("unlocks");
    QTest::addColumn<int>("refusals");

    QTest::newRow("not a challenge, three times")
        << "malformed"
        << "Communication error - Incorrect response from base\r\rMake sure the correct COM port is "
           "selected.\rRefer to help guide."
        << "Error - Incorrect response" << 3 << 2;
    // A silent base is looked for at 57600 once (and unlocked again at 9600)
    // before the action gives up.
    const QString silent = QStringLiteral(
        "Communication error - No response from base\r\rThe base answered neither at 9600 nor at 57600 baud.\r"
        "Switch the base off and on, then try again.");
    QTest::newRow("no answer") << "silent" << silent << "Error - No response from base" << 2 << 0;
    QTest::newRow("silent after a retry") << "silentAfterRetry" << silent << "Error - No response from base" << 3
                                          << 1;
    QTest::newRow("wrong verdict") << "verdict" << "Communication error - Authentication failed"
                                   << "Error - Authentication failed" << 1 << 0;
    QTest::newRow("flow control refused")
        << "flow"
        << "Communication error - Flow control failed\r\rHardware flow control is required.  Try changing "
           "the computer,\rcable, USB adapter, or base.  Also verify the CORVANE base\rsoftware is "
           "version 1.3 or higher."
        << "Error - Flow control" << 1 << 0;
    // The verdict left in the buffer carries 0x02 and the ack bit too; an
    // unanswered command 5 must not pass for an acknowledged one.
    QTest::newRow("command 5 unanswered")
        << "noAck5"
        << "Communication error - Flow control failed\r\rHardware flow control is required.  Try changing "
           "the computer,\rcable, USB adapter, or base.  Also verify the CORVANE base\rsoftware is "
           "version 1.3 or higher."
        << "Error - Flow control" << 1 << 0;
    QTest::newRow("speed change refused") << "baud" << "Base ack failed - Baud change" << "Error - Baud change"
                                          << 1 << 0;
}

void TestConnectionMonitor::unlockFailuresEndTheAction()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(QString, status);
    QFETCH(int, unlocks);
    QFETCH(int, refusals);

    ActionRig rig;
    rig.open();
    rig.device.clearWritten();
    if (fault == QLatin1String("malformed")) {
        rig.base.faults().malformedChallenge = true;
    } else if (fault == QLatin1String("silent")) {
        rig.base.faults().silent = true;
    } else if (fault == QLatin1String("silentAfterRetry")) {
        rig.base.faults().malformedChallenge = true;
        FilterFromBase(rig, [&rig](QByteArray &bytes) {
            if (bytes.size() == 33) // the (malformed) challenge: then nothing more
                rig.base.faults().silent = true;
        });
    } else if (fault == QLatin1String("verdict")) {
        FilterFromBase(rig, [](QByteArray &bytes) {
            bytes.replace("CORVANE BASE UNLOCKED!", "CORVANE BASE LOCKED!!!");
        });
    } else if (fault == QLatin1String("flow")) {
        rig.base.faults().refuseFlowControl = true;
    } else if (fault == QLatin1String("noAck5")) {
        rig.base.log = [&rig](const QString &text) {
            if (text == QLatin1String("unlocked"))
                rig.base.faults().dropNext = 1;
        };
    } else if (fault == QLatin1String("baud")) {
        FilterFromBase(rig, [](QByteArray &bytes) {
            if (bytes.startsWith(QByteArray::fromHex("0005021007")))
                bytes[3] = 0;
        });
    }

    rig.seq().LoadEngineData();
    QVERIFY(rig.runUntilIdle());

    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].text, message);
    QCOMPARE(rig.host.messages[0].title, QStringLiteral("Dorvik"));
    QCOMPARE(rig.host.messages[0].icon, MsgIcon::Critical);
    QCOMPARE(rig.state.lastStatus, status);
    QCOMPARE(rig.host.panelText(QStringLiteral("Status")), QStringLiteral("Status: ") + status);
    QCOMPARE(rig.state.serialStep, int16_t(1));
    QVERIFY(!rig.host.popupOpen);
    QVERIFY(!rig.state.isLoaded(RecordKind::Engine));
    QCOMPARE(rig.inits, std::vector<RecordKind>{RecordKind::Engine});
    QVERIFY(OfKind(rig.requests(), LineRequest::Read).empty());

    QCOMPARE(int(OfKind(rig.requests(), LineRequest::Unlock).size()), unlocks);
    int refusalsSent = 0;
    const QList<QByteArray> writes = rig.device.writes();
    for (int i = 0; i + 1 < writes.size(); ++i)
        if (writes[i] == QByteArray(1, char(0xFF)) && writes[i + 1] == QByteArray(1, char(0x00)))
            ++refusalsSent;
    QCOMPARE(refusalsSent, refusals);

    // The monitor runs again afterwards.
    QVERIFY(rig.stack->tmrCheckForBase().isEnabled());
    QCOMPARE(rig.stack->tmrCheckForBase().interval(), 1000);
}

void TestConnectionMonitor::speedOfTheTransfer_data()
{
    QTest::addColumn<bool>("highSpeed");
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<int>("transferBaud");

    QTest::newRow("high speed") << true << QList<int>{5, 7, 6, 0xF0} << 57600;
    QTest::newRow("low speed: no command 7, no command 6") << false << QList<int>{5, 0xF0} << 9600;
}

void TestConnectionMonitor::speedOfTheTransfer()
{
    QFETCH(bool, highSpeed);
    QFETCH(QList<int>, commands);
    QFETCH(int, transferBaud);

    ActionRig rig(highSpeed);
    rig.open();
    rig.device.clearWritten();
    QList<int> readBauds;
    rig.base.log = [&](const QString &text) {
        if (text.startsWith(QLatin1String("read type")))
            readBauds << rig.device.baud();
    };
    rig.seq().LoadRouteData();
    QVERIFY(rig.runUntilIdle());

    const std::vector<int> sent = rig.commands();
    QCOMPARE(QList<int>(sent.begin(), sent.end()), commands);
    QCOMPARE(readBauds.size(), 104);
    QCOMPARE(readBauds.count(transferBaud), 104);
    QVERIFY(rig.state.isLoaded(RecordKind::Route));
    QCOMPARE(rig.device.baud(), 9600);
    QCOMPARE(rig.base.baud(), 9600);
    QVERIFY(!rig.base.isUnlocked());
}

void TestConnectionMonitor::noPingWhileAnUnlockRetryIsPending()
{
    ActionRig rig;
    rig.open();
    rig.device.clearWritten();
    // Step 1 with a retry pending: an action is under way, the base is not idle.
    rig.state.serialStep = 1;
    rig.stack->tmrAuthRetry().restart(500);
    rig.stack->monitor().tmrCheckForBase_Timer();
    QVERIFY(OfKind(rig.requests(), LineRequest::Ping).empty());
    rig.stack->tmrAuthRetry().setEnabled(false);
    rig.stack->monitor().tmrCheckForBase_Timer();
    QCOMPARE(int(OfKind(rig.requests(), LineRequest::Ping).size()), 1);
}

void TestConnectionMonitor::cancelDuringTheRetryPauseEndsTheAction_data()
{
    // A byte arriving in the pause (line noise, a late answer) is processed
    // at step 1; the cancel must not be lost to it.
    QTest::addColumn<bool>("byteInThePause");
    QTest::newRow("quiet pause") << false;
    QTest::newRow("a byte in the pause") << true;
}

void TestConnectionMonitor::cancelDuringTheRetryPauseEndsTheAction()
{
    QFETCH(bool, byteInThePause);
    ActionRig rig;
    rig.open();
    rig.base.faults().malformedChallenge = true;
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.clock.runUntil([&] { return rig.stack->tmrAuthRetry().isEnabled(); }));
    rig.base.faults().malformedChallenge = false; // a retry would unlock and run the backup
    rig.stack->commands().cmdDatabaseBackup_Click(); // "Cancel Backup"
    if (byteInThePause)
        rig.device.feed(QByteArray(1, char(0x42)));
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Cancelled"));
    QVERIFY(!rig.state.cancelRequest);
    QCOMPARE(rig.host.caption(QStringLiteral("cmdDatabaseBackup")), QStringLiteral("Backup Database"));
    QVERIFY(rig.host.messages.empty());
    // No second unlock, then or later, and nothing of the backup.
    QVERIFY(!rig.stack->tmrAuthRetry().isEnabled());
    rig.clock.advance(3000);
    QCOMPARE(int(OfKind(rig.requests(), LineRequest::Unlock).size()), 1);
    QVERIFY(OfKind(rig.requests(), LineRequest::Read).empty());
    QVERIFY(!rig.base.isUnlocked());
}

void TestConnectionMonitor::cancelWhileTheVerdictIsOnItsWayLocksTheBase()
{
    // The answer has gone out (step 3): the base unlocks and sends its
    // verdict, but the cancel is seen first. The base must be locked again.
    ActionRig rig;
    rig.open();
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.clock.runUntil([&] { return rig.state.serialStep == 3; }));
    rig.stack->commands().cmdDatabaseBackup_Click(); // "Cancel Backup"
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Cancelled"));
    QCOMPARE(rig.commands(), (std::vector<int>{0xF0}));
    QVERIFY(!rig.base.isUnlocked());
}

void TestConnectionMonitor::cancelWhileCommand7IsOnItsWayLocksTheBaseAt9600_data()
{
    QTest::addColumn<QString>("how");        // the cancel button, or the flag the window sets when closed
    QTest::addColumn<bool>("answerLost");    // command 7 never reaches the base
    QTest::addColumn<QList<int>>("commands");
    QTest::newRow("cancel button") << "button" << false << QList<int>{5, 7, 6, 0xF0};
    QTest::newRow("window closed") << "flag" << false << QList<int>{5, 7, 6, 0xF0};
    // Command 7 unanswered leaves the base's rate unknown: command 6 at
    // 57600 finds nobody there, and 0xF0 follows at 9600.
    QTest::newRow("command 7 lost") << "button" << true << QList<int>{5, 7, 6, 0xF0};
}

void TestConnectionMonitor::cancelWhileCommand7IsOnItsWayLocksTheBaseAt9600()
{
    // The base acknowledges command 7 and talks 57600 from then on; the
    // cancel is seen with that answer. The base is locked at its own rate,
    // not at the 9600 the port still has.
    QFETCH(QString, how);
    QFETCH(bool, answerLost);
    QFETCH(QList<int>, commands);
    ActionRig rig;
    rig.open();
    rig.device.clearWritten();
    int commandsHeard = 0;
    rig.base.log = [&](const QString &text) {
        if (answerLost && text.startsWith(QLatin1String("command")) && ++commandsHeard == 1)
            rig.base.faults().dropNext = 1; // the request after command 5
    };
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.clock.runUntil([&] { return rig.state.serialStep == 5; }));
    if (how == QLatin1String("button"))
        rig.stack->commands().cmdDatabaseBackup_Click(); // "Cancel Backup"
    else
        rig.state.cancelRequest = true;
    QVERIFY(rig.runUntilIdle());

    QCOMPARE(rig.state.lastStatus, QStringLiteral("Cancelled"));
    const std::vector<int> sent = rig.commands();
    QCOMPARE(QList<int>(sent.begin(), sent.end()), commands);
    QVERIFY(OfKind(rig.requests(), LineRequest::Read).empty());
    QVERIFY(!rig.base.isUnlocked());
    QCOMPARE(rig.base.baud(), 9600);
    QCOMPARE(rig.device.baud(), 9600);
    QCOMPARE(rig.stack->comPort().ComPort_GetBaud(), QStringLiteral("9600"));
    QCOMPARE(rig.link->misheard(), 0);
}

void TestConnectionMonitor::chatteringDeviceCannotHoldTheUnlock_data()
{
    QTest::addColumn<int>("cancelAt"); // ms after the start; 0 = never
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("endedBy"); // ms after the start
    // Three unlocks, each bounded at its time-out (1000 ms), the line time
    // of a challenge at 9600 (35 ms) and a silence (200 ms), two pauses of
    // 500 ms: then the chatter is judged by the usual rules.
    QTest::newRow("never cancelled") << 0 << "Error - Incorrect response" << 3 * (1000 + 35 + 200) + 2 * 500;
    QTest::newRow("cancelled while it talks") << 100 << "Cancelled" << 1000 + 35 + 200;
}

void TestConnectionMonitor::chatteringDeviceCannotHoldTheUnlock()
{
    // The wrong device on the port (or a floating line) that never falls
    // silent: a byte every 10 ms, never 200 ms of silence.
    QFETCH(int, cancelAt);
    QFETCH(QString, status);
    QFETCH(int, endedBy);
    ActionRig rig;
    rig.open();
    rig.base.faults().silent = true;
    std::unique_ptr<Timer> chatter = rig.clock.createTimer(QStringLiteral("chatter"));
    chatter->setHandler([&] { rig.device.feed(QByteArray(1, char(0x5A))); });
    chatter->restart(10);
    int64_t endedAt = -1;
    rig.stack->hooks().ActionEnded = [&](const QString &, const QString &, bool) { endedAt = rig.clock.nowMs(); };

    const int64_t start = rig.clock.nowMs();
    rig.stack->commands().cmdDatabaseBackup_Click();
    if (cancelAt > 0) {
        rig.clock.advance(cancelAt);
        rig.stack->commands().cmdDatabaseBackup_Click(); // "Cancel Backup"
    }
    QVERIFY(rig.clock.runUntil([&] { return endedAt >= 0; }, 60000));
    QVERIFY2(endedAt - start <= endedBy, qPrintable(QString::number(endedAt - start)));
    QCOMPARE(rig.state.lastStatus, status);
    chatter->setEnabled(false);
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.host.caption(QStringLiteral("cmdDatabaseBackup")), QStringLiteral("Backup Database"));
}

void TestConnectionMonitor::failedReopenAt57600EndsTheAction()
{
    ActionRig rig;
    rig.open();
    // The port cannot be opened again from the moment the base acknowledges
    // command 7 (another program grabbed it, the adapter went away).
    FilterFromBase(rig, [&rig](QByteArray &bytes) {
        if (bytes.startsWith(QByteArray::fromHex("0005021007")))
            rig.device.failOpen(EBUSY);
    });
    rig.device.clearWritten();
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.runUntilIdle());

    QCOMPARE(rig.host.messages.size(), size_t(1));
    QVERIFY2(rig.host.messages[0].text.startsWith(
                 QStringLiteral("Communication error - Could not reopen the port at 57600 baud\r\r/dev/ttyTEST1: ")),
             qPrintable(rig.host.messages[0].text));
    QCOMPARE(rig.host.messages[0].icon, MsgIcon::Critical);
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Error - Port reopen failed"));
    QCOMPARE(rig.host.caption(QStringLiteral("cmdDatabaseBackup")), QStringLiteral("Backup Database"));
    QVERIFY(OfKind(rig.requests(), LineRequest::Read).empty());
    // The monitor kept away from the port during the action: no ping after
    // the unlock went out.
    QVERIFY(OfKind(rig.requests(), LineRequest::Ping).empty());

    // The port comes back; the base is still unlocked at 57600. The next
    // action cannot unlock it, but its end locks it where it is.
    rig.device.failOpen(0);
    rig.clock.advance(3000);
    QVERIFY(rig.stack->comPort().IsComPortOpen());
    QVERIFY(rig.base.isUnlocked());
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.runUntilIdle());
    QVERIFY(!rig.base.isUnlocked());
    QCOMPARE(rig.base.baud(), 9600);
    QCOMPARE(rig.device.baud(), 9600);
}

void TestConnectionMonitor::portLostDuringAnActionIsLeftToTheAction()
{
    // The adapter drops out in the middle of a backup and is back a moment
    // later. The monitor does not reopen it at 9600 under the running
    // transfer; the action fails on its own, and its end locks the base at
    // the rate it talks.
    ActionRig rig;
    rig.open();
    rig.host.fileAnswers.push_back(rig.dir.filePath(QStringLiteral("never.hex")));
    rig.stack->commands().cmdDatabaseBackup_Click();
    QVERIFY(rig.clock.runUntil([&] { return rig.engine().currentAddress() >= 0x1000; }));
    rig.device.clearWritten();
    rig.device.vanish();
    rig.clock.advance(100);
    rig.device.reappear();
    QStringList opensDuringAction;
    int pingsDuringAction = -1;
    rig.stack->hooks().ActionEnded = [&](const QString &, const QString &, bool) {
        opensDuringAction = rig.device.calls().filter(QStringLiteral("open "));
        pingsDuringAction = int(OfKind(rig.requests(), LineRequest::Ping).size());
    };
    QVERIFY(rig.runUntilIdle());

    // The only open is the end's own, at the rate the base talks, to lock it.
    QCOMPARE(opensDuringAction, QStringList{QStringLiteral("open 57600")});
    QCOMPARE(pingsDuringAction, 0);
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Error - Base read failed"));
    QVERIFY(!QFile::exists(rig.dir.filePath(QStringLiteral("never.hex"))));
    QVERIFY(!rig.base.isUnlocked());
    QCOMPARE(rig.base.baud(), 9600);
    rig.clock.advance(2000);
    QVERIFY(rig.stack->comPort().IsComPortOpen());
    QCOMPARE(rig.device.baud(), 9600);
}

void TestConnectionMonitor::baseLeftAt57600ByAKilledRun_data()
{
    QTest::addColumn<QString>("next");
    QTest::newRow("backup") << "backup";
    QTest::newRow("engine load") << "load";
    QTest::newRow("the monitor's detection") << "detect";
}

void TestConnectionMonitor::baseLeftAt57600ByAKilledRun()
{
    // Nothing at 9600 answers a base left at 57600: an action looks for it
    // there once (command 6 at 57600, 0xF0 at 9600) and unlocks it again;
    // so does the detection, which never shows "Not detected" for it.
    QFETCH(QString, next);
    ActionRig rig;
    LeaveBaseAt57600(rig);
    if (QTest::currentTestFailed())
        return;
    using C = QList<QPair<int, int>>;
    const C recovery{{6, 57600}, {0xF0, 9600}};
    const C action{{5, 9600}, {7, 9600}, {6, 57600}, {0xF0, 9600}};

    rig.open();
    if (next == QLatin1String("backup")) {
        const QString path = rig.dir.filePath(QStringLiteral("after-kill.hex"));
        rig.host.fileAnswers.push_back(path);
        rig.stack->commands().cmdDatabaseBackup_Click();
        QVERIFY(rig.runUntilIdle());
        QCOMPARE(rig.host.messages.size(), size_t(1));
        QCOMPARE(rig.host.messages[0].text, QStringLiteral("Database successfully saved!"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QBuffer buffer;
        buffer.setData(f.readAll());
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        auto back = std::make_unique<ImageBytes>();
        int32_t length = 0;
        QVERIFY(IntelHex::Read(buffer, *back, length).ok);
        QCOMPARE(length, 0x20000);
        QVERIFY(QByteArray(reinterpret_cast<const char *>(back->data()), 0x20000) == rig.base.database());
        QCOMPARE(CommandsWithBaud(rig), recovery + action);
        QCOMPARE(int(OfKind(rig.requests(), LineRequest::Unlock).size()), 2);
    } else if (next == QLatin1String("load")) {
        rig.seq().LoadEngineData();
        QVERIFY(rig.runUntilIdle());
        QVERIFY(rig.host.messages.empty());
        QVERIFY(rig.state.isLoaded(RecordKind::Engine));
        const QByteArray ram = rig.base.workingMemory();
        for (int a = 0x11E00; a < 0x18600; a += 256) {
            const QByteArray got(reinterpret_cast<const char *>(rig.state.image.data()) + a, 128);
            QVERIFY2(got == ram.mid(basesim::BaseModel::RamAddress(a), 128), qPrintable(QString::number(a, 16)));
        }
        QCOMPARE(CommandsWithBaud(rig), recovery + action);
        QCOMPARE(int(OfKind(rig.requests(), LineRequest::Unlock).size()), 2);
    } else {
        QVERIFY(rig.clock.runUntil(
            [&rig] { return rig.host.panelText(QStringLiteral("Base")) == QLatin1String("Base: Connected"); }, 20000));
        rig.clock.advance(3000);
        QCOMPARE(PanelHistory(rig.host, QStringLiteral("Base")), QStringList{QStringLiteral("Base: Connected")});
        QCOMPARE(CommandsWithBaud(rig), recovery);
        QVERIFY(!rig.stack->monitor().RecoveryRunning());
        // The next action finds the base where it belongs: one unlock.
        rig.device.clearWritten();
        rig.seq().LoadBaseData();
        QVERIFY(rig.runUntilIdle());
        QVERIFY(rig.state.isLoaded(RecordKind::Base));
        QCOMPARE(CommandsWithBaud(rig), action);
    }
    QVERIFY(!rig.base.isUnlocked());
    QCOMPARE(rig.base.baud(), 9600);
    QCOMPARE(rig.device.baud(), 9600);
}

void TestConnectionMonitor::baseAnsweringNeitherWay_data()
{
    QTest::addColumn<bool>("highSpeed");
    QTest::newRow("high speed") << true;
    QTest::newRow("low speed: a base left by another run is looked for all the same") << false;
}

void TestConnectionMonitor::baseAnsweringNeitherWay()
{
    // A base switched off (or deaf at both rates): the action looks for it
    // at 57600 once, unlocks once more at 9600, and says what to do.
    QFETCH(bool, highSpeed);
    ActionRig rig(highSpeed);
    rig.base.faults().silent = true;
    rig.open();
    rig.device.clearWritten();
    rig.seq().LoadTrainData();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(rig.host.messages.size(), size_t(1));
    QCOMPARE(rig.host.messages[0].text,
             QStringLiteral("Communication error - No response from base\r\rThe base answered neither at 9600 nor at "
                            "57600 baud.\rSwitch the base off and on, then try again."));
    QCOMPARE(rig.host.messages[0].icon, MsgIcon::Critical);
    QCOMPARE(rig.state.lastStatus, QStringLiteral("Error - No response from base"));
    using C = QList<QPair<int, int>>;
    QCOMPARE(CommandsWithBaud(rig), (C{{6, 57600}, {0xF0, 9600}}));
    const std::vector<LineRequest> all = rig.requests();
    const QList<int> bauds = WriteBauds(rig.device);
    QList<int> unlockBauds;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].kind == LineRequest::Unlock)
            unlockBauds << bauds[int(i)];
    QCOMPARE(unlockBauds, (QList<int>{9600, 9600}));
    QCOMPARE(rig.device.baud(), 9600);
    QVERIFY(!rig.state.isLoaded(RecordKind::Train));

    // The next action tries again, once.
    rig.device.clearWritten();
    rig.seq().LoadTrainData();
    QVERIFY(rig.runUntilIdle());
    QCOMPARE(CommandsWithBaud(rig), (C{{6, 57600}, {0xF0, 9600}}));
}

QTEST_GUILESS_MAIN(TestConnectionMonitor)
#include "tst_connectionmonitor.moc"
