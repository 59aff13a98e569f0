// SPDX-License-Identifier: GPL-3.0-or-later
// End to end over a real pseudo-terminal: the program's serial side (real
// QSerialPort, real clock) against the dorvik-basesim program.

#include "AppState.h"
#include "QtClock.h"
#include "QtSerialDevice.h"
#include "ScriptedHost.h"
#include "TestEnv.h"
#include "frmComPort.h"
#include "modCOMM.h"

#include <QProcess>
#include <QtTest>

class TestBaseSimE2E : public QObject {
    Q_OBJECT
private slots:
    void pingAndUnlockOverPty()
    {
        // The simulator prints its pseudo-terminal path as its first output line; without the
        // built program the test is skipped.
        const QString program = QDir(TestEnv::binDir()).filePath(QStringLiteral("dorvik-basesim"));
        if (!QFileInfo::exists(program))
            QSKIP("dorvik-basesim is not built");
        QProcess sim;
        sim.start(program, {});
        QVERIFY(sim.waitForStarted(5000));
        QVERIFY(sim.waitForReadyRead(5000));
        const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));

        QtClock clock;
        ScriptedHost host(&clock);
        AppState state;
        // The port-name lookup maps port 1 to the simulator's path and every other number to an
        // empty name.
        modCOMM comm(QtSerialDevice::factory(), [&](int n) { return n == 1 ? path : QString(); });
        auto unlockTimeout = clock.createTimer(QStringLiteral("tmrUnlockTimeout"));
        frmComPort port(state, host, clock, comm, *unlockTimeout);
        int responses = 0;
        port.processRxData = [&] { ++responses; };
        // An expiring unlock timer disables itself and calls processRxData, so a timeout also
        // counts as a response; the unlock steps therefore also check rxCount and IsUnlockVerdict
        // instead of relying on await alone.
        unlockTimeout->setHandler([&] {
            unlockTimeout->setEnabled(false);
            port.processRxData();
        });
        // Spins the real clock until the response count grows or 5000 ms pass, then reports
        // whether it grew.
        auto await = [&] {
            const int before = responses;
            const int64_t deadline = clock.nowMs() + 5000;
            clock.waitWhile([&] { return responses == before && clock.nowMs() < deadline; });
            return responses > before;
        };

        port.ComPort_Open(1, true);
        // An empty message list shows that opening the port raised nothing for the user.
        QVERIFY(host.messages.empty());
        QVERIFY(port.IsComPortOpen());

        state.serialStep = 1;
        port.ComPort_SendPing();
        QVERIFY(await());
        QVERIFY(port.rxCount() >= 3);
        QCOMPARE(port.rxByte(2), uint8_t(0x80));

        port.ComPort_Unlock_Initiate();
        unlockTimeout->restart(1000);
        QVERIFY(await());
        QVERIFY(port.rxCount() >= 33);
        QCOMPARE(port.rxByte(0), uint8_t(0x20));

        state.serialStep = 3;
        port.ComPort_Unlock_SendPassword();
        unlockTimeout->restart(1000);
        QVERIFY(await());
        QVERIFY(port.IsUnlockVerdict());

        // The simulator is stopped after the port closes and must exit within 5000 ms.
        port.ComPort_Close();
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
    }
};

QTEST_GUILESS_MAIN(TestBaseSimE2E)
#include "tst_basesim_e2e.moc"
