// SPDX-License-Identifier: GPL-3.0-or-later
// QtSerialDevice on a real pseudo-terminal: the slave side stands in for the
// serial port, the test holds the master side as "the base".

#include "AppState.h"
#include "QtSerialDevice.h"
#include "ScriptedHost.h"
#include "SerialPackets.h"
#include "VirtualClock.h"
#include "frmComPort.h"
#include "modCOMM.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

class Pty {
public:
    Pty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~Pty() { closeMaster(); }
    bool ok() const { return m_master >= 0 && !m_slave.isEmpty(); }
    QString slave() const { return m_slave; }
    void send(const QByteArray &b) { QCOMPARE(::write(m_master, b.constData(), b.size()), ssize_t(b.size())); }
    // What the port wrote, waiting (real time, kernel delivery only) for `n` bytes.
    QByteArray receive(int n)
    {
        QByteArray got;
        for (int i = 0; i < 50 && got.size() < n; ++i) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[256];
                const ssize_t r = ::read(m_master, buf, sizeof buf);
                if (r > 0)
                    got.append(buf, r);
            }
        }
        return got;
    }
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slave;
};

struct Rig {
    Pty pty;
    VirtualClock clock;
    ScriptedHost host{&clock};
    AppState state;
    modCOMM comm{QtSerialDevice::factory(), [this](int n) { return n == 1 ? pty.slave() : QString(); }};
    std::unique_ptr<Timer> unlockTimeout = clock.createTimer(QStringLiteral("tmrUnlockTimeout"));
    frmComPort port{state, host, clock, comm, *unlockTimeout};
};

} // namespace

class TestQtSerialDevice : public QObject {
    Q_OBJECT
private slots:
    // A pseudo-terminal has no modem lines: raising RTS and DTR at open must
    // not turn into a failed open.
    void linesOnPtyAreNoOpSuccess()
    {
        Rig rig;
        QVERIFY(rig.pty.ok());
        rig.port.ComPort_Open(1, true);
        QVERIFY2(rig.host.messages.empty(),
                 rig.host.messages.empty() ? "" : qPrintable(rig.host.messages[0].text));
        QVERIFY(rig.port.IsComPortOpen());
        for (int line : {1, 2, 3}) {
            QCOMPARE(rig.comm.CommSetLine(1, line, true), 0);
            QCOMPARE(rig.comm.CommSetLine(1, line, false), 0);
        }
        rig.port.ComPort_SetBaud(57600);
        QVERIFY(rig.port.IsComPortOpen());
        QCOMPARE(rig.comm.CommEntry(1)->baud, 57600);
    }

    void bytesTravelBothWays()
    {
        Rig rig;
        QVERIFY(rig.pty.ok());
        rig.port.ComPort_Open(1, true);
        QVERIFY(rig.port.IsComPortOpen());

        rig.port.ComPort_SendPing();
        QCOMPARE(rig.pty.receive(3).toHex(' '), QByteArray("fe ff 80"));

        rig.state.serialStep = 1;
        rig.pty.send(QByteArray::fromHex("0000800D"));
        // Kernel delivery across the pty is asynchronous: poll until it lands.
        QTRY_VERIFY_WITH_TIMEOUT((rig.clock.advance(50), rig.port.rxCount() == 4), 5000);
        QCOMPARE(rig.port.rxByte(2), uint8_t(0x80));
    }

    // An answer is handed on when the port announces it, not at the next
    // 50 ms tick: the virtual clock never gets there in this test.
    void answerIsHandedOnWhenItArrives()
    {
        Rig rig;
        QVERIFY(rig.pty.ok());
        int processed = 0;
        rig.port.processRxData = [&] { ++processed; };
        rig.port.ComPort_Open(1, true);
        QVERIFY(rig.port.IsComPortOpen());
        rig.state.serialStep = 4;
        rig.port.ComPort_SendCommand(5);
        QCOMPARE(rig.pty.receive(7).size(), 7);

        QByteArray ack = QByteArray::fromHex("0005021000");
        SerialPackets::AppendCrc(ack);
        rig.pty.send(ack);
        QTRY_VERIFY_WITH_TIMEOUT((rig.clock.advance(0), processed == 1), 5000);
        QCOMPARE(rig.clock.nowMs(), int64_t(0));
        QCOMPARE(rig.port.rxCount(), int16_t(7));
        QCOMPARE(rig.port.expectedLength(), int16_t(7));
    }

