// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComPortPaths.h"
#include "InMemorySerialDevice.h"
#include "Settings.h"
#include "modCOMM.h"

#include <QtTest>
#include <cerrno>

namespace {

// A settings string in the key=value form that CommOpen parses, for tests where the speed does not
// matter.
const QString Line9600 = QStringLiteral("baud=9600 parity=N data=8 stop=1");

// The port-number-to-path mapper handed to modCOMM, so no real device folder is searched: port 3
// maps to /dev/fake3.
QString FakePath(int n)
{
    return QStringLiteral("/dev/fake%1").arg(n);
}

} // namespace

// Runs modCOMM over InMemorySerialDevice, whose factory supplies the device and which lets each
// test inject failures and read back the device's state.
class TestModComm : public QObject {
    Q_OBJECT
private slots:
    // ---- which device a port number opens ----

    void portRuleOrdersFamiliesAndNumbers()
    {
        QTemporaryDir dev;
        // The list includes names the rule must drop: ttySx and the bare ttyUSB carry no number,
        // and tty1 belongs to no listed family.
        for (const char *name : {"ttyS10", "ttyS2", "ttyACM0", "ttyUSB1", "ttyUSB10", "ttyUSB0",
                                 "ttyS0", "ttySx", "tty1", "ttyUSB"}) {
            QFile f(dev.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The expected order puts the ttyUSB family first, then ttyACM, then ttyS. Within a family
        // the order is by numeric value, so ttyUSB10 follows ttyUSB1 and ttyS10 follows ttyS2.
        const QStringList expected = {dev.filePath("ttyUSB0"), dev.filePath("ttyUSB1"),
                                      dev.filePath("ttyUSB10"), dev.filePath("ttyACM0"),
                                      dev.filePath("ttyS0"), dev.filePath("ttyS2"),
                                      dev.filePath("ttyS10")};
        QCOMPARE(ComPortPaths::Candidates(dev.path()), expected);
        // Port numbers are 1-based indexes into Candidates: 1 gives the first entry, 4 gives
        // ttyACM0 and 7 gives ttyS10. With only seven candidates, 8 gives an empty string, as do 0
        // and 100.
        QCOMPARE(ComPortPaths::DevicePath(1, nullptr, dev.path()), dev.filePath("ttyUSB0"));
        QCOMPARE(ComPortPaths::DevicePath(4, nullptr, dev.path()), dev.filePath("ttyACM0"));
        QCOMPARE(ComPortPaths::DevicePath(7, nullptr, dev.path()), dev.filePath("ttyS10"));
        QCOMPARE(ComPortPaths::DevicePath(8, nullptr, dev.path()), QString());
        QCOMPARE(ComPortPaths::DevicePath(0, nullptr, dev.path()), QString());
        QCOMPARE(ComPortPaths::DevicePath(100, nullptr, dev.path()), QString());
    }

    void portRuleSettingsOverride()
    {
        QTemporaryDir dir;
        // ttyUSB0 is the only device in the folder, so the rule maps COM1 to it.
        QFile(dir.filePath("ttyUSB0")).open(QIODevice::WriteOnly);
        Settings settings(dir.filePath("settings.conf"));
        // A [Ports] COMn entry wins over the folder scan and is returned as written, even though
        // the path does not exist here.
        settings.saveText("Ports", "COM2", "/dev/serial/by-id/usb-adapter");
        settings.saveText("Ports", "COM1", "  ");
        QCOMPARE(ComPortPaths::DevicePath(2, &settings, dir.path()),
                 QStringLiteral("/dev/serial/by-id/usb-adapter"));
        // A blank value does not hide the rule.
        QCOMPARE(ComPortPaths::DevicePath(1, &settings, dir.path()), dir.filePath("ttyUSB0"));
    }

    // ---- the port table ----

    void openConfiguresAndSecondOpenIsInUse()
    {
        InMemorySerialDevice device;
        modCOMM comm(device.factory(), FakePath);
        // A successful open returns 0, opens the mapped path and applies the parsed baud rate.
        QCOMPARE(comm.CommOpen(3, "COM3", "baud=57600 parity=N data=8 stop=1"), 0);
        QCOMPARE(device.openedPath(), FakePath(3));
        QCOMPARE(device.baud(), 57600);
        QVERIFY(comm.CommIsOpen(3));

        // A second open of a port number already in use returns -1 and records the error without
        // calling the factory, so openCount stays at 1.
        QCOMPARE(comm.CommOpen(3, "COM3", Line9600), -1);
        QCOMPARE(comm.lastError().code, -1);
        QCOMPARE(comm.lastError().source, QStringLiteral("CommOpen"));
        QCOMPARE(comm.lastError().message, QStringLiteral("Port in use."));
        QCOMPARE(device.openCount(), 1); // the device was not touched

        QCOMPARE(comm.CommClose(3), 0);
        QVERIFY(!device.deviceOpen());
        QCOMPARE(comm.CommClose(3), 0); // closing a closed port does nothing
    }

    void failedOpenReleasesEntry_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("source");
        // In the "open" row the device refuses with EACCES. In the "clear" row the open succeeds
        // and the purge after it fails with EIO.
        QTest::newRow("device refuses") << "open" << "CommOpen (CreateFile)";
        QTest::newRow("purge fails") << "clear" << "CommOpen (PurgeComm)";
    }
    void failedOpenReleasesEntry()
    {
        QFETCH(QString, what);
        QFETCH(QString, source);
        InMemorySerialDevice device;
        modCOMM comm(device.factory(), FakePath);
        if (what == "open")
            device.failOpen(EACCES);
        else
            device.failClear(EIO);
        // In both rows the failure must free the table entry and close the device, including when
        // the failure comes after the device had opened.
        QVERIFY(comm.CommOpen(5, "COM5", Line9600) != 0);
        QCOMPARE(comm.lastError().source, source);
        QVERIFY(!comm.CommIsOpen(5));
        QVERIFY(!device.deviceOpen());

        device.failOpen(0);
        device.failClear(0);
        // With the injected failures cleared, the same number opens again, which shows the earlier
        // failure did not leave the entry marked busy.
        QCOMPARE(comm.CommOpen(5, "COM5", Line9600), 0); // not "Port in use."
    }

    void openFailures_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("pathKnown");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("code");
        // Port numbers 0 and 100 are rejected with EINVAL under the plain "CommOpen" source,
        // before any path is asked for.
        QTest::newRow("port 0") << 0 << Line9600 << true << "CommOpen" << EINVAL;
        QTest::newRow("port 100") << 100 << Line9600 << true << "CommOpen" << EINVAL;
        // When the mapper returns an empty path, the open fails with ENOENT under the CreateFile
        // source.
        QTest::newRow("no device for the number") << 7 << Line9600 << false << "CommOpen (CreateFile)" << ENOENT;
        // Settings that cannot be parsed, and a request for 7 data bits, both fail with EINVAL
        // under the BuildCommDCB source.
        QTest::newRow("settings not understood") << 7 << "baud=fast" << true << "CommOpen (BuildCommDCB)" << EINVAL;
        QTest::newRow("7 data bits not offered") << 7 << "baud=9600 parity=N data=7 stop=1" << true
                                                 << "CommOpen (BuildCommDCB)" << EINVAL;
    }
    void openFailures()
    {
        QFETCH(int, port);
        QFETCH(QString, settings);
        QFETCH(bool, pathKnown);
        QFETCH(QString, source);
        QFETCH(int, code);
        InMemorySerialDevice device;
        modCOMM comm(device.factory(),
                     [pathKnown](int n) { return pathKnown ? FakePath(n) : QString(); });
        // For these failures CommOpen returns the errno value itself, unlike the -1 for a port in
        // use, and lastError carries the same code with a non-empty message.
        QCOMPARE(comm.CommOpen(port, QStringLiteral("COM%1").arg(port), settings), code);
        QCOMPARE(comm.lastError().code, code);
        QCOMPARE(comm.lastError().source, source);
        QVERIFY(!comm.lastError().message.isEmpty());
        QVERIFY(!device.deviceOpen());
    }

