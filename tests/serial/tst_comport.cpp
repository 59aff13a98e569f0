// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppState.h"
#include "CTCcrc.h"
#include "InMemorySerialDevice.h"
#include "ScriptedHost.h"
#include "SerialPackets.h"
#include "VirtualClock.h"
#include "frmComPort.h"
#include "modCOMM.h"

#include <QtTest>
#include <cerrno>

namespace {

// The program's side of the serial link on a virtual clock, with the main
// window's response time-out calling the engine hook as the main window does.
struct Rig {
    VirtualClock clock;
    ScriptedHost host{&clock};
    AppState state;
    InMemorySerialDevice device;
    modCOMM comm{device.factory(), [](int n) { return QStringLiteral("/dev/fake%1").arg(n); }};
    std::unique_ptr<Timer> unlockTimeout = clock.createTimer(QStringLiteral("tmrUnlockTimeout"));
    frmComPort port{state, host, clock, comm, *unlockTimeout};
    QList<int64_t> processedAt;
    std::function<void()> onProcess;

    Rig()
    {
        port.processRxData = [this] {
            processedAt << clock.nowMs();
            if (onProcess)
                onProcess();
        };
        unlockTimeout->setHandler([this] {
            unlockTimeout->setEnabled(false);
            port.processRxData();
        });
    }

    void open(int16_t n = 1)
    {
        port.ComPort_Open(n, true);
        QVERIFY(port.IsComPortOpen());
        device.clearWritten();
    }
};

QByteArray Frame(const QByteArray &body)
{
    QByteArray p;
    const int length = static_cast<int>(body.size()) + 2;
    p.append(static_cast<char>(length >> 8));
    p.append(static_cast<char>(length & 0xFF));
    p += body;
    SerialPackets::AppendCrc(p);
    return p;
}

// A read answer: 04, flags, five bytes, then the data.
QByteArray ReadAnswer(int dataCount, uint8_t flags = 0x10, uint8_t code = 0x04)
{
    QByteArray body;
    body.append(static_cast<char>(code));
    body.append(static_cast<char>(flags));
    body.append(QByteArray(5, '\0'));
    for (int i = 0; i < dataCount; ++i)
        body.append(static_cast<char>(0x40 + i));
    return Frame(body);
}

QByteArray WriteAnswer(uint8_t flags = 0x10, uint8_t code = 0x02)
{
    QByteArray body;
    body.append(static_cast<char>(code));
    body.append(static_cast<char>(flags));
    body.append(QByteArray(5, '\0'));
    return Frame(body);
}

QString Hex(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

} // namespace

class TestComPort : public QObject {
    Q_OBJECT
private slots:
    // ---- opening and closing ----

    void openWarnings_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("showErrors");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QStringList>("lines"); // expected message lines; empty = no message
        QTest::newRow("port 0 with errors")
            << 0 << true << 0 << QStringList{"Must select com port"};
        QTest::newRow("port 0 quietly") << 0 << false << 0 << QStringList{};
        QTest::newRow("missing port 7")
            << 7 << true << ENOENT
            << QStringList{"Could not open Com7", "/dev/fake7: No such file or directory"};
        QTest::newRow("missing port 7 quietly") << 7 << false << ENOENT << QStringList{};
        QTest::newRow("busy port 12")
            << 12 << true << EBUSY
            << QStringList{"Could not open Com12", "/dev/fake12: Device or resource busy"};
    }
    void openWarnings()
    {
        QFETCH(int, port);
        QFETCH(bool, showErrors);
        QFETCH(int, failure);
        QFETCH(QStringList, lines);
        Rig rig;
        rig.device.failOpen(failure);
        rig.port.ComPort_Open(static_cast<int16_t>(port), showErrors);
        QVERIFY(!rig.port.IsComPortOpen());
        QVERIFY(!rig.port.tmrComPort().isEnabled());
        if (lines.isEmpty()) {
            QVERIFY(rig.host.messages.empty());
            return;
        }
        QCOMPARE(rig.host.messages.size(), size_t(1));
        QCOMPARE(rig.host.messages[0].text.split(QLatin1Char('\r')), lines);
        QCOMPARE(rig.host.messages[0].title, QString());
        QCOMPARE(rig.host.messages[0].icon, MsgIcon::Exclamation);
    }

