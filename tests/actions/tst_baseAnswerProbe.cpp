// SPDX-License-Identifier: GPL-3.0-or-later
// The doctor's answer check with the program's own link machinery against
// the simulated base, in-process on the virtual clock: what it reports for
// a healthy, a silent and a half-working base, a port that does not open
// and the network module; and that the base ends locked at 9600 with its
// database as it was.

#include "BaseAnswerProbe.h"
#include "BaseModel.h"
#include "BaseSimLink.h"
#include "InMemorySerialDevice.h"
#include "InMemoryTcpDevice.h"
#include "NetModule.h"
#include "NetSimLink.h"
#include "VirtualClock.h"

#include <QtTest>
#include <cerrno>

class TestBaseAnswerProbe : public QObject {
    Q_OBJECT

private slots:
    void serial_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("highSpeedTried");
        QTest::addColumn<bool>("highSpeed");
        QTest::addColumn<QString>("error");

        QTest::newRow("healthy base") << 0 << true << true << true << true << "";
        QTest::newRow("silent base") << 1 << true << false << false << false << "";
        QTest::newRow("no flow control") << 2 << true << true << true << false << "Error - Flow control";
        QTest::newRow("port does not open") << 3 << false << false << false << false << "";
    }

    void serial()
    {
        QFETCH(int, fault);
        QFETCH(bool, opened);
        QFETCH(bool, answered);
        QFETCH(bool, highSpeedTried);
        QFETCH(bool, highSpeed);
        QFETCH(QString, error);

        VirtualClock clock;
        basesim::BaseModel base{clock};
        base.setSeed(5);
        base.loadSample();
        InMemorySerialDevice device;
        BaseSimLink link(clock, device, base);
        base.faults().silent = fault == 1;
        base.faults().refuseFlowControl = fault == 2;
        if (fault == 3)
            device.failOpen(EBUSY);
        const QByteArray before = base.database();

        BaseAnswerProbe probe(clock, device.factory());
        const PortDoctor::LinkAnswer a = probe.Try(QStringLiteral("/dev/ttyUSB0"), false);
        QCOMPARE(a.opened, opened);
        QCOMPARE(a.answered, answered);
        QCOMPARE(a.highSpeedTried, highSpeedTried);
        QCOMPARE(a.highSpeed, highSpeed);
        QCOMPARE(a.highSpeedError, error);
        QCOMPARE(a.openError.isEmpty(), opened);
        if (!opened)
            QVERIFY2(a.openError.contains(QStringLiteral("/dev/ttyUSB0")), qPrintable(a.openError));
        // Let the last bytes reach the base: it is locked again, back at
        // 9600, and holds what it held.
        clock.advance(2000);
        QVERIFY(!base.isUnlocked());
        QCOMPARE(base.baud(), int(basesim::BaseModel::LowBaud));
        QVERIFY(base.database() == before);
        QVERIFY(!device.isOpen());
    }

    // Ctrl-C once the base is unlocked: the read is cancelled through the
    // cancel request, and the lock-down goes out before Try returns.
    void cancelDuringTheRead()
    {
        VirtualClock clock;
        basesim::BaseModel base{clock};
        base.setSeed(5);
        base.loadSample();
        InMemorySerialDevice device;
        BaseSimLink link(clock, device, base);
        BaseAnswerProbe probe(clock, device.factory());
        bool wasUnlocked = false;
        auto watch = clock.createTimer(QStringLiteral("watchUnlock"));
        watch->setHandler([&] {
            if (base.isUnlocked() && !wasUnlocked) {
                wasUnlocked = true;
                probe.Cancel();
            }
        });
        watch->restart(5);
        const PortDoctor::LinkAnswer a = probe.Try(QStringLiteral("/dev/ttyUSB0"), false);
        watch->setEnabled(false);
        QVERIFY(wasUnlocked);
        QVERIFY(a.cancelled);
        QVERIFY(a.highSpeedTried);
        QVERIFY(!a.highSpeed);
        // (The base never locks by itself here: the lock came from the probe.)
        clock.advance(2000);
        QVERIFY(!base.isUnlocked());
        QCOMPARE(base.baud(), int(basesim::BaseModel::LowBaud));
        // A second try after a cancel does not touch the line.
        QVERIFY(probe.Try(QStringLiteral("/dev/ttyUSB0"), false).cancelled);
        const auto results = PortDoctor::SerialAnswerResults(QStringLiteral("/dev/ttyUSB0"), a);
        QCOMPARE(results.size(), 2);
        QCOMPARE(int(results[0].verdict), int(PortDoctor::Verdict::Skipped));
        QCOMPARE(results[0].detail, QStringLiteral("Cancelled."));
    }

    void network_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("answered");
        QTest::newRow("module answers") << 0 << true << false << true;
        QTest::newRow("refused") << 1 << false << false << false;
        QTest::newRow("taken by another client") << 2 << false << true << false;
    }

    void network()
    {
        QFETCH(int, mode);
        QFETCH(bool, opened);
        QFETCH(bool, dropped);
        QFETCH(bool, answered);

        VirtualClock clock;
        basesim::BaseModel base{clock};
        base.loadSample();
        basesim::NetModule module{clock, base};
        InMemoryTcpDevice tcp;
        NetSimLink link(clock, tcp, module);
        QString connectedTo;
        const auto wired = tcp.onConnect; // the link's own: accept, tell the module
        tcp.onConnect = [&](const QString &host, uint16_t port) {
            connectedTo = QStringLiteral("%1:%2").arg(host).arg(port);
            if (mode == 1) {
                tcp.refuse();
                return;
            }
            wired(host, port);
            if (mode == 2)
                tcp.remoteClose();
        };
        BaseAnswerProbe probe(clock, InMemorySerialDevice().factory(), tcp.factory());
        const PortDoctor::LinkAnswer a = probe.Try(QStringLiteral("127.0.0.1:50123"), true);
        QCOMPARE(connectedTo, QStringLiteral("127.0.0.1:50123"));
        QCOMPARE(a.opened, opened);
        QCOMPARE(a.dropped, dropped);
        QCOMPARE(a.answered, answered);
        QVERIFY(!a.highSpeedTried);
        if (mode == 1)
            QCOMPARE(a.openError, QStringLiteral("Connection refused"));
    }
};

QTEST_GUILESS_MAIN(TestBaseAnswerProbe)
#include "tst_baseAnswerProbe.moc"