    void readIsBoundedByMaximumAndBuffer()
    {
        InMemorySerialDevice device;
        modCOMM comm(device.factory(), FakePath);
        QCOMPARE(comm.CommOpen(1, "COM1", Line9600), 0);
        // The buffer is filled beforehand to show that CommRead empties it even when no bytes are
        // waiting.
        QByteArray out = "stale";
        QCOMPARE(comm.CommRead(1, out, 512), 0);
        QVERIFY(out.isEmpty());

        QByteArray many(2000, 'x');
        device.feed(many);
        // After 2000 bytes are fed, the first read is capped at 512 by its maximum. The second,
        // despite a maximum of 5000, returns only 1024, so a single read is also capped at 1024.
        // The third returns the remaining 464.
        QCOMPARE(comm.CommRead(1, out, 512), 512);
        QCOMPARE(out.size(), 512);
        QCOMPARE(comm.CommRead(1, out, 5000), 1024);
        QCOMPARE(comm.CommRead(1, out, 5000), 2000 - 512 - 1024);
    }

    void closedPortCallsFail_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<QString>("source");
        // Each row calls one routine on port 2, which was never opened; the source names the step
        // that failed.
        QTest::newRow("read") << "read" << "CommRead (ClearCommError)";
        QTest::newRow("write") << "write" << "CommWrite (WriteFile)";
        QTest::newRow("flush") << "flush" << "CommFlush (PurgeComm)";
        QTest::newRow("line") << "line" << "CommSetLine (EscapeCommFunction)";
    }
    void closedPortCallsFail()
    {
        QFETCH(QString, routine);
        QFETCH(QString, source);
        InMemorySerialDevice device;
        modCOMM comm(device.factory(), FakePath);
        QByteArray out;
        int32_t r = 0;
        if (routine == "read")
            r = comm.CommRead(2, out, 10);
        else if (routine == "write")
            r = comm.CommWrite(2, "abc");
        else if (routine == "flush")
            r = comm.CommFlush(2);
        else
            r = comm.CommSetLine(2, 3, true);
        QVERIFY(r != 0);
        QCOMPARE(comm.lastError().source, source);
        // Every routine reports EBADF for a port that is not open.
        QCOMPARE(comm.lastError().code, EBADF);
    }

    void linesReachTheDevice()
    {
        InMemorySerialDevice device;
        modCOMM comm(device.factory(), FakePath);
        QCOMPARE(comm.CommOpen(1, "COM1", Line9600), 0);
        // Signals 3, 2 and 1 together raise RTS, DTR and break. Clearing signal 2 drops DTR, and
        // signal 4 is rejected with EINVAL.
        QCOMPARE(comm.CommSetLine(1, 3, true), 0);
        QCOMPARE(comm.CommSetLine(1, 2, true), 0);
        QCOMPARE(comm.CommSetLine(1, 1, true), 0);
        QVERIFY(device.rts() && device.dtr() && device.breakOn());
        QCOMPARE(comm.CommSetLine(1, 2, false), 0);
        QVERIFY(!device.dtr());
        QCOMPARE(comm.CommSetLine(1, 4, true), EINVAL);
    }

    void deviceFailureCarriesErrorFlags()
    {
        InMemorySerialDevice device;
        modCOMM comm(device.factory(), FakePath);
        QCOMPARE(comm.CommOpen(1, "COM1", Line9600), 0);
        // The write is made to fail with EIO while error flags are present on the device.
        device.failWrite(EIO);
        device.setErrorFlags(0x1A);
        QCOMPARE(comm.CommWrite(1, "abc"), -1);
        QCOMPARE(comm.lastError().code, EIO);
        QCOMPARE(comm.lastError().source, QStringLiteral("CommWrite (WriteFile)"));
        // The message is the system text for the errno, two spaces, then "COMM Error Flags = " and
        // the flags in upper-case hex: 0x1A prints as 1A.
        QCOMPARE(comm.lastError().message,
                 modCOMM::CommSystemMessage(EIO) + QStringLiteral("  COMM Error Flags = 1A"));
    }

    void vanishedDeviceIsClosed()
    {
        InMemorySerialDevice device;
        modCOMM comm(device.factory(), FakePath);
        QCOMPARE(comm.CommOpen(1, "COM1", Line9600), 0);
        // Simulates the adapter being unplugged while the port is open.
        device.vanish();
        QByteArray out;
        // The first read after the device disappears returns -1 with ENODEV, and it also frees the
        // table entry and closes the device.
        QCOMPARE(comm.CommRead(1, out, 512), -1);
        QCOMPARE(comm.lastError().code, ENODEV);
        QVERIFY(!comm.CommIsOpen(1));
        QVERIFY(!device.deviceOpen());
        // Further calls fail quietly as on a closed port, not as device errors.
        QCOMPARE(comm.CommRead(1, out, 512), -1);
        QCOMPARE(comm.lastError().code, EBADF);
        // Plugged in again: the same number opens, no "Port in use.".
        device.reappear();
        // Because the entry was freed, reopening the same number succeeds once the device is back.
        QCOMPARE(comm.CommOpen(1, "COM1", Line9600), 0);
    }

    void systemMessage()
    {
        // The texts match the C library's descriptions of these errno values.
        QCOMPARE(modCOMM::CommSystemMessage(ENOENT), QStringLiteral("No such file or directory"));
        QCOMPARE(modCOMM::CommSystemMessage(EACCES), QStringLiteral("Permission denied"));
    }
};

QTEST_GUILESS_MAIN(TestModComm)
#include "tst_modcomm.moc"