    // The drain before a close or a change of rate: on a pseudo-terminal it
    // returns at once (there is no UART to wait for), and everything written
    // reaches the far end even though the port is closed right after.
    void drainThenCloseLosesNothing()
    {
        Pty pty;
        QVERIFY(pty.ok());
        QtSerialDevice d;
        QVERIFY(!d.drain());
        QCOMPARE(d.errorCode(), EBADF);
        QVERIFY(d.open(pty.slave(), 57600));
        QByteArray data;
        for (int i = 0; i < 2000; ++i)
            data.append(static_cast<char>(i * 7));
        QCOMPARE(d.write(data), qint64(data.size()));
        QElapsedTimer t;
        t.start();
        QVERIFY(d.drain());
        QVERIFY(t.elapsed() < 1000);
        d.close();
        QCOMPARE(pty.receive(data.size()), data);
    }

    // The same device under the same name, or under a link to it (as
    // /dev/serial/by-id/... is): the second open is refused either way.
    void secondOpenIsRefused_data()
    {
        QTest::addColumn<bool>("firstByLink");
        QTest::addColumn<bool>("secondByLink");
        QTest::newRow("same name") << false << false;
        QTest::newRow("device, then a link to it") << false << true;
        QTest::newRow("link, then the device") << true << false;
        QTest::newRow("link twice") << true << true;
    }
    void secondOpenIsRefused()
    {
        QFETCH(bool, firstByLink);
        QFETCH(bool, secondByLink);
        Pty pty;
        QVERIFY(pty.ok());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("usb-Corvane_Base-if00"));
        QVERIFY(QFile::link(pty.slave(), link));
        QtSerialDevice first;
        QtSerialDevice second;
        QVERIFY(first.open(firstByLink ? link : pty.slave(), 9600));
        QVERIFY(!second.open(secondByLink ? link : pty.slave(), 9600));
        QCOMPARE(second.errorCode(), EBUSY);
        first.close();
        QVERIFY(second.open(secondByLink ? link : pty.slave(), 9600));
    }

    void missingDevice()
    {
        QtSerialDevice d;
        QVERIFY(!d.open(QStringLiteral("/dev/dorvik-no-such-tty"), 9600));
        QCOMPARE(d.errorCode(), ENOENT);
        QCOMPARE(d.errorMessage(), QStringLiteral("No such file or directory"));
    }

    // A device whose name leaves no room for the lock file's prefix is
    // refused for its name, not reported as busy.
    void nameTooLongForTheLockFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QString(252, QLatin1Char('t')));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QtSerialDevice d;
        QVERIFY(!d.open(path, 9600));
        QCOMPARE(d.errorCode(), ENAMETOOLONG);
        QVERIFY2(d.errorMessage().contains(QStringLiteral("name too long")), qPrintable(d.errorMessage()));
    }

    // The far end going away is what a pulled USB adapter looks like: the
    // port reads as closed, quietly, instead of failing at every poll.
    void vanishedFarEndIsSeenAsClosed()
    {
        Rig rig;
        QVERIFY(rig.pty.ok());
        rig.port.ComPort_Open(1, true);
        QVERIFY(rig.port.IsComPortOpen());
        rig.clock.advance(100);
        rig.pty.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT((rig.clock.advance(50), !rig.port.IsComPortOpen()), 5000);
        QVERIFY(!rig.port.tmrComPort().isEnabled());
        QVERIFY(!rig.comm.CommIsOpen(1));
        QVERIFY(rig.host.messages.empty());
    }
};

QTEST_GUILESS_MAIN(TestQtSerialDevice)
#include "tst_qtserialdevice.moc"