    // The advice after a refused open, with a stand-in for the device's
    // owner: join the group only when that is the fix.
    void permissionWarningSaysHowToFix_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("gid");
        QTest::addColumn<bool>("groupReadWrite");
        QTest::addColumn<QStringList>("words");  // the advice must hold these
        QTest::addColumn<QStringList>("absent"); // and none of these
        const QStringList join{"member of the group dialout", "which owns /dev/fake3",
                               "sudo usermod -aG dialout $USER", "log out and in again"};
        const QStringList noJoin{"usermod"};
        const QStringList elsewhere{"udev rule", "COM<n> entry in [Ports]", "README, \"Serial ports on Linux\""};
        QTest::newRow("dialout, crw-rw----") << true << "root" << "dialout" << 20 << true << join
                                             << QStringList{"root", "README"};
        QTest::newRow("uucp, crw-rw----") << true << "root" << "uucp" << 14 << true
                                          << QStringList{"group uucp", "sudo usermod -aG uucp $USER"}
                                          << QStringList{"dialout"};
        QTest::newRow("root, crw-rw----") << true << "root" << "root" << 0 << true
                                          << QStringList{"/dev/fake3 belongs to user root and group root",
                                                         "not a group to join"} + elsewhere
                                          << noJoin;
        QTest::newRow("root, crw-------") << true << "root" << "root" << 0 << false
                                          << QStringList{"group root, which is not a group to join"} + elsewhere
                                          << noJoin;
        QTest::newRow("tty, crw-rw----") << true << "alice" << "tty" << 5 << true
                                         << QStringList{"user alice and group tty"} + elsewhere << noJoin;
        QTest::newRow("dialout, crw-------") << true << "root" << "dialout" << 20 << false
                                             << QStringList{"the group may not read and write it"} + elsewhere
                                             << noJoin;
        QTest::newRow("owner unknown") << false << "" << "" << 0 << false
                                       << QStringList{"read and write access to /dev/fake3",
                                                      "sudo usermod -aG dialout $USER", "README"}
                                       << QStringList{"belongs to"};
    }
    void permissionWarningSaysHowToFix()
    {
        QFETCH(bool, known);
        QFETCH(QString, user);
        QFETCH(QString, group);
        QFETCH(int, gid);
        QFETCH(bool, groupReadWrite);
        QFETCH(QStringList, words);
        QFETCH(QStringList, absent);
        Rig rig;
        QStringList asked;
        rig.port.deviceOwner = [&](const QString &path) {
            asked << path;
            ComPortPaths::DeviceOwner owner;
            owner.known = known;
            owner.user = user;
            owner.group = group;
            owner.gid = static_cast<uint32_t>(gid);
            owner.groupReadWrite = groupReadWrite;
            return owner;
        };
        rig.device.failOpen(EACCES);
        rig.port.ComPort_Open(3, true);
        QCOMPARE(asked, QStringList{"/dev/fake3"});
        QCOMPARE(rig.host.messages.size(), size_t(1));
        const QStringList lines = rig.host.messages[0].text.split(QLatin1Char('\r'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("Could not open Com3"));
        QCOMPARE(lines[1], QStringLiteral("/dev/fake3: Permission denied"));
        for (const QString &w : words)
            QVERIFY2(lines[2].contains(w), qPrintable(w + " missing in: " + lines[2]));
        for (const QString &a : absent)
            QVERIFY2(!lines[2].contains(a), qPrintable(a + " unexpected in: " + lines[2]));
    }

    // A front end given a device path (the command line's --device) sees
    // the device named in the warning, not a port number the user never
    // gave.
    void namedDeviceHeadsTheWarning()
    {
        Rig rig;
        rig.port.setPortLabel(QStringLiteral("/dev/fake1"));
        rig.device.failOpen(ENOENT);
        rig.port.ComPort_Open(1, false);
        QVERIFY(rig.host.messages.empty());
        QCOMPARE(rig.port.OpenFailureText(), QStringLiteral("Could not open /dev/fake1: No such file or directory"));
    }

    void portZeroKeepsAnOpenPort()
    {
        Rig rig;
        rig.open(4);
        rig.port.ComPort_Open(0, false);
        QVERIFY(rig.port.IsComPortOpen());
        QVERIFY(rig.device.deviceOpen());
    }

    void openRaisesLinesAndSetBaudReopens()
    {
        Rig rig;
        rig.open(2);
        QCOMPARE(rig.device.baud(), 9600);
        QVERIFY(rig.device.rts() && rig.device.dtr());
        QCOMPARE(rig.port.ComPort_GetBaud(), QStringLiteral("9600"));
        QVERIFY(rig.port.tmrComPort().isEnabled());
        QCOMPARE(rig.port.tmrComPort().interval(), 50);

        rig.port.ComPort_SetBaud(57600);
        QCOMPARE(rig.port.ComPort_GetBaud(), QStringLiteral("57600"));
        QCOMPARE(rig.device.openCount(), 2);
        QCOMPARE(rig.device.baud(), 57600);
        QCOMPARE(rig.device.openedPath(), QStringLiteral("/dev/fake2"));
        QVERIFY(rig.device.rts() && rig.device.dtr());
        QVERIFY(rig.port.IsComPortOpen());

        rig.port.ComPort_Close();
        QVERIFY(!rig.device.deviceOpen());
        QVERIFY(!rig.port.IsComPortOpen());
        QVERIFY(!rig.port.tmrComPort().isEnabled());
    }

    // Closing the port restores its earlier line settings at once; output
    // still queued then leaves at the wrong speed, or not at all (the last
    // lock command of an action). Every close, and so every change of
    // speed, lets the output leave first; a failed reopen is reported.
    void closeAndSpeedChangeDrainTheOutputFirst_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("after"); // the device calls after the command went out
        QTest::newRow("close") << "close" << QStringList{"drain", "rts 0", "dtr 0", "close"};
        QTest::newRow("speed change")
            << "speed" << QStringList{"drain", "rts 0", "dtr 0", "close", "open 57600", "clear", "rts 1", "dtr 1"};
        QTest::newRow("speed change, reopen fails") << "speedFails" << QStringList{"drain", "rts 0", "dtr 0", "close"};
    }
    void closeAndSpeedChangeDrainTheOutputFirst()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, after);
        Rig rig;
        rig.open();
        rig.port.ComPort_SendCommand(0xF0);
        const QStringList before = rig.device.calls();
        QCOMPARE(before.last(), QStringLiteral("write"));
        if (how == QLatin1String("close")) {
            rig.port.ComPort_Close();
        } else {
            rig.device.failOpen(how == QLatin1String("speedFails") ? EBUSY : 0);
            QCOMPARE(rig.port.ComPort_SetBaud(57600), how == QLatin1String("speed"));
            QCOMPARE(rig.port.IsComPortOpen(), how == QLatin1String("speed"));
        }
        // Nothing but the drain comes between the write and the line changes.
        QCOMPARE(rig.device.calls().mid(before.size()), after);
    }

    // A device that opens but refuses its lines is released, so the next
    // attempt opens it afresh instead of meeting "Port in use.".
    void failedOpenDoesNotLeavePortInUse()
    {
        Rig rig;
        rig.device.failLines(EIO);
        rig.port.ComPort_Open(1, true);
        QVERIFY(!rig.port.IsComPortOpen());
        QVERIFY(!rig.device.deviceOpen());
        QCOMPARE(rig.host.messages.size(), size_t(1));
        QVERIFY(rig.host.messages[0].text.startsWith("Could not open Com1\r"));

        rig.device.failLines(0);
        rig.port.ComPort_Open(1, true);
        QVERIFY(rig.port.IsComPortOpen());
        QCOMPARE(rig.host.messages.size(), size_t(1));
        QVERIFY(rig.comm.lastError().message != QStringLiteral("Port in use."));
    }

    void vanishedDeviceIsSeenAsClosed()
    {
        Rig rig;
        rig.open(1);
        rig.clock.advance(120);
        rig.device.vanish();
        rig.clock.advance(60); // one poll notices
        QVERIFY(!rig.port.IsComPortOpen());
        QVERIFY(!rig.port.tmrComPort().isEnabled());
        QVERIFY(rig.host.messages.empty());
        // The monitor's quiet reopen fails while it is away and works once back.
        rig.port.ComPort_Open(1, false);
        QVERIFY(!rig.port.IsComPortOpen());
        rig.device.reappear();
        rig.port.ComPort_Open(1, false);
        QVERIFY(rig.port.IsComPortOpen());
    }

    // ---- requests ----

    void requestsWriteOnceAndArmTheTimeOut_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("highSpeed");
        QTest::addColumn<int>("timeout"); // 0 = not armed
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("expectedLength");
        QTest::newRow("read") << "read" << false << 1000 << 1 << 139;
        QTest::newRow("write, low speed") << "write" << false << 600 << 1 << 11;
        QTest::newRow("write, high speed") << "write" << true << 300 << 1 << 11;
        QTest::newRow("command") << "command" << false << 1000 << 1 << 0;
        QTest::newRow("remote update") << "remote" << false << 1000 << 1 << 0;
        QTest::newRow("ping") << "ping" << false << 0 << 3 << 0;
        QTest::newRow("unlock") << "unlock" << false << 0 << 1 << 0;
        QTest::newRow("refusal") << "refusal" << false << 0 << 2 << 0;
    }
    void requestsWriteOnceAndArmTheTimeOut()
    {
        QFETCH(QString, request);
        QFETCH(bool, highSpeed);
        QFETCH(int, timeout);
        QFETCH(int, writes);
        QFETCH(int, expectedLength);
        Rig rig;
        rig.open();
        rig.host.checked["ConComHighSpeed"] = highSpeed;
        rig.device.feed("leftover");
        const int clearsBefore = rig.device.clears();
        if (request == "read")
            QVERIFY(rig.port.ComPort_SendDataRead(5, 0x11E00, 128));
        else if (request == "write")
            QVERIFY(rig.port.ComPort_SendDataWrite(2, 0, 128, rig.state.image));
        else if (request == "command")
            rig.port.ComPort_SendCommand(5);
        else if (request == "remote")
            rig.port.ComPort_SendRemoteUpdate(9);
        else if (request == "ping")
            rig.port.ComPort_SendPing();
        else if (request == "unlock")
            rig.port.ComPort_Unlock_Initiate();
        else
            rig.port.ComPort_Unlock_SendBadPassword();

        QCOMPARE(rig.device.clears(), clearsBefore + 1); // purged first
        QVERIFY(rig.device.pending().isEmpty());
        QCOMPARE(rig.port.rxCount(), int16_t(0));
        QCOMPARE(rig.device.writes().size(), writes);
        QCOMPARE(rig.port.expectedLength(), int16_t(expectedLength));
        QCOMPARE(rig.unlockTimeout->isEnabled(), timeout != 0);
        if (timeout)
            QCOMPARE(rig.unlockTimeout->interval(), timeout);
        QCOMPARE(rig.port.pingOutstanding(), request == "ping");
    }

    void unlockInitiateResetsTheTrace()
    {
        Rig rig;
        rig.open();
        rig.state.cancelRequest = true;
        rig.host.debugText = "old trace";
        rig.port.ComPort_Unlock_Initiate();
        QCOMPARE(rig.state.serialStep, int16_t(2));
        QVERIFY(!rig.state.cancelRequest);
        QVERIFY(rig.host.debugText.isEmpty());
        QCOMPARE(Hex(rig.device.written()), QStringLiteral("55 AA 01 55 AA 02 55 AA 03"));
    }

    void passwordAnswersTheChallenge()
    {
        Rig rig;
        rig.open();
        rig.port.ComPort_Unlock_Initiate();
        QByteArray challenge(1, char(0x20));
        for (int i = 0; i < 32; ++i)
            challenge.append(char(i));
        rig.device.feed(challenge);
        rig.clock.advance(50 + 400); // poll, then the silence ends the response
        QCOMPARE(rig.processedAt, (QList<int64_t>{450}));
        QCOMPARE(rig.port.rxCount(), int16_t(33));
        rig.device.clearWritten();
        rig.port.ComPort_Unlock_SendPassword();
        QCOMPARE(rig.device.writes(), (QList<QByteArray>{QByteArray("\xA5", 1), QByteArray("\xB4", 1)}));
    }

    void writeRequestRefusesOutsideData()
    {
        Rig rig;
        rig.open();
        QVERIFY(!rig.port.ComPort_SendDataWrite(2, 0, 247, rig.state.image));
        QVERIFY(!rig.port.ComPort_SendDataWrite(2, 0x1FFF0, 128, rig.state.image));
        QVERIFY(rig.device.writes().isEmpty());
        // The time-out still runs so the engine's retry path takes over.
        QVERIFY(rig.unlockTimeout->isEnabled());
    }

    // ---- receiving ----

    void readCompletesOnItsLastByte()
    {
        Rig rig;
        rig.open();
        rig.state.serialStep = 12;
        rig.port.ComPort_SendDataRead(5, 0x11E00, 128);
        rig.device.feed(ReadAnswer(128));
        rig.clock.advance(50);
        QCOMPARE(rig.processedAt, (QList<int64_t>{50}));
        QCOMPARE(rig.port.rxCount(), int16_t(139));
        QVERIFY(!rig.unlockTimeout->isEnabled());
        QVERIFY(rig.port.IsReadResponseValid());
        rig.clock.advance(2000);
        QCOMPARE(rig.processedAt.size(), 1);
    }

    void shortReadEndsBySilence_data()
    {
        QTest::addColumn<bool>("highSpeed");
        QTest::addColumn<int>("silence");
        QTest::newRow("high speed") << true << 200;
        QTest::newRow("low speed") << false << 400;
    }
    void shortReadEndsBySilence()
    {
        QFETCH(bool, highSpeed);
        QFETCH(int, silence);
        Rig rig;
        rig.open();
        rig.host.checked["ConComHighSpeed"] = highSpeed;
        rig.state.serialStep = 12;
        rig.port.ComPort_SendDataRead(5, 0x11E00, 128);
        const QByteArray answer = ReadAnswer(128).left(138);
        rig.device.feed(answer.left(100));
        rig.clock.advance(50);
        rig.device.feed(answer.mid(100));
        rig.clock.advance(50); // last byte at 100 ms
        rig.clock.advance(1000);
        QCOMPARE(rig.processedAt, (QList<int64_t>{100 + silence}));
        QVERIFY(!rig.port.IsReadResponseValid());
        rig.port.DecodeReadError();
        QVERIFY(rig.host.debugText.startsWith(
            "\r\nRead error: Incomplete packet (1 bytes short):\r\nBuffer:  " + Hex(answer)));
    }

    void pingAnswerEndsBySilence()
    {
        Rig rig;
        rig.open();
        rig.state.serialStep = 1;
        rig.port.ComPort_SendPing();
        QCOMPARE(Hex(rig.device.written()), QStringLiteral("FE FF 80"));
        rig.device.feed(QByteArray::fromHex("0000800102"));
        rig.clock.advance(50 + 400 + 10);
        QCOMPARE(rig.processedAt, (QList<int64_t>{450}));
        QVERIFY(rig.port.pingOutstanding());
        QCOMPARE(rig.port.rxByte(2), uint8_t(0x80));
    }

    void lengthField_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("expected");
        QTest::newRow("step 4 uses the field") << 4 << QByteArray::fromHex("0005") << 7;
        QTest::newRow("high byte 2 still trusted") << 4 << QByteArray::fromHex("02FF") << 769;
        QTest::newRow("high byte 3 is not trusted") << 15 << QByteArray::fromHex("0300") << 512;
        QTest::newRow("step 3 ends by silence") << 3 << QByteArray::fromHex("0005") << 0;
    }
    void lengthField()
    {
        QFETCH(int, step);
        QFETCH(QByteArray, head);
        QFETCH(int, expected);
        Rig rig;
        rig.open();
        rig.state.serialStep = static_cast<int16_t>(step);
        rig.port.ComPort_SendCommand(5);
        for (char c : head)
            rig.port.ComPort_RxByte(static_cast<uint8_t>(c));
        QCOMPARE(rig.port.expectedLength(), int16_t(expected));
    }

    void bufferStopsAt1024()
    {
        Rig rig;
        rig.open();
        rig.state.serialStep = 2; // no length field: only silence ends it
        QByteArray flood;
        for (int i = 0; i < 1100; ++i)
            flood.append(static_cast<char>(i % 251));
        rig.device.feed(flood);
        rig.clock.advance(200); // reads of at most 512, the next straight after a full one
        QCOMPARE(rig.port.rxCount(), int16_t(1024));
        QCOMPARE(rig.port.rxByte(1023), uint8_t(1023 % 251));
        QCOMPARE(rig.port.rxByte(1024), uint8_t(0)); // never written
        rig.clock.advance(1000);
        // The full buffer ended the response (at the first poll, which read
        // on while its reads came back full); the bytes after it were dropped
        // without starting another.
        QCOMPARE(rig.processedAt, (QList<int64_t>{50}));
    }

    // A device that never falls silent (the wrong device on the port, a
    // floating line, a base that chatters) must not keep a response open,
    // nor a cancel waiting for it. Every response of a request ends at its
    // bound, counted from when the request went out: the time-out, plus the
    // line time of the longest answer it can get at the port's rate, plus
    // one silence (400 ms at the low speed setting). Only the ping, which
    // nothing waits for, has none.
    void chatterEndsAtTheResponsesBound_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QList<int64_t>>("processed");
        // The challenge: 33 bytes, 35 ms at 9600.
        QTest::newRow("unlock sent (step 2)") << "unlock" << 9600 << QList<int64_t>{1000 + 35 + 400};
        QTest::newRow("answer sent (step 3)") << "answer" << 9600 << QList<int64_t>{1000 + 35 + 400};
        // 128 + 11 bytes: 145 ms at 9600, 25 ms at 57600.
        QTest::newRow("read at 9600 (step 12)") << "read" << 9600 << QList<int64_t>{1000 + 145 + 400};
        QTest::newRow("read at 57600 (step 12)") << "read" << 57600 << QList<int64_t>{1000 + 25 + 400};
        // Anything with a length field: up to 769 bytes, 802 ms at 9600,
        // 134 ms at 57600.
        QTest::newRow("write at 9600 (step 14)") << "write" << 9600 << QList<int64_t>{600 + 802 + 400};
        QTest::newRow("command at 57600 (step 4)") << "command" << 57600 << QList<int64_t>{1000 + 134 + 400};
        QTest::newRow("remote update at 57600 (step 16)") << "remote" << 57600 << QList<int64_t>{1000 + 134 + 400};
        // Between actions nothing waits for the answer; the next ping
        // starts afresh.
        QTest::newRow("idle (step 1)") << "ping" << 9600 << QList<int64_t>{};
    }
    void chatterEndsAtTheResponsesBound()
    {
        QFETCH(QString, request);
        QFETCH(int, baud);
        QFETCH(QList<int64_t>, processed);
        Rig rig;
        rig.open();
        if (baud != 9600)
            QVERIFY(rig.port.ComPort_SetBaud(baud));
        if (request == QLatin1String("unlock")) {
            rig.port.ComPort_Unlock_Initiate();
            rig.unlockTimeout->restart(1000); // as the caller arms it
        } else if (request == QLatin1String("answer")) {
            rig.state.serialStep = 3;
            rig.port.ComPort_Unlock_SendPassword();
            rig.unlockTimeout->restart(1000);
        } else if (request == QLatin1String("read")) {
            rig.state.serialStep = 12;
            rig.port.ComPort_SendDataRead(5, 0x11E00, 128);
        } else if (request == QLatin1String("write")) {
            rig.state.serialStep = 14;
            const QByteArray data(128, '\x11');
            rig.port.ComPort_SendDataWrite(3, 0, 128, std::span(reinterpret_cast<const uint8_t *>(data.data()), 128));
        } else if (request == QLatin1String("command")) {
            rig.state.serialStep = 4;
            rig.port.ComPort_SendCommand(5);
        } else if (request == QLatin1String("remote")) {
            rig.state.serialStep = 16;
            rig.port.ComPort_SendRemoteUpdate(3);
        } else {
            rig.state.serialStep = 1;
            rig.port.ComPort_SendPing();
        }
        // One byte every 10 ms for five seconds: never 400 ms of silence,
        // and a length field (0x3333) that is never met.
        std::unique_ptr<Timer> chatter = rig.clock.createTimer(QStringLiteral("chatter"));
        int sent = 0;
        chatter->setHandler([&] {
            if (++sent >= 500)
                chatter->setEnabled(false);
            rig.device.feed(QByteArray(1, char(0x33)));
        });
        chatter->restart(10);
        rig.clock.advance(5000);
        QCOMPARE(rig.processedAt, processed);
    }

    // The bound leaves room for a slow base: a read answer whose first byte
    // comes just inside the time-out and then takes its line time at 9600
    // is complete and processed on its last byte.
    void slowAnswerInsideTheBoundCompletes()
    {
        Rig rig;
        rig.open();
        rig.state.serialStep = 12;
        rig.port.ComPort_SendDataRead(5, 0x11E00, 128);
        const QByteArray answer = ReadAnswer(128);
        rig.clock.advance(998);
        std::unique_ptr<Timer> line = rig.clock.createTimer(QStringLiteral("line"));
        int next = 0;
        line->setHandler([&] {
            rig.device.feed(answer.mid(next, 1));
            if (++next == answer.size())
                line->setEnabled(false);
        });
        line->restart(1); // a byte a millisecond: about the rate of 9600 baud
        rig.device.setArrivalNotices(true);
        rig.clock.advance(2000);
        QCOMPARE(rig.processedAt, (QList<int64_t>{999 + 138}));
        QVERIFY(rig.port.IsReadResponseValid());
    }

    void echoBelowStep6_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("echo");
        QTest::newRow("step 2") << 2 << "A~\x7F\r\nz";
        QTest::newRow("step 6") << 6 << "";
    }
    void echoBelowStep6()
    {
        QFETCH(int, step);
        QFETCH(QString, echo);
        Rig rig;
        rig.open();
        rig.state.serialStep = static_cast<int16_t>(step);
        for (uint8_t b : {uint8_t('A'), uint8_t(0x01), uint8_t('~'), uint8_t(0x7F), uint8_t(0x80),
                          uint8_t(13), uint8_t(10), uint8_t('z'), uint8_t(0xFF)})
            rig.port.ComPort_RxByte(b);
        QCOMPARE(rig.host.debugText, echo);
    }

    // A response that completes mid-chunk sends the next request from the
    // engine, which purges the port: the rest of that chunk is not handed on.
    void flushStopsTheRestOfAChunk_data()
    {
        QTest::addColumn<bool>("engineSendsNext");
        QTest::addColumn<int>("countAfter");
        QTest::newRow("next request sent") << true << 0;
        QTest::newRow("nothing sent") << false << 16;
    }
    void flushStopsTheRestOfAChunk()
    {
        QFETCH(bool, engineSendsNext);
        QFETCH(int, countAfter);
        Rig rig;
        rig.open();
        rig.state.serialStep = 7;
        rig.port.ComPort_SendDataWrite(2, 0, 128, rig.state.image);
        rig.onProcess = [&] {
            if (engineSendsNext)
                rig.port.ComPort_SendDataWrite(2, 128, 128, rig.state.image);
        };
        rig.device.feed(WriteAnswer() + QByteArray::fromHex("000B0210AA"));
        rig.clock.advance(50);
        QCOMPARE(rig.processedAt.size(), 1);
        QCOMPARE(rig.port.rxCount(), int16_t(countAfter));
        QVERIFY(rig.device.pending().isEmpty());
    }

    // ---- validity and the decode texts ----

    void decodeWriteError_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("flags 00")
            << WriteAnswer(0x00) << "\r\nWrite error: Flags indicate write failed: flags = 0x00\r\n";
        QTest::newRow("not a write answer")
            << WriteAnswer(0x10, 0x04) << "\r\nWrite error: Write ACK bit not set\r\n";
        QByteArray bad = WriteAnswer();
        bad[10] = static_cast<char>(bad[10] ^ 0x01);
        QTest::newRow("bad CRC") << bad << "\r\nWrite error: Bad CRC in response\r\n";
        QTest::newRow("incomplete")
            << WriteAnswer().left(8)
            << "\r\nWrite error: Incomplete packet (3 bytes short): " + Hex(WriteAnswer().left(8))
                   + "\r\n";
    }
    void decodeWriteError()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        Rig rig;
        rig.open();
        rig.state.serialStep = 7;
        rig.port.ComPort_SendDataWrite(2, 0, 128, rig.state.image);
        rig.device.feed(answer);
        rig.clock.advance(1000);
        QCOMPARE(rig.processedAt.size(), 1);
        QVERIFY(!rig.port.IsWriteResponseValid());
        rig.port.DecodeWriteError();
        QCOMPARE(rig.host.debugText, text);
    }

    void decodeReadError_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("answered as a write") << ReadAnswer(128, 0x10, 0x02) << "Write ACK bit not set";
        QTest::newRow("flags 04") << ReadAnswer(128, 0x04) << "Flags indicate write failed: flags = 0x04";
        QByteArray bad = ReadAnswer(128);
        bad[20] = 'x';
        QTest::newRow("bad CRC") << bad << "Bad CRC in response";
        QTest::newRow("nothing") << QByteArray() << "Incomplete packet (139 bytes short):";
    }
    void decodeReadError()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, reason);
        Rig rig;
        rig.open();
        rig.state.serialStep = 12;
        rig.port.ComPort_SendDataRead(5, 0x11E00, 128);
        rig.device.feed(answer);
        rig.clock.advance(1500);
        QCOMPARE(rig.processedAt.size(), 1);
        QVERIFY(!rig.port.IsReadResponseValid());
        rig.port.DecodeReadError();
        QString dump = "Buffer: ";
        for (char c : answer)
            dump += QLatin1Char(' ') + Hex(QByteArray(1, c));
        QCOMPARE(rig.host.debugText, "\r\nRead error: " + reason + "\r\n" + dump + "\r\n");
    }

    // A well-formed, CRC-correct answer with fewer data bytes than asked
    // must not pass: its own length field may not stand in for the request's.
    void shorterCrcCorrectReadIsInvalid()
    {
        Rig rig;
        rig.open();
        rig.state.serialStep = 12;
        rig.port.ComPort_SendDataRead(5, 0x11E00, 128);
        rig.device.feed(ReadAnswer(64));
        rig.clock.advance(50);
        QCOMPARE(rig.processedAt.size(), 1); // complete by its length field
        QVERIFY(rig.port.ComPort_VerifyCRC());
        QVERIFY(!rig.port.IsReadResponseValid());
        rig.port.DecodeReadError();
        QVERIFY(rig.host.debugText.startsWith("\r\nRead error: Incomplete packet (64 bytes short):"));
    }

    void writeAnswerLongerThanAskedIsInvalid()
    {
        Rig rig;
        rig.open();
        rig.state.serialStep = 7;
        rig.port.ComPort_SendDataWrite(2, 0, 128, rig.state.image);
        rig.device.feed(Frame(QByteArray::fromHex("0210000000000000")));
        rig.clock.advance(50);
        QCOMPARE(rig.processedAt.size(), 1);
        QVERIFY(!rig.port.IsWriteResponseValid());
    }

    // The CRC check used to destroy the CRC bytes it read, so checking again
    // (in the decode after a failed validity test) compared against zeros.
    // A response whose transmitted CRC is wrong but whose data happen to have
    // a CRC of 0 showed an empty reason that way.
    void crcVerdictIsKeptAndBufferIntact()
    {
        QByteArray head = QByteArray::fromHex("0009021000000000");
        QByteArray answer;
        for (int b = 0; b < 256 && answer.isEmpty(); ++b) {
            QByteArray candidate = head + char(b);
            for (int c = 0; c < 256; ++c) {
                candidate[7] = static_cast<char>(c);
                if (CalcCRC16(candidate, 9) == 0) {
                    answer = candidate + QByteArray::fromHex("1234");
                    break;
                }
            }
        }
        QVERIFY(!answer.isEmpty());

        Rig rig;
        rig.open();
        rig.state.serialStep = 7;
        rig.port.ComPort_SendDataWrite(2, 0, 128, rig.state.image);
        rig.device.feed(answer);
        rig.clock.advance(50);
        QVERIFY(!rig.port.IsWriteResponseValid());
        QCOMPARE(rig.port.rxByte(9), uint8_t(0x12)); // still the received CRC
        QCOMPARE(rig.port.rxByte(10), uint8_t(0x34));
        rig.port.DecodeWriteError();
        QCOMPARE(rig.host.debugText, QStringLiteral("\r\nWrite error: Bad CRC in response\r\n"));
        QVERIFY(!rig.port.ComPort_VerifyCRC());
    }

    // Bytes of an earlier response stay in the buffer; a CRC position the
    // current response has not reached must not be read from them.
    void crcIsNeverCheckedAgainstStaleBytes()
    {
        Rig rig;
        rig.open();
        rig.state.serialStep = 7;
        rig.port.ComPort_SendDataWrite(2, 0, 128, rig.state.image);
        rig.device.feed(WriteAnswer());
        rig.clock.advance(50);
        QVERIFY(rig.port.IsWriteResponseValid());

        rig.port.ComPort_SendDataWrite(2, 128, 128, rig.state.image);
        rig.device.feed(WriteAnswer().left(4)); // same start, then silence
        rig.clock.advance(1000);
        QCOMPARE(rig.processedAt.size(), 2);
        QVERIFY(!rig.port.ComPort_VerifyCRC());
        QVERIFY(!rig.port.IsWriteResponseValid());
    }

    void zeroLengthGarbageIsHandled()
    {
        Rig rig;
        rig.open();
        rig.state.serialStep = 12;
        rig.port.ComPort_SendDataRead(2, 0, 128);
        rig.device.feed(QByteArray::fromHex("0000"));
        rig.clock.advance(50);
        QCOMPARE(rig.processedAt.size(), 1); // length field 0: complete at 2 bytes
        QVERIFY(rig.port.ComPort_VerifyCRC()); // CRC of no bytes is 0
        QVERIFY(!rig.port.IsReadResponseValid());
    }

    // ---- arrival notices ----

    // A response arriving in pieces is handed on piece by piece as each
    // arrives, never inside the device's own call, and completes on its last
    // byte between two ticks; it is processed exactly once.
    void splitResponseCompletesOnceOnArrival()
    {
        Rig rig;
        rig.device.setArrivalNotices(true);
        rig.open();
        rig.state.serialStep = 12;
        rig.port.ComPort_SendDataRead(5, 0x11E00, 128);
        const QByteArray answer = ReadAnswer(128);
        const QList<int> cuts{1, 60, 139};
        const QList<int> at{3, 17, 31}; // all before the first tick (50 ms)
        int from = 0;
        for (int i = 0; i < cuts.size(); ++i) {
            rig.clock.advance(at[i] - rig.clock.nowMs());
            rig.device.feed(answer.mid(from, cuts[i] - from));
            QCOMPARE(rig.port.rxCount(), int16_t(from)); // nothing handed on inside feed()
            rig.clock.advance(0);
            QCOMPARE(rig.port.rxCount(), int16_t(cuts[i]));
            from = cuts[i];
        }
        QCOMPARE(rig.processedAt, (QList<int64_t>{31}));
        QVERIFY(rig.port.IsReadResponseValid());
        QCOMPARE(rig.device.notices(), 3);
        rig.clock.advance(2000); // neither the tick nor the time-out handles it again
        QCOMPARE(rig.processedAt.size(), 1);
    }

    // QSerialPort announces data inside its own waits, which a request's
    // write goes through. An answer announced there is handled from the loop
    // once the request has been sent and its time-out armed, and only once.
    void noticeInsideAWriteWaitsForTheLoop()
    {
        Rig rig;
        rig.device.setArrivalNotices(true);
        rig.open();
        rig.state.serialStep = 12;
        bool sending = false;
        int handledWhileSending = 0;
        rig.onProcess = [&] { handledWhileSending += sending ? 1 : 0; };
        rig.device.setOnWrite([&](const QByteArray &) { rig.device.feed(ReadAnswer(128)); });
        sending = true;
        rig.port.ComPort_SendDataRead(5, 0x11E00, 128);
        sending = false;
        QCOMPARE(rig.device.notices(), 1);
        QCOMPARE(handledWhileSending, 0);
        QVERIFY(rig.processedAt.isEmpty());
        rig.clock.advance(0);
        QCOMPARE(rig.processedAt, (QList<int64_t>{0}));
        QVERIFY(rig.port.IsReadResponseValid());
        rig.clock.advance(2000);
        QCOMPARE(rig.processedAt.size(), 1);
    }

    // While the response handler waits with the loop running (a retry pause,
    // a dialog), bytes that arrive are not handed on, so nothing enters the
    // handler again. They are picked up as soon as the handler returns, or
    // are gone if the handler sent the next request (which purges the port).
    void noticeDuringAWaitDoesNotReEnter_data()
    {
        QTest::addColumn<bool>("sendNext");
        QTest::addColumn<int>("countAfter");
        QTest::newRow("next request purges them") << true << 0;
        QTest::newRow("picked up after the wait") << false << 22;
    }
    void noticeDuringAWaitDoesNotReEnter()
    {
        QFETCH(bool, sendNext);
        QFETCH(int, countAfter);
        Rig rig;
        rig.device.setArrivalNotices(true);
        rig.open();
        rig.state.serialStep = 7;
        rig.port.ComPort_SendDataWrite(2, 0, 128, rig.state.image);
        auto pause = rig.clock.createTimer(QStringLiteral("pause"));
        pause->setHandler([&] { pause->setEnabled(false); });
        auto stray = rig.clock.createTimer(QStringLiteral("stray"));
        stray->setHandler([&] {
            stray->setEnabled(false);
            rig.device.feed(WriteAnswer());
        });
        int depth = 0;
        int deepest = 0;
        rig.onProcess = [&] {
            deepest = std::max(deepest, ++depth);
            if (rig.processedAt.size() == 1) {
                stray->restart(120); // arrives mid-wait, between ticks
                pause->restart(500);
                rig.clock.waitWhile([&] { return pause->isEnabled(); });
                QCOMPARE(rig.device.pending(), WriteAnswer()); // still in the port
                if (sendNext)
                    rig.port.ComPort_SendDataWrite(2, 128, 128, rig.state.image);
            }
            --depth;
        };
        rig.device.feed(WriteAnswer());
        rig.clock.advance(0);
        QCOMPARE(rig.clock.nowMs(), int64_t(500));
        rig.clock.advance(0);
        QCOMPARE(deepest, 1);
        QCOMPARE(rig.processedAt, (QList<int64_t>{0}));
        QCOMPARE(rig.port.rxCount(), int16_t(countAfter));
        QVERIFY(rig.device.pending().isEmpty());
    }

    // Once the handler has sent the next request, what arrives is that
    // request's answer: it is handed on even while the handler still waits
    // (the message at the end of an action), and the old walk hands on
    // nothing more of its own chunk, which the request purged.
    void answerToTheNextRequestIsHandedOnDuringAWait()
    {
        Rig rig;
        rig.device.setArrivalNotices(true);
        rig.open();
        rig.state.serialStep = 7;
        rig.port.ComPort_SendDataWrite(2, 0, 128, rig.state.image);
        auto pause = rig.clock.createTimer(QStringLiteral("pause"));
        pause->setHandler([&] { pause->setEnabled(false); });
        auto answer = rig.clock.createTimer(QStringLiteral("answer"));
        answer->setHandler([&] {
            answer->setEnabled(false);
            rig.device.feed(WriteAnswer());
        });
        rig.onProcess = [&] {
            if (rig.processedAt.size() != 1)
                return;
            rig.port.ComPort_SendDataWrite(2, 128, 128, rig.state.image);
            answer->restart(30);
            pause->restart(100);
            rig.clock.waitWhile([&] { return pause->isEnabled(); });
        };
        rig.device.feed(WriteAnswer() + QByteArray::fromHex("000B0210AA"));
        rig.clock.advance(2000);
        QCOMPARE(rig.processedAt, (QList<int64_t>{0, 30}));
        QCOMPARE(rig.port.rxCount(), int16_t(11));
        QVERIFY(rig.port.IsWriteResponseValid());
    }

    // The tick and a queued read may both go for the same bytes: whichever
    // reads first takes them, and every byte is handed on once, in order.
    void noticeAndTickHandEachByteOnce_data()
    {
        QTest::addColumn<bool>("tickFirst");
        QTest::newRow("tick before the queued read") << true;
        QTest::newRow("queued read before the tick") << false;
    }
    void noticeAndTickHandEachByteOnce()
    {
        QFETCH(bool, tickFirst);
        Rig rig;
        rig.device.setArrivalNotices(true);
        rig.open();
        rig.state.serialStep = 2; // bytes are echoed, so each hand-over shows
        rig.device.feed("ABCD");
        if (tickFirst)
            rig.port.tmrComPort_Timer();
        rig.device.feed("EFGH"); // a read is already queued
        rig.clock.advance(0);
        rig.clock.advance(120); // two ticks
        QCOMPARE(rig.host.debugText, QStringLiteral("ABCDEFGH"));
        QCOMPARE(rig.port.rxCount(), int16_t(8));
    }

    // More than one read's worth arriving at once is read chunk after chunk
    // from the loop, without waiting for ticks.
    void floodIsReadWithoutWaitingForTicks()
    {
        Rig rig;
        rig.device.setArrivalNotices(true);
        rig.open();
        rig.state.serialStep = 2;
        rig.device.feed(QByteArray(1100, 'x'));
        rig.clock.advance(0);
        QCOMPARE(rig.port.rxCount(), int16_t(1024));
        QVERIFY(rig.device.pending().isEmpty());
    }

    void unlockVerdictIsRecognised()
    {
        Rig rig;
        rig.open();
        rig.state.serialStep = 3;
        rig.port.ComPort_ResetBase();
        rig.device.feed(SerialPackets::UnlockVerdict());
        rig.clock.advance(50 + 400);
        QCOMPARE(rig.processedAt.size(), 1);
        QVERIFY(rig.port.IsUnlockVerdict());
        QVERIFY(rig.host.debugText.contains("CORVANE BASE UNLOCKED!"));
    }
};

QTEST_GUILESS_MAIN(TestComPort)
#include "tst_comport.moc"
